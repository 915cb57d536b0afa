// How a native program starts: its command line read, then the program run on the terminal or
// in a window of its own, through the layer that records or plays back its session.
#pragma once

#include <functional>

#include "console/console.h"
#include "programs/command_line.h"
#include "session/recording.h"

namespace zarb {

struct NativeProgram {
    const char* name;   // "zarb" or "zarbset": the command, and the start of every message
    const char* title;  // the window's
    recording::Program kind;
};

// Returns the exit code the program, or its command line, ended with. `secondPlayer`: zarb's
// player two who is not at the keyboard (the computer, another machine).
int runNativeProgram(int argc, char** argv, const NativeProgram& which, const std::function<void(Console&)>& program,
                     const SecondPlayerStart& secondPlayer = {});

}  // namespace zarb
