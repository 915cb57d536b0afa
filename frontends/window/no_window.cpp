// A build without SDL2 has no window to open.
#include <cstdio>

#include "frontends/window/run_in_window.h"
#include "console/exit_codes.h"

namespace zarb {

int runInWindow(const std::function<void(Console&)>&, const window::WindowOptions& options) {
    std::fprintf(stderr, "%s: this build has no window (it was built without SDL2); play it on a terminal\n",
                 options.programName.c_str());
    return kCannotStartExitCode;
}

}  // namespace zarb
