#include "console/posix/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zarb::posix {
namespace {

// SIGCONT counts as a resize: after a stop from outside the screen must be sent again.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT};
constexpr int kCount = sizeof kWatched / sizeof kWatched[0];

std::atomic<bool> gInterrupt{false};
std::atomic<int> gEnd{0};
std::atomic<bool> gResize{false};
std::atomic<unsigned> gContinued{0};  // SIGCONTs so far: tells a stop that was carried out
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kCount];

void wakeTheProgram() {
    if (gPipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(gPipe[1], &b, 1);  // a full pipe wakes the reader just the same
        (void)ignored;
    }
}

void onSignal(int sig) {
    const int savedErrno = errno;
    if (sig == SIGINT) {
        gInterrupt.store(true);
    } else if (sig == SIGWINCH || sig == SIGCONT) {
        if (sig == SIGCONT) gContinued.fetch_add(1);
        gResize.store(true);
    } else {
        int none = 0;
        gEnd.compare_exchange_strong(none, sig);
    }
    wakeTheProgram();
    errno = savedErrno;
}

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kWatched) sigaddset(&set, sig);
    return set;
}

// What a helper thread must never take: the watched signals, and a stop, whose handler must
// run where the terminal is written.
sigset_t blockedSet() {
    sigset_t set = watchedSet();
    sigaddset(&set, SIGTSTP);
    return set;
}

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFatalCount = sizeof kFatal / sizeof kFatal[0];
termios gCrashModes{};
char gCrashBytes[256];
std::size_t gCrashLength = 0;
struct sigaction gFatalPrevious[kFatalCount];

void onFatal(int sig, siginfo_t* info, void* context) {
    // Only async-signal-safe calls. Then whatever handled the signal before us (a sanitizer's
    // report) handles it now, or the default ends the program as it would have. The modes
    // first: whatever is typed once the normal screen shows goes to the shell as a line.
    tcsetattr(STDIN_FILENO, TCSANOW, &gCrashModes);
    ssize_t ignored = write(STDOUT_FILENO, gCrashBytes, gCrashLength);
    (void)ignored;
    for (int i = 0; i < kFatalCount; ++i) {
        if (kFatal[i] != sig) continue;
        const struct sigaction previous = gFatalPrevious[i];
        sigaction(sig, &previous, nullptr);
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

termios gStopFound{};
char gGiveBack[256];
std::size_t gGiveBackLength = 0;
char gTakeBack[512];
std::size_t gTakeBackLength = 0;
struct sigaction gStopPrevious;
// A stop that comes while the program writes to the terminal waits for the write's end: its
// bytes must not land inside a character or a sequence.
std::atomic<bool> gWriting{false};
std::atomic<bool> gStopWaiting{false};

void writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void onStop(int) {
    // Only async-signal-safe calls, as the program may be anywhere when it comes.
    if (gWriting.load()) {
        gStopWaiting.store(true);  // StopRestore::Writing raises it again once the write is whole
        return;
    }
    const int savedErrno = errno;
    termios game{};
    const bool haveGame = tcgetattr(STDIN_FILENO, &game) == 0;
    // The modes first: a key typed as soon as the normal screen shows reaches the shell whole.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &gStopFound);
    writeAll(gGiveBack, gGiveBackLength);
    const unsigned continuedBefore = gContinued.load();

    // Stop for real: the default action, with the signal let through for that moment.
    struct sigaction ours {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    raise(SIGTSTP);
    sigset_t before;
    pthread_sigmask(SIG_UNBLOCK, &only, &before);
    // Continued, or never stopped: the kernel drops a stop of a process group that no shell
    // of this session looks after (the game started by `exec`, or as a terminal window's
    // command), since nobody would be there to continue it. The game then simply goes on;
    // without a SIGCONT to ask for the whole screen, it asks for it here.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    if (haveGame) tcsetattr(STDIN_FILENO, TCSADRAIN, &game);
    writeAll(gTakeBack, gTakeBackLength);
    if (gContinued.load() == continuedBefore) {
        gResize.store(true);
        wakeTheProgram();
    }
    errno = savedErrno;
}

}  // namespace

CrashRestore::CrashRestore(const termios& modes, const std::string& bytes) {
    gCrashModes = modes;
    gCrashLength = std::min(bytes.size(), sizeof gCrashBytes);
    std::memcpy(gCrashBytes, bytes.data(), gCrashLength);
    struct sigaction action {};
    action.sa_sigaction = onFatal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatal[i], &action, &gFatalPrevious[i]);
}

CrashRestore::~CrashRestore() {
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatal[i], &gFatalPrevious[i], nullptr);
}

StopRestore::StopRestore(const termios& found, const std::string& giveBack, const std::string& takeBack) {
    gStopFound = found;
    gGiveBackLength = std::min(giveBack.size(), sizeof gGiveBack);
    std::memcpy(gGiveBack, giveBack.data(), gGiveBackLength);
    gTakeBackLength = std::min(takeBack.size(), sizeof gTakeBack);
    std::memcpy(gTakeBack, takeBack.data(), gTakeBackLength);
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a stop is no reason for a wait to end early
    sigaction(SIGTSTP, &action, &gStopPrevious);
    // Where stops were meant not to happen (ignored by whoever started us), they still do not.
    if ((gStopPrevious.sa_flags & SA_SIGINFO) == 0 && gStopPrevious.sa_handler == SIG_IGN)
        sigaction(SIGTSTP, &gStopPrevious, nullptr);
}

StopRestore::~StopRestore() {
    sigaction(SIGTSTP, &gStopPrevious, nullptr);
    gStopWaiting.store(false);
}

StopRestore::Writing::Writing() { gWriting.store(true); }

StopRestore::Writing::~Writing() {
    gWriting.store(false);
    if (gStopWaiting.exchange(false)) raise(SIGTSTP);
}

SignalWatch::SignalWatch() {
    if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    gInterrupt = false;
    gEnd = 0;
    gResize = false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // an interrupted call returns EINTR: nothing blocks past an end
    for (int i = 0; i < kCount; ++i) sigaction(kWatched[i], &action, &gPrevious[i]);
}

SignalWatch::~SignalWatch() {
    for (int i = 0; i < kCount; ++i) sigaction(kWatched[i], &gPrevious[i], nullptr);
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

int SignalWatch::wakeFd() { return gPipe[0]; }

void SignalWatch::drain() {
    // One read: a signal writes one byte, and whatever is left keeps the pipe readable.
    char buffer[64];
    if (gPipe[0] >= 0) {
        ssize_t ignored = read(gPipe[0], buffer, sizeof buffer);
        (void)ignored;
    }
}

bool SignalWatch::interruptRequested() { return gInterrupt.load(); }
int SignalWatch::endSignal() { return gEnd.load(); }
bool SignalWatch::takeResize() { return gResize.exchange(false); }
unsigned SignalWatch::continuedCount() { return gContinued.load(); }
bool SignalWatch::pending() {
    return gInterrupt.load(std::memory_order_relaxed) || gEnd.load(std::memory_order_relaxed) != 0 ||
           gResize.load(std::memory_order_relaxed);
}

SignalWatch::Blocked::Blocked() {
    sigset_t set = blockedSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalWatch::Blocked::~Blocked() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace zarb::posix
