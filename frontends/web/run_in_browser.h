// Runs a program in a web page, on the browser's devices: the page's canvas (display), its
// key events (keyboard), Web Audio (speaker), the page's clock, and files in the browser's
// storage. The twin of runOnTerminal: same Console, same ProgramEnd handling, same exit codes.
// Built with the WebAssembly toolchain only.
#pragma once

#include <functional>

#include "console/console.h"
#include "console/run_layer.h"

namespace zarb {

// Returns the exit code once the program has ended; the page then shows the last screen and
// the error message, if any, and offers to start again.
// `layer`, when given, may wrap the devices (a recording, a playback).
int runInBrowser(const std::function<void(Console&)>& program, const RunLayer& layer = {});

}  // namespace zarb
