#include "console/terminal/terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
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

// The character each glyph is drawn with where the terminal shows Unicode; a character the
// locale would draw wider than one cell gets its ASCII stand-in, so columns stay put.
std::array<wchar_t, 256> wideGlyphs() {
    std::array<wchar_t, 256> table{};
    for (int g = 0; g < 256; ++g) {
        auto c = static_cast<wchar_t>(cp437::toUnicode(static_cast<uint8_t>(g)));
        if (wcwidth(c) != 1) c = static_cast<wchar_t>(cp437::fallbackOf(static_cast<uint8_t>(g)).ascii);
        table[g] = c;
    }
    return table;
}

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

[[noreturn]] void terminalLost() { throw ProgramEnd{128 + SIGHUP}; }

}  // namespace

TerminalScreen::TerminalScreen() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    if (gScreen != nullptr) throw std::runtime_error("the terminal is in use already");
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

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
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(1);

    // Raw in every respect that matters here: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes instead
    // of signals, Ctrl+S and Ctrl+Q reach the line editor, Enter stays CR.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

    setUpColours();
    takeWindowSize();  // the real size, not LINES and COLUMNS left over in the environment
    erase();
}

TerminalScreen::~TerminalScreen() { restore(); }

void TerminalScreen::restore() {
    if (!active_) return;
    active_ = false;
    curs_set(1);
    endwin();  // the normal screen, the modes found at start and the normal cursor
    delscreen(gScreen);
    gScreen = nullptr;
    std::fflush(stdout);
    if (!exitMessage_.empty()) {
        std::fputs(exitMessage_.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void TerminalScreen::setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    colourPairs_ = COLOR_PAIRS;
    if (COLORS >= 256 && COLOR_PAIRS > 128) {
        colourMode_ = ColourMode::k256;
    } else if (COLORS >= 16 && COLOR_PAIRS > 128) {
        colourMode_ = ColourMode::k16;
    } else if (COLORS >= 8) {
        colourMode_ = ColourMode::k8;
    } else {
        return;
    }
    if (colourMode_ == ColourMode::k8) {
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 8; ++fg) {
                int pair = 1 + bg * 8 + fg;
                if (pair < colourPairs_) init_pair(static_cast<short>(pair), static_cast<short>(ansiOf(fg)), static_cast<short>(ansiOf(bg)));
            }
        }
        return;
    }
    // One pair per foreground and background, made once: 128 of them.
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            int f = colourMode_ == ColourMode::k256 ? nearestXterm256(fg) : ansiOf(fg);
            int b = colourMode_ == ColourMode::k256 ? nearestXterm256(bg) : ansiOf(bg);
            init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(f), static_cast<short>(b));
        }
    }
}

void TerminalScreen::draw(int column, int row, Cell cell) {
    if (row > rows_ || column > columns_) return;
    static const std::array<wchar_t, 256> kWide = wideGlyphs();
    const int fg = foregroundOf(cell.attribute);
    const int bg = backgroundOf(cell.attribute);
    attr_t attributes = blinks(cell.attribute) ? A_BLINK : A_NORMAL;
    int pair = 0;
    uint8_t glyph = cell.glyph;
    switch (colourMode_) {
        case ColourMode::k256:
        case ColourMode::k16:
            pair = 1 + bg * 16 + fg;
            break;
        case ColourMode::k8:
            if (fg >= 8) attributes |= A_BOLD;
            pair = 1 + bg * 8 + (fg & 7);
            if (pair >= colourPairs_) {
                // Short of pairs (light grey on light grey): a blank on the right background.
                pair = 1 + bg * 8;
                glyph = kGlyphSpace;
            }
            break;
        case ColourMode::kNone:
            if (bg != 0) attributes |= A_REVERSE;
            if (fg >= 8) attributes |= A_BOLD;
            if (fg == bg) glyph = kGlyphSpace;
            break;
    }
    if (utf8_) {
        wchar_t text[2] = {kWide[glyph], 0};
        cchar_t c;
        setcchar(&c, text, attributes, static_cast<short>(pair), nullptr);
        mvadd_wch(row - 1, column - 1, &c);
    } else {
        cp437::Fallback f = cp437::fallbackOf(glyph);
        mvaddch(row - 1, column - 1, lineDrawingChar(f.lineDrawing, f.ascii) | attributes | COLOR_PAIR(pair));
    }
}

void TerminalScreen::drawAll() {
    erase();
    clearok(curscr, TRUE);  // the terminal may have moved things about while resizing
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) draw(column, row, shown_.at(column, row));
    }
    shownValid_ = true;
    noticeShown_ = false;
}

void TerminalScreen::placeCursor() {
    if (cursorRow_ <= rows_ && cursorColumn_ <= columns_) move(cursorRow_ - 1, cursorColumn_ - 1);
}

bool TerminalScreen::tooSmall(TextMode mode) const {
    return mode == TextMode::Text80x50 && (rows_ < kRows || columns_ < kColumns);
}

void TerminalScreen::showSizeNotice() {
    char has[64];
    std::snprintf(has, sizeof has, "needs %d x %d, has %d x %d", kColumns, kRows, columns_, rows_);
    const std::string lines[] = {"Terminal too small", has, "please enlarge the window"};
    erase();
    const int top = rows_ > 3 ? (rows_ - 3) / 2 : 0;
    int lastRow = 0, lastColumn = 0;
    for (int i = 0; i < 3; ++i) {
        std::string line = lines[i].substr(0, static_cast<std::size_t>(columns_ > 0 ? columns_ : 0));
        int left = (columns_ - static_cast<int>(line.size())) / 2;
        if (top + i >= rows_) break;
        mvaddstr(top + i, left, line.c_str());
        lastRow = top + i;
        lastColumn = left + static_cast<int>(line.size());
    }
    if (lastColumn >= columns_) lastColumn = columns_ - 1;
    move(lastRow, lastColumn);
    refresh();
    noticeShown_ = true;
    shownValid_ = false;
}

void TerminalScreen::takeWindowSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    getmaxyx(stdscr, rows_, columns_);
}

void TerminalScreen::repaintAfterResize() {
    takeWindowSize();
    shownValid_ = false;
    if (tooSmall(mode_)) {
        if (presented_ || noticeShown_) showSizeNotice();  // with the new size in it
        return;
    }
    if (!presented_) return;
    drawAll();
    placeCursor();
    refresh();
}

void TerminalScreen::serviceSignals() {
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
        waitForInput(-1);
    }
    presented_ = true;

    bool changed = !shownValid_;
    if (!shownValid_) {
        shown_ = grid;
        drawAll();
    } else {
        const auto& now = grid.cells();
        const auto& before = shown_.cells();
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == before[i]) continue;
            draw(static_cast<int>(i % kColumns) + 1, static_cast<int>(i / kColumns) + 1, now[i]);
            changed = true;
        }
        if (changed) shown_ = grid;
    }
    int y = 0, x = 0;
    getyx(stdscr, y, x);
    if (!changed && y == cursorRow_ - 1 && x == cursorColumn_ - 1) return;
    placeCursor();
    refresh();
}

void TerminalScreen::takeDecoded() {
    while (decoder_.hasEvent()) {
        KeyEvent e = decoder_.take();
        if (!e.extended && e.code == kCtrlC) {
            break_ = true;  // Ctrl+C is Ctrl+Break
        } else if (keys_.size() < kKeyQueueLimit) {
            keys_.push_back(e);
        }
    }
}

void TerminalScreen::drainInput() {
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
        if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
}

void TerminalScreen::waitForInput(int timeoutMs) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWatch::wakeFd(), POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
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
        if (break_) return KeyEvent{kCtrlC, false};
        if (!keys_.empty()) {
            KeyEvent e = keys_.front();
            keys_.pop_front();
            return e;
        }
        int64_t wait = decoder_.msUntilFlush(SystemClock::nowMs());
        waitForInput(wait < 0 ? -1 : static_cast<int>(wait) + 1);
    }
}

bool TerminalScreen::breakPressed() {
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
