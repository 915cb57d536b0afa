// The one run skeleton: the devices a program runs on, put together by a frontend (the
// terminal, the window, the web page, the headless rig), and the run itself, which builds the
// Console on them, runs the program to its end and gives its exit code.
#pragma once

#include <functional>

#include "console/console.h"
#include "console/devices.h"
#include "console/file_system.h"

namespace zarb {

// Runs `program` on a Console built from `devices`. A program that simply returns still shows
// its last screen and ends with 0; endProgram, the run-time error stop and Ctrl+Break end it
// with their code (a ProgramEnd). The speaker is silenced either way. Any other exception
// goes on to the caller, which owns the devices and says what went wrong.
int runProgram(Devices& devices, const std::function<void(Console&)>& program);

}  // namespace zarb
