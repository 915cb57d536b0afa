/*
 * Draws the console's character grid on a terminal and turns typed bytes into key events. Curses
 * enters and leaves the screen and supplies the capability strings; the cells themselves are
 * collected in out_ and written by flushOutput. present() sends the difference between the new
 * grid and shown_, and the remembered pen, charset and cursor position keep needless sequences
 * out. Input goes from drainInput through decoder_ into keys_, except Ctrl+C, which sets break_.
 * serviceSignals acts on what SignalWatch collected and may throw ProgramEnd out of drawing or
 * waiting.
 */
#include "console/terminal/terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "console/cp437.h"
#include "console/system_clock.h"
#include "console/terminal/colour_map.h"
#include "console/terminal/signals.h"

namespace zarb::terminal {
namespace {

constexpr std::size_t kKeyQueueLimit = 4096;  // a paste of a whole file must not eat memory
constexpr int kCtrlC = 3;

// ncurses keeps one screen per process; this is ours while a TerminalScreen lives.
SCREEN* gScreen = nullptr;

// Drops the padding marks ("$<5>") of old hardware terminals: emulators need no delays, and
// sent as they stand the marks would show on the screen.
std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            // Just a complete mark is dropped: "$<5>" vanishes, while in "$<x" the scan stops at
            // the x, finds no '>' and the text is kept.
            const char* q = p + 2;
            while (*q != '\0' && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == '*' || *q == '/')) ++q;
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string capability(const char* name) {
    char* value = tigetstr(name);
    // tigetstr answers null for a capability the terminal lacks and -1 for a name that is no
    // string capability. Both become an empty string, which the callers test for.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return withoutPadding(value);
}

template <typename... Args>
std::string withParameters(const std::string& capability, Args... args) {
    const char* text = tiparm(capability.c_str(), args...);
    return text != nullptr ? withoutPadding(text) : std::string();
}

// The ACS_ values come from a table that newterm fills, so this must not be called before it. A
// result with A_ALTCHARSET set needs the alternate charset switched on; readCapabilities separates
// that bit from the character.
chtype lineDrawingChar(cp437::LineDrawing d, char ascii) {
    using L = cp437::LineDrawing;
    switch (d) {
        case L::kBlock: return ACS_BLOCK;
        case L::kBoard: return ACS_BOARD;
        case L::kCheckerBoard: return ACS_CKBOARD;
        case L::kHorizontal: return ACS_HLINE;
        case L::kVertical: return ACS_VLINE;
        case L::kUpperLeft: return ACS_ULCORNER;
        case L::kUpperRight: return ACS_URCORNER;
        case L::kLowerLeft: return ACS_LLCORNER;
        case L::kLowerRight: return ACS_LRCORNER;
        case L::kTeeLeft: return ACS_LTEE;
        case L::kTeeRight: return ACS_RTEE;
        case L::kTeeUp: return ACS_BTEE;
        case L::kTeeDown: return ACS_TTEE;
        case L::kCross: return ACS_PLUS;
        case L::kDiamond: return ACS_DIAMOND;
        case L::kBullet: return ACS_BULLET;
        case L::kDegree: return ACS_DEGREE;
        case L::kPlusMinus: return ACS_PLMINUS;
        case L::kArrowUp: return ACS_UARROW;
        case L::kArrowDown: return ACS_DARROW;
        case L::kArrowLeft: return ACS_LARROW;
        case L::kArrowRight: return ACS_RARROW;
        case L::kLessEqual: return ACS_LEQUAL;
        case L::kGreaterEqual: return ACS_GEQUAL;
        case L::kPi: return ACS_PI;
        case L::kSterling: return ACS_STERLING;
        case L::kNone: break;
    }
    return static_cast<unsigned char>(ascii);
}

// Ends the program as a hangup signal would: SIGHUP is 1, so the exit code is 129.
[[noreturn]] void terminalLost() { throw ProgramEnd{128 + SIGHUP}; }

}  // namespace

TerminalScreen::TerminalScreen() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    if (gScreen != nullptr) throw std::runtime_error("the terminal is in use already");
    // nl_langinfo and wcwidth answer for the locale in force, so the environment's has to be set
    // before either is asked.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Unlike initscr, which ends the process on an unknown terminal type, newterm returns null and
    // leaves the error to us.
    gScreen = newterm(nullptr, stdout, stdin);
    if (gScreen == nullptr) {
        const char* term = std::getenv("TERM");
        throw std::runtime_error(std::string("cannot use the terminal type '") + (term ? term : "") + "'");
    }
    active_ = true;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
    curs_set(1);
    refresh();  // the alternate screen, cleared; from here on the cells are sent by us

    // Raw in every respect that matters here: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes instead
    // of signals, Ctrl+S and Ctrl+Q reach the line editor, Enter stays CR.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        // Curses notes these as the program's modes, so that when it returns to them it does not
        // bring back its own settings.
        def_prog_mode();
    }

    readCapabilities();
    takeWindowSize();  // the real size, not LINES and COLUMNS left over in the environment
}

TerminalScreen::~TerminalScreen() { restore(); }

// Runs once however often it is called: the runner calls it before printing its own messages and
// the destructor calls it again. active_ is cleared first, so the second call neither touches
// curses nor repeats the exit message.
void TerminalScreen::restore() {
    if (!active_) return;
    active_ = false;
    resetPen();
    // Our bytes bypass stdio, so they have to be out before curses writes its closing sequences.
    flushOutput();
    curs_set(1);
    endwin();  // the normal screen, the modes found at start and the normal cursor
    delscreen(gScreen);
    gScreen = nullptr;
    std::fflush(stdout);
    // Printed after endwin, so it lands on the normal screen and stays readable there.
    if (!exitMessage_.empty()) {
        std::fputs(exitMessage_.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void TerminalScreen::readCapabilities() {
    cup_ = capability("cup");
    home_ = capability("home");
    setaf_ = capability("setaf");
    setab_ = capability("setab");
    sgr0_ = capability("sgr0");
    bold_ = capability("bold");
    blink_ = capability("blink");
    reverse_ = capability("rev");
    smacs_ = capability("smacs");
    rmacs_ = capability("rmacs");
    clear_ = capability("clear");
    rmam_ = capability("rmam");
    smam_ = capability("smam");
    // Such a terminal holds the cursor at the margin after the last column instead of wrapping at
    // once, so the bottom right cell can be written without scrolling.
    eatsNewline_ = tigetflag("xenl") > 0;
    if (cup_.empty()) throw std::runtime_error("the terminal cannot place its cursor");

    const int colours = tigetnum("colors");
    // Colours need both setters. The count is rounded down to a mode we can draw: 88 colours are
    // used as 16.
    if (!setaf_.empty() && !setab_.empty()) {
        if (colours >= 256) colourMode_ = ColourMode::k256;
        else if (colours >= 16) colourMode_ = ColourMode::k16;
        else if (colours >= 8) colourMode_ = ColourMode::k8;
    }

    // Worked out once for each glyph, so that putCell has just to append a string.
    for (int g = 0; g < 256; ++g) {
        const auto glyph = static_cast<uint8_t>(g);
        const cp437::Fallback f = cp437::fallbackOf(glyph);
        std::string& text = glyphText_[g];
        if (utf8_) {
            auto c = static_cast<wchar_t>(cp437::toUnicode(glyph));
            // A character the locale draws wider than one cell would push the row apart.
            if (wcwidth(c) == 1) cp437::appendUtf8(text, static_cast<char32_t>(c));
            else text = f.ascii;
            continue;
        }
        chtype ch = lineDrawingChar(f.lineDrawing, f.ascii);
        glyphAlternate_[g] = (ch & A_ALTCHARSET) != 0 && !smacs_.empty();
        text = static_cast<char>(ch & A_CHARTEXT);
        // Without a way to switch charsets the alternate character would show as itself, typically
        // a letter such as 'q' for a horizontal line, so the plain fallback takes its place.
        if ((ch & A_ALTCHARSET) != 0 && smacs_.empty()) text = f.ascii;
    }
}

TerminalScreen::Pen TerminalScreen::penFor(TextAttribute attribute) const {
    const int fg = foregroundOf(attribute);
    const int bg = backgroundOf(attribute);
    Pen pen;
    pen.blink = blinks(attribute) && !blink_.empty();
    switch (colourMode_) {
        case ColourMode::k256:
            pen.foreground = nearestXterm256(fg);
            pen.background = nearestXterm256(bg);
            break;
        case ColourMode::k16:
            pen.foreground = ansiOf(fg);
            pen.background = ansiOf(bg);
            break;
        case ColourMode::k8:
            // Foreground 12 becomes colour 4 with bold on; foreground 4 is the same colour without
            // bold.
            pen.foreground = ansiOf(fg & 7);
            pen.background = ansiOf(bg);
            pen.bold = fg >= 8;  // the bright half through bold
            break;
        case ColourMode::kNone:
            pen.reverse = bg != 0;
            pen.bold = fg >= 8;
            break;
    }
    return pen;
}

void TerminalScreen::resetPen() {
    // The charset is switched back explicitly, because terminals differ in whether sgr0 does it,
    // and alternateSet_ must match the terminal either way.
    if (alternateSet_) out_ += rmacs_;
    alternateSet_ = false;
    out_ += sgr0_;
    pen_ = Pen{};
    penKnown_ = true;
}

// Sends just what differs from pen_. Going from bold to plain passes through resetPen, which also
// forgets the colours, so the comparisons below send them again.
void TerminalScreen::setPen(const Pen& want) {
    if (penKnown_ && pen_ == want) return;
    // Bold, blink and reverse only go off all together, with the colours.
    if (!penKnown_ || (pen_.bold && !want.bold) || (pen_.blink && !want.blink) ||
        (pen_.reverse && !want.reverse)) {
        resetPen();
    }
    if (want.bold && !pen_.bold) out_ += bold_;
    if (want.blink && !pen_.blink) out_ += blink_;
    if (want.reverse && !pen_.reverse) out_ += reverse_;
    if (want.foreground >= 0 && want.foreground != pen_.foreground) out_ += withParameters(setaf_, want.foreground);
    if (want.background >= 0 && want.background != pen_.background) out_ += withParameters(setab_, want.background);
    pen_ = want;
}

// Takes positions counted from 0, row first, while putCell counts from 1, column first. An unknown
// position is stored as -1, which matches no target and so forces a full move.
void TerminalScreen::moveTo(int row, int column) {
    if (row == terminalRow_ && column == terminalColumn_) return;
    if (row == 0 && column == 0 && !home_.empty()) out_ += home_;
    else out_ += withParameters(cup_, row, column);
    terminalRow_ = row;
    terminalColumn_ = column;
}

void TerminalScreen::putCell(int column, int row, Cell cell) {
    // Cells beyond the window are left out, which clips the grid in the modes that tooSmall lets
    // through.
    if (row > rows_ || column > columns_) return;
    const bool lastCell = row == rows_ && column == columns_;
    if (lastCell && !eatsNewline_ && (rmam_.empty() || smam_.empty())) return;  // it would scroll
    moveTo(row - 1, column - 1);
    setPen(penFor(cell.attribute));
    uint8_t glyph = cell.glyph;
    if (colourMode_ == ColourMode::kNone && foregroundOf(cell.attribute) == backgroundOf(cell.attribute)) {
        glyph = kGlyphSpace;  // invisible there too
    }
    // Has to follow setPen, whose reset may just have left the alternate charset.
    if (glyphAlternate_[glyph] != alternateSet_) {
        out_ += glyphAlternate_[glyph] ? smacs_ : rmacs_;
        alternateSet_ = glyphAlternate_[glyph];
    }
    // With automatic wrapping off for this one glyph, the cursor stays in the corner and the
    // screen does not scroll.
    if (lastCell && !eatsNewline_) out_ += rmam_;
    out_ += glyphText_[glyph];
    if (lastCell && !eatsNewline_) out_ += smam_;
    if (++terminalColumn_ >= columns_) terminalRow_ = terminalColumn_ = -1;  // at the margin: not known
}

// Paints from shown_, so a caller with a new grid must store it there first. The pen is reset
// before the clear because many terminals clear to the current background colour.
void TerminalScreen::drawAll() {
    resetPen();
    out_ += clear_;
    terminalRow_ = terminalColumn_ = -1;
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) putCell(column, row, shown_.at(column, row));
    }
    shownValid_ = true;
    noticeShown_ = false;
}

void TerminalScreen::drawChanges(const ScreenGrid& grid) {
    const auto& now = grid.cells();
    const auto& before = shown_.cells();
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] == before[i]) continue;
        const int row = static_cast<int>(i / kColumns) + 1;
        const int column = static_cast<int>(i % kColumns) + 1;
        // A short run of unchanged cells in the same colours is cheaper to write again than
        // to jump over.
        if (terminalRow_ == row - 1 && terminalColumn_ >= 0 && terminalColumn_ < column - 1 &&
            column - 1 - terminalColumn_ <= 3) {
            // terminalColumn_ counts from 0 and column from 1. After column 10 is written
            // terminalColumn_ is 10, so a change in column 13 has two unchanged cells before it,
            // 11 and 12, which are written again; from column 15 on the gap exceeds three and the
            // cursor jumps.
            bool same = true;
            for (int c = terminalColumn_ + 1; c < column && same; ++c) {
                same = penKnown_ && penFor(grid.at(c, row).attribute) == pen_;
            }
            for (int c = terminalColumn_ + 1; c < column && same; ++c) putCell(c, row, grid.at(c, row));
        }
        putCell(column, row, now[i]);
    }
    // Replaced after the loop, which still compares with the old cells.
    shown_ = grid;
}

void TerminalScreen::placeCursor() {
    if (cursorRow_ <= rows_ && cursorColumn_ <= columns_) moveTo(cursorRow_ - 1, cursorColumn_ - 1);
}

void TerminalScreen::flushOutput() {
    std::size_t done = 0;
    while (done < out_.size()) {
        // write may take part of the data, so the loop goes on from where it stopped. After a
        // lasting error the rest is dropped with the clear below, and out_ does not pile up.
        ssize_t n = write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;  // the terminal is gone; the next read notices
        }
        done += static_cast<std::size_t>(n);
    }
    out_.clear();
}

bool TerminalScreen::tooSmall(TextMode mode) const {
    return mode == TextMode::Text80x50 && (rows_ < kRows || columns_ < kColumns);
}

void TerminalScreen::showSizeNotice() {
    char has[64];
    std::snprintf(has, sizeof has, "needs %d x %d, has %d x %d", kColumns, kRows, columns_, rows_);
    const std::string texts[] = {"Terminal too small", has, "please enlarge the window"};
    resetPen();
    out_ += clear_;
    terminalRow_ = terminalColumn_ = -1;
    // Centres three lines: with 24 rows the first goes to row 10, counted from 0. Below four rows
    // they start at the top and the loop stops at the last row.
    const int top = rows_ > 3 ? (rows_ - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < rows_; ++i) {
        // Cut one short of the width, so the text does not reach the margin and the cursor column
        // stays known: 20 columns leave 19 characters.
        std::string text = texts[i].substr(0, static_cast<std::size_t>(columns_ > 1 ? columns_ - 1 : 0));
        moveTo(top + i, (columns_ - static_cast<int>(text.size())) / 2);
        out_ += text;
        terminalColumn_ += static_cast<int>(text.size());
    }
    flushOutput();
    noticeShown_ = true;
    // The terminal no longer shows the cells in shown_, so the next drawing has to be a full one.
    shownValid_ = false;
}

void TerminalScreen::takeWindowSize() {
    winsize size{};
    // Some terminals, serial lines among them, report a size of 0 by 0; then the size curses found
    // is used.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        getmaxyx(stdscr, rows_, columns_);
    }
}

void TerminalScreen::repaintAfterResize() {
    takeWindowSize();
    // The terminal may have moved or cut its contents on the resize, so neither the cells nor the
    // cursor position can be relied on.
    shownValid_ = false;
    terminalRow_ = terminalColumn_ = -1;
    if (tooSmall(mode_)) {
        if (presented_ || noticeShown_) showSizeNotice();  // with the new size in it
        return;
    }
    // Before the first present there is no grid to paint; present() will draw it in full.
    if (!presented_) return;
    drawAll();
    placeCursor();
    flushOutput();
}

void TerminalScreen::serviceSignals() {
    // The pipe is emptied before the flags are read. A signal that arrives in between sets its
    // flag before writing its byte, so it is either seen below or wakes the next wait; in the
    // other order its byte could be thrown away with the flag unseen.
    SignalWatch::drain();
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{128 + sig};
    if (SignalWatch::interruptRequested()) break_ = true;
    if (SignalWatch::takeResize()) repaintAfterResize();
}

void TerminalScreen::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    serviceSignals();
    mode_ = mode;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    while (tooSmall(mode)) {
        // Ctrl+Break ends the program even now; the Console's next check ends it.
        if (break_) return;
        if (!noticeShown_) showSizeNotice();
        // Waits without a time limit. A resize wakes it through the signal pipe, and
        // repaintAfterResize stores the new size that the loop condition tests; keys typed
        // meanwhile are queued.
        waitForInput(-1);
    }
    presented_ = true;
    if (!shownValid_) {
        shown_ = grid;
        drawAll();
    } else {
        drawChanges(grid);
    }
    placeCursor();
    flushOutput();
}

void TerminalScreen::takeDecoded() {
    while (decoder_.hasEvent()) {
        KeyEvent e = decoder_.take();
        // Tested before the queue limit, so Ctrl+C gets through even when 4096 keys are waiting
        // and further ones are dropped.
        if (!e.extended && e.code == kCtrlC) {
            break_ = true;  // Ctrl+C is Ctrl+Break
        } else if (keys_.size() < kKeyQueueLimit) {
            keys_.push_back(e);
        }
    }
}

void TerminalScreen::drainInput() {
    // Takes at most 64 times 256 bytes, 16384 in one call, so a steady stream of input cannot hold
    // the caller here. The poll comes before each read because with VMIN at 1 a read without input
    // would block.
    for (int round = 0; round < 64; ++round) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int r = poll(&fd, 1, 0);
        if (r <= 0) return;
        if ((fd.revents & POLLIN) == 0) terminalLost();  // hung up or broken
        char buffer[256];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) terminalLost();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            terminalLost();
        }
        decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), SystemClock::nowMs());
        takeDecoded();
        // A read that does not fill the buffer has taken what was there, which saves another poll.
        if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
}

void TerminalScreen::waitForInput(int timeoutMs) {
    // The second descriptor ends the wait when a signal comes, even one that arrived just before
    // poll. Should no SignalWatch live, it is -1, which poll ignores.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWatch::wakeFd(), POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
    // SA_RESTART does not cover poll, so EINTR is ordinary here and the signal is handled below.
    if (r < 0 && errno != EINTR) terminalLost();
    if (r > 0 && fds[0].revents != 0) drainInput();
    serviceSignals();
}

bool TerminalScreen::ready() {
    serviceSignals();
    drainInput();
    decoder_.flush(SystemClock::nowMs());
    takeDecoded();
    return !keys_.empty();
}

KeyEvent TerminalScreen::next() {
    for (;;) {
        serviceSignals();
        decoder_.flush(SystemClock::nowMs());
        takeDecoded();
        // A break goes ahead of the keys still queued, and break_ stays set when it is reported.
        if (break_) return KeyEvent{kCtrlC, false};
        if (!keys_.empty()) {
            KeyEvent e = keys_.front();
            keys_.pop_front();
            return e;
        }
        int64_t wait = decoder_.msUntilFlush(SystemClock::nowMs());
        // A negative answer means nothing is due, so the wait has no limit. Otherwise one
        // millisecond is added, because the clock is cut to whole milliseconds: 25 becomes 26, and
        // the wait does not end just short of the moment.
        waitForInput(wait < 0 ? -1 : static_cast<int>(wait) + 1);
    }
}

bool TerminalScreen::breakPressed() {
    // Reads the flags without emptying the pipe. A resize is not handled here, in the middle of
    // the program's writing; its flag and byte stay for the next serviceSignals.
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{128 + sig};
    if (!break_) {
        if (SignalWatch::interruptRequested()) {
            break_ = true;
        } else {
            // Text writes ask this thousands of times a screen: look at the input once a
            // millisecond at most.
            int64_t now = SystemClock::nowMs();
            if (now != lastDrainMs_) {
                lastDrainMs_ = now;
                drainInput();
            }
        }
    }
    return break_;
}

}  // namespace zarb::terminal
