// What the operating system's signals ask of a program on the terminal: Ctrl+Break (SIGINT),
// an end (SIGTERM, SIGHUP) and a new window size (SIGWINCH, or SIGCONT after a stop). The
// handlers only note the request and wake the waiting program through a pipe; the program acts
// at its next wait. They never restart an interrupted call, so no blocking call outlives an end
// signal.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace zarb::posix {

class SignalWatch {
public:
    // Installs the handlers; the previous ones come back in the destructor. One at a time.
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Readable after any of the signals arrived; drain() takes what is in it (call it only when
    // it is readable).
    static int wakeFd();
    static void drain();

    static bool interruptRequested();  // a SIGINT has arrived (stays true)
    static int endSignal();            // the first SIGTERM or SIGHUP, or 0
    static bool takeResize();          // a SIGWINCH or SIGCONT arrived since the last call
    // SIGCONTs so far: a change tells that the program was stopped and went on meanwhile.
    static unsigned continuedCount();
    // Whether anything of the above is waiting to be acted on (no system call).
    static bool pending();

    // Blocks the watched signals and a stop (SIGTSTP) in the calling thread for the lifetime of
    // this object, so that threads started meanwhile (the audio library's) never receive them.
    class Blocked {
    public:
        Blocked();
        ~Blocked();
        Blocked(const Blocked&) = delete;
        Blocked& operator=(const Blocked&) = delete;

    private:
        sigset_t saved_;
    };
};

// The last way out: a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) puts `modes` back and
// writes `bytes` to the terminal (back to the normal screen) before the program dies as the
// signal says, so that even then the player gets a usable terminal. Only one at a time.
class CrashRestore {
public:
    CrashRestore(const termios& modes, const std::string& bytes);
    ~CrashRestore();
    CrashRestore(const CrashRestore&) = delete;
    CrashRestore& operator=(const CrashRestore&) = delete;
};

// A stop from outside (SIGTSTP: `kill -TSTP`, a shell's job control; Ctrl+Z itself reaches the
// game as a key) gives the terminal back as it was found, `found` put back and `giveBack`
// written, before the program stops; when it is continued the game's modes and `takeBack` come
// back, and the SIGCONT that continued it asks for the whole screen again. Where no shell
// looks after the game's process group the kernel does not stop it: the game takes the
// terminal back at once and asks for the whole screen itself. One at a time.
class StopRestore {
public:
    StopRestore(const termios& found, const std::string& giveBack, const std::string& takeBack);
    ~StopRestore();
    StopRestore(const StopRestore&) = delete;
    StopRestore& operator=(const StopRestore&) = delete;

    // Held around each write to the terminal: a stop that comes meanwhile is carried out when
    // the write is whole, never in the middle of a character or an escape sequence.
    class Writing {
    public:
        Writing();
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    };
};

}  // namespace zarb::posix
