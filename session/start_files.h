// The stored files a session starts from: read from the program's files when a recording
// begins, and put back in memory when it plays, where whatever the playback writes stays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/memory_file_system.h"
#include "session/recording.h"

namespace zarb {
class FileSystem;
}

namespace zarb::recording {

// The stored files a session starts from: both programs read the same two, the settings and
// the high-score table (content/game_files.h).
const std::vector<std::string>& storedFileNames();

// The settings file for the designed pace, as the game is delivered.
const std::vector<uint8_t>& deliveredSettings();
// The files as delivered: the designed pace and the delivered high-score table `table`.
std::vector<StoredFile> deliveredFiles(const std::vector<uint8_t>& table);

// The stored files as the program would find them now, read through `files`: each one's
// bytes, or the error that opening it gave.
std::vector<StoredFile> readStoredFiles(FileSystem& files);

// The delay unit the settings file holds (its two bytes, little-endian), 0 without one.
int16_t paceOf(const std::vector<StoredFile>& files);

// The files a playback starts from, in memory: a file that was not there is not there (the
// program may make it), one that would not open fails to open with the error it gave.
MemoryFileSystem filesInMemory(const std::vector<StoredFile>& files);

}  // namespace zarb::recording
