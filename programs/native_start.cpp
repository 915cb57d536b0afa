/*
 * Wraps the program in two launchers, one for each frontend, and hands them with the program
 * itself to runFromCommandLine. A launcher gets the parsed options and the session layer as
 * arguments when called. Volume reaches both frontends; scale, aspect and title reach the window
 * alone.
 */
#include "programs/native_start.h"

#include "frontends/terminal/run_on_terminal.h"
#include "frontends/window/run_in_window.h"
#include "programs/apple_icon.h"
#include "programs/command_line.h"

namespace zarb {

int runNativeProgram(int argc, char** argv, const NativeProgram& which, const std::function<void(Console&)>& program,
                     const SecondPlayerStart& secondPlayer) {
    const auto onTerminal = [program](const CommandLine& options, const RunLayer& layer) {
        return runOnTerminal(program, layer, options.volume);
    };
    const auto inWindow = [program, which](const CommandLine& options, const RunLayer& layer) {
        // With the title "T" and the option "x" the window reads "T - x".
        const std::string title =
            options.windowTitle.empty() ? std::string(which.title) : std::string(which.title) + " - " + options.windowTitle;
        return runInWindow(program, {title, which.name, options.scale, options.fourByThree, appleIcon(), options.volume},
                           layer);
    };
    return runFromCommandLine(argc, argv, {which.name, onTerminal, inWindow, program, which.kind, secondPlayer});
}

}  // namespace zarb
