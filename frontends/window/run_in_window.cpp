#include "frontends/window/run_in_window.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "console/posix/real_file_system.h"
#include "console/random.h"
#include "console/run_program.h"
#include "frontends/sound/mute_switch.h"
#include "frontends/sound/speaker.h"
#include "console/posix/signals.h"
#include "frontends/window/window_clock.h"
#include "console/exit_codes.h"

namespace zarb {

int runInWindow(const std::function<void(Console&)>& program, const window::WindowOptions& options,
                const RunLayer& layer) {
    using posix::SignalWatch;
    const char* name = options.programName.c_str();
    std::unique_ptr<SignalWatch> signals;
    std::unique_ptr<window::WindowScreen> screen;
    std::unique_ptr<MuteSwitch> speaker;  // after the window: on every way out it ends first
    try {
        signals = std::make_unique<SignalWatch>();
        {
            // The libraries start their threads here; they must not take our signals. The
            // window comes first, so that without a display no sound device is tried at all.
            SignalWatch::Blocked blocked;
            screen = std::make_unique<window::WindowScreen>(options);
            // Started muted, the sound card is opened only when the player unmutes, and then
            // likewise without taking our signals.
            speaker = std::make_unique<MuteSwitch>(options.volume, [](int volume) {
                SignalWatch::Blocked blocked;
                return openSpeaker(volume);
            });
            screen->connectMuteSwitch(*speaker);
        }
        int exitCode = 0;
        {
            window::WindowClock clock(*screen);
            StandardRandom random;
            Devices devices{*screen, *screen, *speaker, clock, random, realFileSystem()};
            exitCode = runThroughLayer(layer, devices, program);
        }
        // The window closes with the program; a run-time error's message stays on stderr. The
        // speaker goes first: its thread may still be opening or closing the sound device,
        // and nothing of the audio library may wake a window that is being taken down.
        const std::string message = screen->exitMessage();
        speaker.reset();
        screen.reset();
        if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
        return exitCode;
    } catch (const window::NoDisplay&) {
        std::fprintf(stderr, "%s: no display for a window; start it on a terminal or set DISPLAY\n", name);
        return kCannotStartExitCode;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return kUnexpectedErrorExitCode;
    } catch (...) {
        std::fprintf(stderr, "%s: stopped by an unexpected error\n", name);
        return kUnexpectedErrorExitCode;
    }
}

}  // namespace zarb
