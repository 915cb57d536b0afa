/*
 * Turns process signals into flags that the terminal code polls, and into bytes in a pipe that end
 * its waits. The handler stores atomics and writes one byte; throwing and repainting are left to
 * the readers, outside signal context. Flags and pipe are globals because a handler is given no
 * object, so two SignalWatch objects must not live at once.
 */
#include "console/terminal/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zarb::terminal {
namespace {

// SIGCONT counts as a resize: after a stop from outside the screen must be sent again.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT};
constexpr int kCount = sizeof kWatched / sizeof kWatched[0];

std::atomic<bool> gInterrupt{false};
std::atomic<int> gEnd{0};
std::atomic<bool> gResize{false};
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kCount];

void onSignal(int sig) {
    const int savedErrno = errno;
    if (sig == SIGINT) {
        gInterrupt.store(true);
    } else if (sig == SIGWINCH || sig == SIGCONT) {
        gResize.store(true);
    } else {
        int none = 0;
        // The first end signal stays: SIGHUP after SIGTERM leaves 15 here.
        gEnd.compare_exchange_strong(none, sig);
    }
    if (gPipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(gPipe[1], &b, 1);  // a full pipe wakes the reader just the same
        (void)ignored;
    }
    // The interrupted code may be about to read errno, which write can change.
    errno = savedErrno;
}

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kWatched) sigaddset(&set, sig);
    return set;
}

}  // namespace

SignalWatch::SignalWatch() {
    if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    // Cleared before the handlers go in, so no signal they catch is wiped.
    gInterrupt = false;
    gEnd = 0;
    gResize = false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) sigaction(kWatched[i], &action, &gPrevious[i]);
}

SignalWatch::~SignalWatch() {
    for (int i = 0; i < kCount; ++i) sigaction(kWatched[i], &gPrevious[i], nullptr);
    // Closed after the old handlers are back, so ours cannot write to a closed descriptor.
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

int SignalWatch::wakeFd() { return gPipe[0]; }

void SignalWatch::drain() {
    char buffer[64];
    while (gPipe[0] >= 0 && read(gPipe[0], buffer, sizeof buffer) > 0) {
    }
}

bool SignalWatch::interruptRequested() { return gInterrupt.load(); }
int SignalWatch::endSignal() { return gEnd.load(); }
// Reads and clears in one step, so a resize arriving meanwhile stays for the next call.
bool SignalWatch::takeResize() { return gResize.exchange(false); }

SignalWatch::Blocked::Blocked() {
    sigset_t set = watchedSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalWatch::Blocked::~Blocked() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace zarb::terminal
