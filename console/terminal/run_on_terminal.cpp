#include "console/terminal/run_on_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "console/file_system.h"
#include "console/random.h"
#include "console/sound/speaker.h"
#include "console/system_clock.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_screen.h"

namespace zarb {
namespace {

const char* programName() { return program_invocation_short_name; }

// While the game owns the terminal nothing may print over its screen: a library's message on
// stderr (the audio library reports underruns there) would land among the cells. Our own
// messages are printed after the terminal is restored.
class QuietStderr {
public:
    QuietStderr() {
        if (!isatty(STDERR_FILENO)) return;  // a log file may keep whatever comes
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0) dup2(null, STDERR_FILENO);
        close(null);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
    ~QuietStderr() { restore(); }
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

}  // namespace

int runOnTerminal(const std::function<void(Console&)>& program) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: this game runs on a terminal; start it from one, not from a pipe or a file\n",
                     programName());
        return 1;
    }
    QuietStderr quiet;
    std::unique_ptr<terminal::SignalWatch> signals;
    std::unique_ptr<terminal::TerminalScreen> screen;
    try {
        signals = std::make_unique<terminal::SignalWatch>();
        screen = std::make_unique<terminal::TerminalScreen>();
        int exitCode = 0;
        {
            std::unique_ptr<Speaker> speaker;
            {
                // The audio library starts its threads here; they must not take our signals.
                terminal::SignalWatch::Blocked blocked;
                speaker = openSpeaker();
            }
            SystemClock clock;
            clock.waitWith(screen.get());  // pauses take keys and signals in as they come
            StandardRandom random;
            Console console(*screen, *screen, *speaker, clock, random, realFileSystem(), 7);
            try {
                program(console);
                console.present();  // a program that simply returns still shows its last screen
            } catch (const ProgramEnd& end) {
                exitCode = end.exitCode;
            }
            speaker->stop();
        }
        screen->restore();
        return exitCode;
    } catch (const ProgramEnd& end) {
        // An end requested while the devices were being set up or taken down.
        if (screen) screen->restore();
        return end.exitCode;
    } catch (const std::exception& e) {
        if (screen) screen->restore();
        quiet.restore();
        std::fprintf(stderr, "%s: %s\n", programName(), e.what());
        return 1;
    } catch (...) {
        if (screen) screen->restore();
        quiet.restore();
        std::fprintf(stderr, "%s: stopped by an unexpected error\n", programName());
        return 1;
    }
}

}  // namespace zarb
