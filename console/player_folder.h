// The folder both programs keep their files in: the one they are started in, or the one
// named on the command line.
#pragma once

#include <optional>
#include <string>

namespace zarb {

// Makes the game's folder the current directory before anything else runs: `folder` is the
// one named with --folder, if any; without it the program stays where it was started.
// Returns 0 to go on, or prints one line on stderr naming the folder and the system's reason
// and returns the exit code (1).
int enterGameFolder(const std::optional<std::string>& folder, const char* programName);

}  // namespace zarb
