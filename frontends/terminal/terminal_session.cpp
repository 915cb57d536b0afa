#include "frontends/terminal/terminal_session.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/posix/signals.h"

namespace zarb::terminal {

using posix::CrashRestore;
using posix::SignalWatch;
using posix::StopRestore;

// The alternate screen, the whole screen as the scrolling region, plain drawing, no insert
// mode, wrapping as the type has it, the cursor keys in their normal mode and the normal
// cursor, then a clear screen. No screen copies are kept: the painter tracks the cells.
std::string takeOverBytes(const Capabilities& c, int rows) {
    std::string bytes = c.enacs;
    bytes += c.smcup;
    if (!c.csr.empty()) bytes += withParameters(c.csr, 0, rows - 1);
    bytes += c.sgr0;
    bytes += c.rmir;
    if (!c.smam.empty() && !c.rmam.empty()) bytes += c.autoMargins ? c.smam : c.rmam;
    bytes += c.rmkx;
    bytes += c.cnorm;
    bytes += c.clear;
    return bytes;
}

// The cursor to the start of the bottom line (where the shell goes on, should the terminal
// have no alternate screen), the normal screen, a carriage return (some terminals count tab
// stops from it), the cursor keys' normal mode.
std::string giveBackBytes(const Capabilities& c, int rows) {
    std::string bytes = rows > 0 ? withParameters(c.cup, rows - 1, 0) : std::string();
    bytes += c.rmcup;
    bytes += '\r';
    bytes += c.rmkx;
    return bytes;
}

TerminalSession::ModeGuard::ModeGuard() { saved_ = tcgetattr(STDIN_FILENO, &modes_) == 0; }

void TerminalSession::ModeGuard::restore() const {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &modes_);
}

TerminalSession::TerminalSession(const Capabilities& capabilities) : capabilities_(capabilities) {
    try {
        makeRaw();
        size_ = readTerminalSize(capabilities_.typeRows, capabilities_.typeColumns);
        std::string takeOver = takeOverBytes(capabilities_, size_.rows);
        send(takeOver);
        screenTaken_ = true;
        const Capabilities& c = capabilities_;
        crashRestore_ = std::make_unique<CrashRestore>(modes_.modes(), c.sgr0 + c.rmcup + c.cnorm);
        stopRestore_ = std::make_unique<StopRestore>(modes_.modes(), c.sgr0 + giveBackBytes(c, size_.rows) + c.cnorm,
                                                     takeOverBytes(c, size_.rows));
    } catch (...) {
        giveBack();
        throw;
    }
}

TerminalSession::~TerminalSession() { giveBack(); }

// Raw in every respect that matters here: Ctrl+C, Ctrl+Z and Ctrl+\ arrive as bytes instead of
// signals, Ctrl+S and Ctrl+Q reach the line editor, Enter stays CR, no echo, and output goes
// out as it is sent (no newline turned into CR LF, none flushed by a key).
void TerminalSession::makeRaw() const {
    termios modes = modes_.modes();
    if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    modes.c_lflag |= NOFLSH;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

TerminalSize TerminalSession::takeNewSize() {
    size_ = readTerminalSize(capabilities_.typeRows, capabilities_.typeColumns);
    return size_;
}

void TerminalSession::send(std::string& bytes) {
    StopRestore::Writing whole;  // a stop waits for the end of this update
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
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
    bytes.clear();
}

void TerminalSession::giveBack() {
    stopRestore_.reset();
    crashRestore_.reset();
    if (active_) {
        active_ = false;
        // Exactly the modes found at start, before the normal screen shows: a key typed as soon
        // as it does reaches the shell in them, as a line.
        modes_.restore();
        std::string plain = capabilities_.sgr0;
        send(plain);
        if (screenTaken_) {
            screenTaken_ = false;
            std::string giveBack = giveBackBytes(capabilities_, size_.rows);
            send(giveBack);
        }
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

}  // namespace zarb::terminal
