// The two names the world's table knows a recording by: the hash of its bytes, and the hash of
// its session. The session is what the game was given: the program, its stored files, its
// random seeds (or draws) and every answer its keyboard gave, in order. Given the same, the
// game plays the same run, so two recordings of one session are one run, however they differ
// elsewhere: the game version's name, how long each wait for a key lasted (a playback's pace
// for the eye, nothing the game reads), and how often check values of the screen were noted
// (what the game showed, not what it was given). A run re-recorded with other such bytes is
// still the run already ranked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board/sha256.h"
#include "session/recording.h"

namespace zarb::board {

// The session's hash. The delivered files' mark and the same files written out are one
// session, and so are the same files in another order; runs of key checks without a key
// count the same however a check value split them.
Hash sessionHash(const recording::Recording& recording);

struct RecordingHashes {
    Hash bytes;
    Hash session;
};
// Both hashes of a recording file; nothing when the bytes are no recording the game reads.
std::optional<RecordingHashes> hashesOf(const std::vector<uint8_t>& bytes);

}  // namespace zarb::board
