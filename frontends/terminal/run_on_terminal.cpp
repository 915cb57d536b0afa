#include "frontends/terminal/run_on_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "console/posix/real_file_system.h"
#include "console/posix/quiet_stderr.h"
#include "console/random.h"
#include "console/run_program.h"
#include "frontends/sound/speaker.h"
#include "console/posix/system_clock.h"
#include "console/posix/signals.h"
#include "frontends/terminal/input_pump.h"
#include "frontends/terminal/terminal_description.h"
#include "frontends/terminal/terminal_display.h"
#include "frontends/terminal/terminal_session.h"
#include "console/exit_codes.h"

namespace zarb {
namespace {

const char* programName() { return program_invocation_short_name; }

}  // namespace

int runOnTerminal(const std::function<void(Console&)>& program, const RunLayer& layer, int volume) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: this game runs on a terminal; start it from one, not from a pipe or a file\n",
                     programName());
        return kCannotStartExitCode;
    }
    // Nothing may print over the game's screen while it owns the terminal (the audio library
    // reports underruns on stderr); our own messages come once the terminal is restored.
    QuietStderr quiet;
    std::unique_ptr<posix::SignalWatch> signals;
    std::unique_ptr<terminal::TerminalDescription> description;
    std::unique_ptr<terminal::TerminalSession> session;
    try {
        signals = std::make_unique<posix::SignalWatch>();
        description = std::make_unique<terminal::TerminalDescription>();
        session = std::make_unique<terminal::TerminalSession>(description->capabilities());
        int exitCode = 0;
        {
            terminal::InputPump keyboard(description->charset());
            terminal::TerminalDisplay display(*description, *session, keyboard);
            std::unique_ptr<Speaker> speaker;
            {
                // The audio library starts its threads here; they must not take our signals.
                posix::SignalWatch::Blocked blocked;
                speaker = openSpeaker(volume);
            }
            SystemClock clock;
            clock.waitWith(&keyboard);  // pauses take keys and signals in as they come
            keyboard.restartPaceOnKeyWaits(&clock.pace());
            StandardRandom random;
            Devices devices{display, keyboard, *speaker, clock, random, realFileSystem()};
            exitCode = runThroughLayer(layer, devices, program);
        }
        session->giveBack();
        return exitCode;
    } catch (const ProgramEnd& end) {
        // An end requested while the devices were being set up or taken down.
        if (session) session->giveBack();
        return end.exitCode;
    } catch (const std::exception& e) {
        if (session) session->giveBack();
        quiet.restore();
        std::fprintf(stderr, "%s: %s\n", programName(), e.what());
        return kUnexpectedErrorExitCode;
    } catch (...) {
        if (session) session->giveBack();
        quiet.restore();
        std::fprintf(stderr, "%s: stopped by an unexpected error\n", programName());
        return kUnexpectedErrorExitCode;
    }
}

}  // namespace zarb
