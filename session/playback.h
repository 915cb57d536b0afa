// Playing back a recorded session by wrapping a program's devices: the playback gives the
// program the recorded keyboard answers, random numbers and stored files instead of the
// frontend's, and checks every recorded frame. The program itself cannot tell it from a plain
// run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/devices.h"
#include "session/recording.h"

namespace zarb::recording {

// Why a playback stopped before the recorded end.
struct PlaybackStop {
    enum class Kind {
        kDiffers,        // the program did something else than recorded, or showed another frame
        kRecordingOver,  // the recording ends (cut off or damaged) while the program goes on
    };
    Kind kind;
    uint64_t step;
    std::string message;
};

// Thrown through the program when a playback cannot go on; the runner catches it.
struct PlaybackStopped {
    PlaybackStop stop;
};

struct PlaybackOptions {
    // The stored files from the recording, in memory (writes stay there); without it the
    // files of `inner.files`.
    bool recordedFiles = true;
    const std::vector<uint8_t>* deliveredTable = nullptr;
    // Called with the length of each recorded wait for a key; without it the playback does
    // not wait.
    std::function<void(uint32_t ms)> wait;
    // Called at the recorded end of a session cut off while waiting (a test's own end, or a
    // session saved so far); without it, or when it returns, the program ends there as
    // endProgram(0) would, and the playback is the recorded session.
    std::function<void()> onEndedWaiting;
    // A stop ends the program as endProgram would (ProgramEnd), for runners that let nothing
    // else through; stopped() then says why.
    bool stopAsProgramEnd = false;
};

class Playback {
public:
    Playback(const Recording& recording, Devices inner, PlaybackOptions options);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The devices to run the program on: keyboard, random source and files from the recording,
    // the display watched for the check values.
    Devices devices();
    // After the program ended with `endValue`: the final frame and the end checked. Returns
    // why the playback is not the recorded session, or nothing when it is.
    std::optional<PlaybackStop> finish(uint32_t endValue);
    uint64_t steps() const;
    // The stop that ended the program, with stopAsProgramEnd.
    std::optional<PlaybackStop> stopped() const;
    // The exit code with which the frontend's own devices ended the program, if they did: an
    // end signal, Ctrl+Break or a closed window seen by the display, the clock or the viewer's
    // keys (ViewerControls). The recording then had no say in the end.
    std::optional<int> endedFromOutside() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarb::recording
