#include "frontends/terminal/input_pump.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "console/posix/signals.h"
#include "console/exit_codes.h"

namespace zarb::terminal {

using posix::SignalWatch;

namespace {

constexpr int kCtrlC = 3;

[[noreturn]] void terminalLost() { throw ProgramEnd{kHungUpExitCode}; }

}  // namespace

InputPump::InputPump(const std::optional<std::array<char32_t, 128>>& charset) {
    if (charset) decoder_.useCharset(*charset);
}

void InputPump::actOnSignals() {
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{signalExitCode(sig)};
    if (SignalWatch::interruptRequested()) keys_.pressBreak();
    if (SignalWatch::takeResize() && resized_) resized_();
}

void InputPump::takeDecoded() {
    while (decoder_.hasEvent()) {
        KeyEvent e = decoder_.take();
        if (!e.extended && e.code == kCtrlC) {
            keys_.pressBreak();  // Ctrl+C is Ctrl+Break
        } else {
            keys_.push(e);
        }
    }
}

void InputPump::readInput(short events) {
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

void InputPump::waitOnce(const timespec* timeout) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWatch::wakeFd(), POLLIN, 0}};
    continuedAtLook_ = SignalWatch::continuedCount();
    int r = ppoll(fds, 2, timeout, nullptr);
    if (r < 0 && errno == EINTR) {
        // A signal cut the wait short; what the keyboard sent meanwhile is still taken in, so
        // that a key check right after this wait does not miss a key that is there.
        continuedAtLook_ = SignalWatch::continuedCount();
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

void InputPump::waitAtMost(const timespec& timeout) { waitOnce(&timeout); }

bool InputPump::ready() {
    // Asked again with no wait between: look at the terminal without waiting. And a stop from
    // outside may fall after a look was made (on the way out of the wait, of the read, or of
    // this very look): what was typed while stopped came after it, and belongs to this check
    // however long the stop was, so the look is made again. Bounded, should continues keep
    // coming.
    for (int looks = 0; looks < 3 && (!waitedSinceCheck_ || SignalWatch::continuedCount() != continuedAtLook_);
         ++looks) {
        const timespec now{0, 0};
        waitOnce(&now);
    }
    serviceSignals();
    settleEscape();
    waitedSinceCheck_ = false;
    takeDecoded();
    return keys_.ready();
}

void InputPump::settleEscape() {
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

KeyEvent InputPump::next() {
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

bool InputPump::breakPressed() {
    // Text writes ask this thousands of times a screen: flags only, no system call. A typed
    // Ctrl+C was taken in by the last wait.
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{signalExitCode(sig)};
    if (!keys_.breakPressed() && SignalWatch::interruptRequested()) keys_.pressBreak();
    return keys_.breakPressed();
}

}  // namespace zarb::terminal
