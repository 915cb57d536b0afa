// A recorded session: what a program was given (its random seeds, its stored files, every answer
// its keyboard gave) and check values of the screens it showed, so that a playback can give the
// program the same and prove that every frame came out the same. The file format is written and
// read here: version 2, whose checks also cover every frame shown between them, and version 1,
// which every later version of the game keeps reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/devices.h"
#include "console/screen_grid.h"
#include "console/exit_codes.h"

namespace zarb::recording {

// The first bytes of every recording, its format version, and the largest file a reader takes:
// far beyond any real session (a campaign is a few kilobytes), small enough to refuse before
// reading a wrong file whole.
constexpr std::string_view kMagic = "zarb recording\n";
constexpr uint8_t kFormatVersion = 2;
constexpr std::size_t kLargestRecording = 16u << 20;

enum class Program : uint8_t { kZarb = 1, kZarbset = 2 };
const char* programName(Program program);

// One stored file as the program found it at the start: its bytes, or the error (-errno) that
// opening it gave (-ENOENT when it was not there).
struct StoredFile {
    std::string name;
    int openError = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const StoredFile&) const = default;
};

// The screen's check value: one hash of the whole frame (cells, cursor and text mode), and one
// byte for each band of five rows and each band of ten columns, which say where a frame that
// differs first differs.
constexpr int kRowBands = kRows / 5;
constexpr int kColumnBands = kColumns / 10;
struct FrameCheck {
    uint32_t whole = 0;
    std::array<uint8_t, kRowBands> rows{};
    std::array<uint8_t, kColumnBands> columns{};
    bool operator==(const FrameCheck&) const = default;
};
FrameCheck checkFrame(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode);
// The hash of the whole frame alone (FrameCheck::whole), for every frame shown.
uint32_t frameHash(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode);
// The same in parts, for a display that hashes again only the rows from the first one that
// changed: the state after `count` cells from `state` (kFrameHashStart before the first), and
// the frame's hash from the state after its last cell.
constexpr uint32_t kFrameHashStart = 2166136261u;
constexpr uint32_t kFrameHashPrime = 16777619u;  // each byte: state = (state ^ byte) * prime
uint32_t hashCells(uint32_t state, const Cell* cells, std::size_t count);
uint32_t finishFrameHash(uint32_t state, int cursorColumn, int cursorRow, TextMode mode);

// The frames shown between two checks, as one value (version 2): FNV-1a over the frame hash
// of each, in the order shown, its four bytes low first; kNoFramesShown when none was shown.
constexpr uint32_t kNoFramesShown = 2166136261u;
uint32_t addShownFrame(uint32_t shown, uint32_t frameHash);

// Where two frames differ, in words: "cells in rows 11..15 and in columns 41..50", "the cursor
// or the text mode".
std::string whereFramesDiffer(const FrameCheck& recorded, const FrameCheck& played);

// What happened, in the order the program asked. A step is one answer of the keyboard (a key
// check or a key taken).
struct Event {
    enum class Kind : uint8_t {
        kEnd = 0,       // value: the exit code, or kEndedWaiting
        kNoKey = 1,     // value: this many key checks in a row found no key
        kKeyReady = 2,  // a key check found a key
        kKey = 3,       // value: the key value taken
        kExtended = 4,  // value: the scan code of the extended key taken
        kBreak = 5,     // Ctrl+Break seen; value: the Ctrl+Break checks since the last step that did not
        kSeed = 6,      // value: the random seed
        kDraw = 7,      // a random number: range `value`, answer `extra` (recordings of fixed draws)
        kCheck = 8,     // value: the step; `check`: the screen at that step; `extra` (version 2):
                        // the frames shown since the last check (addShownFrame)
        kWait = 9,      // value: the milliseconds the next key was waited for
    };
    Kind kind = Kind::kEnd;
    uint32_t value = 0;
    uint32_t extra = 0;
    FrameCheck check{};
    bool operator==(const Event&) const = default;
};

// The end value of a session that was cut off while the program waited for a key (a test's
// script ran out), as opposed to an exit code 0..255.
constexpr uint32_t kEndedWaiting = 256;
// The exit codes of a session ended from outside the program, 128 and the signal's number as
// shells give them: told to stop (SIGTERM), its terminal or display gone (SIGHUP). The program
// did not end itself there, so a playback ends it where the recording ends.
constexpr uint32_t kEndedByTermination = kTerminatedExitCode;
constexpr uint32_t kEndedByHangUp = kHungUpExitCode;

struct Recording {
    // The version it was read from or is written in: a recording read from version 1 has no
    // frames shown in its checks and is written back as it was.
    uint8_t formatVersion = kFormatVersion;
    Program program = Program::kZarb;
    std::string gameVersion;
    // Every random number is stored (kDraw) instead of the seeds alone.
    bool randomDrawsStored = false;
    // The files were the delivered high-score table and the settings for pace 10; `files` is
    // then empty and a playback makes them.
    bool deliveredFiles = false;
    // Part of a session only (version 2): a flow that a test began inside the program (a
    // campaign at level 2, a match on its own), which only that test can play; a playback of
    // the whole program from its start cannot.
    bool partial = false;
    std::vector<StoredFile> files;
    int16_t pace = 0;            // the delay unit the settings file held at the start, 0 without one
    uint32_t checkInterval = 1024;  // steps between two check values
    std::vector<Event> events;
    bool operator==(const Recording&) const = default;
};

// The bytes of the recording in its format version.
std::vector<uint8_t> encode(const Recording& recording);

// Why a recording cannot be played at all, with the one-line reason.
struct ReadError {
    enum class Kind { kEmpty, kNotARecording, kNewerVersion, kTooLarge, kDamagedHeader };
    Kind kind;
    std::string message;
};

struct Decoded {
    std::optional<Recording> recording;  // without it, `error` says why
    std::optional<ReadError> error;
    // The events stop short of the end: the file was cut off or damaged at byte `endsAtByte`.
    // What came before plays.
    bool complete = true;
    std::size_t endsAtByte = 0;
};
Decoded decode(const uint8_t* data, std::size_t size);
inline Decoded decode(const std::vector<uint8_t>& bytes) { return decode(bytes.data(), bytes.size()); }

}  // namespace zarb::recording
