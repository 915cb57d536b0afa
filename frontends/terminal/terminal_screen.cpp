#include "frontends/terminal/terminal_screen.h"

#include <curses.h>  // the types term.h's declarations use
#include <langinfo.h>
#include <poll.h>
#include <term.h>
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
#include "console/posix/system_clock.h"
#include "frontends/terminal/colour_map.h"
#include "console/posix/signals.h"
#include "console/exit_codes.h"

namespace zarb::terminal {

using posix::SignalWatch;

namespace {

constexpr int kCtrlC = 3;

// The terminal description is one per process; this is ours while a TerminalScreen lives.
TERMINAL* gTerminal = nullptr;

// Drops the padding marks ("$<5>") of old hardware terminals: emulators need no delays, and
// sent as they stand the marks would show on the screen.
std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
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
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return withoutPadding(value);
}

template <typename... Args>
std::string withParameters(const std::string& capability, Args... args) {
    const char* text = tiparm(capability.c_str(), args...);
    return text != nullptr ? withoutPadding(text) : std::string();
}

[[noreturn]] void terminalLost() { throw ProgramEnd{kHungUpExitCode}; }

// Loads the terminal description and checks that the terminal type can show the game at all,
// before anything is changed, so that a refusal leaves the terminal exactly as it was.
void loadTerminalType() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        throw std::runtime_error("TERM is not set, so the type of this terminal is not known; set it to "
                                 "the terminal's type, for example TERM=xterm-256color");
    }
    const std::string name = term;
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        if (error == 1) {
            throw std::runtime_error("the terminal type '" + name +
                                     "' is a printing terminal; the game needs a screen");
        }
        if (error == -1) {
            throw std::runtime_error("no terminal descriptions (terminfo) were found for the terminal type '" +
                                     name + "'");
        }
        throw std::runtime_error("the terminal type '" + name +
                                 "' is not known here; set TERM to the type of this terminal, "
                                 "for example TERM=xterm-256color");
    }
    if (capability("cup").empty()) {
        del_curterm(cur_term);
        throw std::runtime_error("the terminal type '" + name +
                                 "' cannot place its cursor; the game needs a full-screen terminal, "
                                 "for example TERM=xterm-256color");
    }
}

void appendNumber(std::string& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

TerminalScreen::ModeGuard::ModeGuard() { saved_ = tcgetattr(STDIN_FILENO, &modes_) == 0; }

void TerminalScreen::ModeGuard::restore() const {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &modes_);
}

TerminalScreen::TerminalScreen() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    if (gTerminal != nullptr) throw std::runtime_error("the terminal is in use already");
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = std::strcmp(codeset, "UTF-8") == 0;
    if (auto upperHalf = cp437::upperHalfOf(codeset)) decoder_.useCharset(*upperHalf);
    loadTerminalType();
    gTerminal = cur_term;
    active_ = true;
    try {
        // Raw in every respect that matters here: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes
        // instead of signals, Ctrl+S and Ctrl+Q reach the line editor, Enter stays CR, no echo,
        // and output goes out as it is sent (no newline turned into CR LF, none flushed by a key).
        termios modes = modes_.modes();
        if (tcgetattr(STDIN_FILENO, &modes) == 0) {
            modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
            modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
            modes.c_lflag |= NOFLSH;
            modes.c_cc[VMIN] = 1;
            modes.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        }

        readCapabilities();
        buildLooks();
        takeWindowSize();
        takeOverScreen();
        crashRestore_ = std::make_unique<CrashRestore>(modes_.modes(), sgr0_ + rmcup_ + cnorm_);
        stopRestore_ = std::make_unique<StopRestore>(modes_.modes(), sgr0_ + giveBackBytes() + cnorm_, takeOverBytes());
    } catch (...) {
        restore();
        throw;
    }
}

// What a full-screen terminal program sends to take the screen: the alternate screen, the
// whole screen as the scrolling region, plain drawing, no insert mode, wrapping as the type
// has it, the cursor keys in their normal mode and the normal cursor, then a clear screen.
// Only the terminal description is read for it; no screen copies are kept, since the cells
// are tracked here.
std::string TerminalScreen::takeOverBytes() const {
    std::string bytes = capability("enacs");
    bytes += capability("smcup");
    if (const std::string csr = capability("csr"); !csr.empty()) bytes += withParameters(csr, 0, rows_ - 1);
    bytes += sgr0_;
    bytes += capability("rmir");
    if (!smam_.empty() && !rmam_.empty()) bytes += tigetflag("am") > 0 ? smam_ : rmam_;
    bytes += rmkx_;
    bytes += cnorm_;
    bytes += clear_;
    return bytes;
}

void TerminalScreen::takeOverScreen() {
    out_ += takeOverBytes();
    terminalRow_ = terminalColumn_ = -1;
    flushOutput();
    screenTaken_ = true;
}

// And what it sends to give the screen back: the cursor to the start of the bottom line (where
// the shell goes on, should the terminal have no alternate screen), the normal screen, a
// carriage return (some terminals count tab stops from it), the cursor keys' normal mode.
std::string TerminalScreen::giveBackBytes() const {
    std::string bytes = rows_ > 0 ? withParameters(cup_, rows_ - 1, 0) : std::string();
    bytes += rmcup_;
    bytes += '\r';
    bytes += rmkx_;
    return bytes;
}

void TerminalScreen::giveBackScreen() {
    if (!screenTaken_) return;
    screenTaken_ = false;
    terminalRow_ = terminalColumn_ = -1;
    out_ += giveBackBytes();
    flushOutput();
}

TerminalScreen::~TerminalScreen() { restore(); }

void TerminalScreen::restore() {
    stopRestore_.reset();
    crashRestore_.reset();
    if (active_) {
        active_ = false;
        // Exactly the modes found at start, before the normal screen shows: a key typed as soon
        // as it does reaches the shell in them, as a line.
        modes_.restore();
        resetPen();
        flushOutput();
        giveBackScreen();
        del_curterm(gTerminal);
        gTerminal = nullptr;
        std::fflush(stdout);
        if (!exitMessage_.empty()) {
            std::fputs(exitMessage_.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            exitMessage_.clear();
        }
    }
    modes_.restore();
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
    clear_ = capability("clear");
    rmam_ = capability("rmam");
    smam_ = capability("smam");
    rmcup_ = capability("rmcup");
    cnorm_ = capability("cnorm");
    rmkx_ = capability("rmkx");
    eatsNewline_ = tigetflag("xenl") > 0;
    if (cup_.empty()) throw std::runtime_error("the terminal cannot place its cursor");
    ansiCursor_ = withParameters(cup_, 0, 0) == "\x1b[1;1H" && withParameters(cup_, 4, 9) == "\x1b[5;10H" &&
                  withParameters(cup_, 49, 79) == "\x1b[50;80H";

    const int colours = tigetnum("colors");
    if (!setaf_.empty() && !setab_.empty()) {
        if (colours >= 256) colourMode_ = ColourMode::k256;
        else if (colours >= 16) colourMode_ = ColourMode::k16;
        else if (colours >= 8) colourMode_ = ColourMode::k8;
    }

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
        // Our own plain characters, never the terminal's line-drawing set: that is missing or
        // different on too many terminals.
        glyphSolid_[g] = f.solid && !reverse_.empty();
        text = glyphSolid_[g] ? ' ' : f.ascii;
    }
}

void TerminalScreen::buildLooks() {
    for (int a = 0; a < 256; ++a) {
        const auto attribute = static_cast<TextAttribute>(a);
        Pen& pen = penOfAttribute_[a];
        pen = penFor(attribute);
        solidPen_[a] = pen;
        solidPen_[a].reverse = !pen.reverse;
        blank_[a] = colourMode_ == ColourMode::kNone && foregroundOf(attribute) == backgroundOf(attribute);
        if (pen.foreground >= 0) colourText(setaf_, setafText_, pen.foreground);
        if (pen.background >= 0) colourText(setab_, setabText_, pen.background);
    }
}

const std::string& TerminalScreen::colourText(const std::string& capability, std::string* cache, int entry) {
    std::string& text = cache[entry & 255];
    if (text.empty()) text = withParameters(capability, entry);
    return text;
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
        case ColourMode::k8: {
            const EightColours c = eightColoursOf(fg, bg);
            pen.foreground = c.foreground;
            pen.background = c.background;
            pen.bold = c.bold;  // the bright half through bold
            break;
        }
        case ColourMode::kNone:
            pen.reverse = bg != 0;
            pen.bold = fg >= 8;
            break;
    }
    return pen;
}

void TerminalScreen::resetPen() {
    out_ += sgr0_;
    pen_ = Pen{};
    penKnown_ = true;
}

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
    if (want.foreground >= 0 && want.foreground != pen_.foreground) out_ += setafText_[want.foreground];
    if (want.background >= 0 && want.background != pen_.background) out_ += setabText_[want.background];
    pen_ = want;
}

void TerminalScreen::moveTo(int row, int column) {
    if (row == terminalRow_ && column == terminalColumn_) return;
    if (row == 0 && column == 0 && !home_.empty()) {
        out_ += home_;
    } else if (ansiCursor_) {
        out_ += "\x1b[";
        appendNumber(out_, row + 1);
        out_ += ';';
        appendNumber(out_, column + 1);
        out_ += 'H';
    } else {
        out_ += withParameters(cup_, row, column);
    }
    terminalRow_ = row;
    terminalColumn_ = column;
}

void TerminalScreen::putCell(int column, int row, Cell cell) {
    if (row > rows_ || column > columns_) return;
    const bool lastCell = row == rows_ && column == columns_;
    if (lastCell && !eatsNewline_ && (rmam_.empty() || smam_.empty())) return;  // it would scroll
    moveTo(row - 1, column - 1);
    setPen(penOf(cell));
    const uint8_t glyph = blank_[cell.attribute] ? uint8_t{kGlyphSpace} : cell.glyph;  // invisible there too
    if (lastCell && !eatsNewline_) out_ += rmam_;
    out_ += glyphText_[glyph];
    if (lastCell && !eatsNewline_) out_ += smam_;
    if (++terminalColumn_ >= columns_) terminalRow_ = terminalColumn_ = -1;  // at the margin: not known
}

void TerminalScreen::drawAll() {
    resetPen();
    out_ += clear_;
    terminalRow_ = terminalColumn_ = -1;
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) putCell(column, row, shownCells_[ScreenGrid::indexOf(column, row)]);
    }
    shownValid_ = true;
    noticeShown_ = false;
}

void TerminalScreen::drawChanges(const ScreenGrid& grid) {
    const auto& now = grid.cells();
    auto& before = shownCells_;
    for (int row = 1; row <= kRows; ++row) {
        const std::size_t start = ScreenGrid::indexOf(1, row);
        if (std::memcmp(&now[start], &before[start], kColumns * sizeof(Cell)) == 0) continue;
        for (int column = 1; column <= kColumns; ++column) {
            const std::size_t i = start + static_cast<std::size_t>(column - 1);
            if (now[i] == before[i]) continue;
            // A short run of unchanged cells in the same colours is cheaper to write again
            // than to jump over.
            if (terminalRow_ == row - 1 && terminalColumn_ >= 0 && terminalColumn_ < column - 1 &&
                column - 1 - terminalColumn_ <= 3) {
                bool same = penKnown_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) same = penOf(grid.at(c, row)) == pen_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) putCell(c, row, grid.at(c, row));
            }
            putCell(column, row, now[i]);
        }
        std::memcpy(&before[start], &now[start], kColumns * sizeof(Cell));  // only the rows that changed
    }
}

void TerminalScreen::placeCursor() {
    if (cursorRow_ <= rows_ && cursorColumn_ <= columns_) moveTo(cursorRow_ - 1, cursorColumn_ - 1);
}

void TerminalScreen::flushOutput() {
    StopRestore::Writing whole;  // a stop waits for the end of this update
    std::size_t done = 0;
    while (done < out_.size()) {
        ssize_t n = write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
        if (n < 0) {
            // A terminal that takes no output must not hold up an end signal.
            if (errno == EINTR && SignalWatch::endSignal() == 0) continue;
            if (errno == EAGAIN) {
                pollfd fd{STDOUT_FILENO, POLLOUT, 0};
                if (poll(&fd, 1, 100) >= 0 || errno == EINTR) continue;
            }
            break;  // the terminal is gone or the program ends; the next read notices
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
    const int top = rows_ > 3 ? (rows_ - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < rows_; ++i) {
        std::string text = texts[i].substr(0, static_cast<std::size_t>(columns_ > 1 ? columns_ - 1 : 0));
        moveTo(top + i, (columns_ - static_cast<int>(text.size())) / 2);
        out_ += text;
        terminalColumn_ += static_cast<int>(text.size());
    }
    flushOutput();
    noticeShown_ = true;
    shownValid_ = false;
}

void TerminalScreen::takeWindowSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        // No size from the terminal: the environment's, else the terminal type's.
        auto sizeOf = [](const char* variable, const char* capability) {
            const char* value = std::getenv(variable);
            const int n = value != nullptr ? std::atoi(value) : 0;
            return n > 0 ? n : std::max(0, tigetnum(capability));
        };
        rows_ = sizeOf("LINES", "lines");
        columns_ = sizeOf("COLUMNS", "cols");
    }
}

void TerminalScreen::repaintAfterResize() {
    takeWindowSize();
    shownValid_ = false;
    terminalRow_ = terminalColumn_ = -1;
    if (tooSmall(mode_)) {
        if (presented_ || noticeShown_) showSizeNotice();  // with the new size in it
        return;
    }
    if (!presented_) return;
    drawAll();
    placeCursor();
    flushOutput();
}

void TerminalScreen::serviceSignals() {
    if (!SignalWatch::pending()) return;
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{signalExitCode(sig)};
    if (SignalWatch::interruptRequested()) keys_.pressBreak();
    if (SignalWatch::takeResize()) repaintAfterResize();
}

void TerminalScreen::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    serviceSignals();
    mode_ = mode;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    while (tooSmall(mode)) {
        // Ctrl+Break ends the program even now; the Console's next check ends it.
        if (keys_.breakPressed()) return;
        if (!noticeShown_) showSizeNotice();
        waitOnce(nullptr);
    }
    presented_ = true;
    if (!shownValid_) {
        shownCells_ = grid.cells();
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
        if (!e.extended && e.code == kCtrlC) {
            keys_.pressBreak();  // Ctrl+C is Ctrl+Break
        } else {
            keys_.push(e);
        }
    }
}

void TerminalScreen::readInput(short events) {
    if ((events & POLLIN) == 0) terminalLost();  // hung up or broken
    char buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);  // readable: this does not block
    if (n == 0) terminalLost();
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        terminalLost();
    }
    // More than a buffer's worth stays readable and wakes the next wait.
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), SystemClock::nowMs());
    takeDecoded();
}

void TerminalScreen::waitOnce(const timespec* timeout) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWatch::wakeFd(), POLLIN, 0}};
    int r = ppoll(fds, 2, timeout, nullptr);
    if (r < 0 && errno == EINTR) {
        // A signal cut the wait short; what the keyboard sent meanwhile is still taken in, so
        // that a key check right after this wait does not miss a key that is there.
        const timespec now{0, 0};
        r = ppoll(fds, 2, &now, nullptr);
    }
    if (r < 0 && errno != EINTR) terminalLost();
    waitedSinceCheck_ = r >= 0;
    if (r > 0) {
        if (fds[0].revents != 0) readInput(fds[0].revents);
        if (fds[1].revents != 0) SignalWatch::drain();
    }
    serviceSignals();
}

void TerminalScreen::waitAtMost(const timespec& timeout) { waitOnce(&timeout); }

bool TerminalScreen::ready() {
    if (!waitedSinceCheck_) {
        // Asked again with no wait between: look at the terminal without waiting.
        const timespec now{0, 0};
        waitOnce(&now);
    }
    serviceSignals();
    settleEscape();
    waitedSinceCheck_ = false;
    takeDecoded();
    return keys_.ready();
}

void TerminalScreen::settleEscape() {
    int64_t now = SystemClock::nowMs();
    decoder_.flush(now);
    // An Esc that came a moment ago may still have the rest of its sequence on the way: wait
    // only as long as a terminal takes to write it. Bounded, should bytes keep coming.
    const int64_t giveUp = now + 2 * KeyDecoder::kEscapeDelayMs + 1;
    for (int64_t wait; (wait = decoder_.msUntilFlush(now)) >= 0 && now < giveUp;) {
        const int64_t ms = wait + 1;
        const timespec timeout{0, static_cast<long>(ms) * 1000000L};
        waitOnce(&timeout);
        now = SystemClock::nowMs();
        decoder_.flush(now);
    }
}

KeyEvent TerminalScreen::next() {
    for (;;) {
        serviceSignals();
        decoder_.flush(SystemClock::nowMs());
        takeDecoded();
        if (std::optional<KeyEvent> e = keys_.next()) return *e;
        if (pace_) pace_->restart();
        const int64_t wait = decoder_.msUntilFlush(SystemClock::nowMs());
        if (wait < 0) {
            waitOnce(nullptr);
        } else {
            const int64_t ms = wait + 1;
            const timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
            waitOnce(&timeout);
        }
    }
}

bool TerminalScreen::breakPressed() {
    // Text writes ask this thousands of times a screen: flags only, no system call. A typed
    // Ctrl+C was taken in by the last wait.
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{signalExitCode(sig)};
    if (!keys_.breakPressed() && SignalWatch::interruptRequested()) keys_.pressBreak();
    return keys_.breakPressed();
}

}  // namespace zarb::terminal
