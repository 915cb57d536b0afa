// A recording read from a file, or from a link to the web page that carries it, natively. A
// file is opened without waiting and read only when it is a regular file of a session's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/loaded_recording.h"

namespace zarb {

// The recording in the file at `path`, or the refusal: 66 for a file that is missing or
// cannot be read, 65 for one larger than any session (refused before it is read) or no
// recording of `program`. `bytes`, when given, gets the bytes read.
LoadedRecording loadRecording(const std::string& path, recording::Program program,
                              std::vector<uint8_t>* bytes = nullptr);

// A file, or a link to the web page that carries the recording ("...#replay=...").
LoadedRecording loadRecordingOrLink(const std::string& fileOrLink, recording::Program program,
                                    std::vector<uint8_t>* bytes = nullptr);

}  // namespace zarb
