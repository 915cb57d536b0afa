// A recording as a program takes it to play: read from its bytes, with the refusals that keep
// a playback from starting at all (no recording, a newer format, the other program's, a part
// of a session), each with its one-line reason and its exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/recording.h"

namespace zarb {

struct LoadedRecording {
    std::optional<recording::Recording> recording;  // without it, `error` and `exitCode` say why
    // The events stop short of the end: the bytes were cut off or damaged at `endsAtByte`.
    bool complete = true;
    std::size_t endsAtByte = 0;
    std::string error;
    int exitCode = 0;
};

// The recording that `bytes` hold for `program`, or the refusal.
LoadedRecording loadRecording(const std::vector<uint8_t>& bytes, recording::Program program);

// A refusal with its reason and exit code.
LoadedRecording refusedRecording(std::string error, int exitCode);

}  // namespace zarb
