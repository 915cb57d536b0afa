// Saving a recording through a program's files, so that whatever file layer the program runs
// on (the disk, a layer that fails on demand) is the one the save goes through.
#pragma once

#include <string>

#include "session/recording.h"

namespace zarb {

class FileSystem;

// Writes a recording under a hidden name of this process's own beside `path`, created anew
// (nothing already there is followed or written), and renames it into place. Returns 0, or
// -errno when it could not be written; nothing is left behind then.
int saveRecording(FileSystem& files, const std::string& path, const recording::Recording& recording);

}  // namespace zarb
