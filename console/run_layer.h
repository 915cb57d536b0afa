// A layer between a frontend's devices and the run of its program: it may give the program
// devices of its own that wrap the frontend's (a recording, a playback). Without a layer the
// program runs on the frontend's devices as they are.
#pragma once

#include <functional>

#include "console/run_program.h"

namespace zarb {

using RunOn = std::function<int(Devices&)>;
using RunLayer = std::function<int(Devices& devices, const RunOn& run)>;

// What every frontend calls where it would call runProgram.
inline int runThroughLayer(const RunLayer& layer, Devices& devices, const std::function<void(Console&)>& program) {
    const RunOn run = [&program](Devices& d) { return runProgram(d, program); };
    return layer ? layer(devices, run) : run(devices);
}

}  // namespace zarb
