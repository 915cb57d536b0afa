// zarbset: the setup utility, on the terminal or in a window of its own, as the command line says.
#include "programs/apple_icon.h"
#include "programs/command_line.h"
#include "frontends/terminal/run_on_terminal.h"
#include "frontends/window/run_in_window.h"
#include "setup/setup.h"

namespace {

void runSetup(zarb::Console& console) { zarb::runSetup(console); }

}  // namespace

int main(int argc, char** argv) {
    return zarb::runFromCommandLine(
        argc, argv,
        {"zarbset", [](const zarb::CommandLine& options, const zarb::RunLayer& layer) {
             return zarb::runOnTerminal(runSetup, layer, options.volume);
         },
         [](const zarb::CommandLine& options, const zarb::RunLayer& layer) {
             return zarb::runInWindow(runSetup, {"ZARBSET", "zarbset", options.scale, options.fourByThree,
                                                 zarb::appleIcon(), options.volume},
                                     layer);
         },
         runSetup, zarb::recording::Program::kZarbset});
}
