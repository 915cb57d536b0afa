// Keeps other libraries' messages off the game's screen: while one of these lives, stderr goes
// to /dev/null if it is a terminal. Stderr that is a file or a pipe keeps whatever comes, so
// logs and sanitizer reports are never lost.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace zarb {

class QuietStderr {
public:
    QuietStderr() {
        if (!isatty(STDERR_FILENO)) return;
        int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink < 0) return;
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0) dup2(sink, STDERR_FILENO);
        close(sink);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
    ~QuietStderr() { restore(); }

    // Gives stderr back early, so that our own message can be printed.
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

}  // namespace zarb
