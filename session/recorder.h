// Recording a session by wrapping a program's devices: the recorder passes the keyboard's
// answers, the random seeds and the stored files through and writes them down, with check
// values of the screens shown. The program itself cannot tell it from a plain run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/devices.h"
#include "session/recording.h"

namespace zarb::recording {

struct RecorderOptions {
    Program program = Program::kZarb;
    std::string gameVersion;
    // Store every random number the program is given instead of the seeds (for sources that
    // are no seeded generator, such as a test's fixed draws).
    bool storeRandomDraws = false;
    // The session is a flow begun inside the program (Recording::partial).
    bool partial = false;
    // A check value costs 23 bytes that do not compress: one every thousand steps keeps a
    // campaign's link short; a playback that leaves the recording mostly asks for another
    // answer long before its next check anyway.
    uint32_t checkInterval = 1024;
    // The delivered high-score table: files equal to it and to pace 10 are stored as a mark.
    const std::vector<uint8_t>* deliveredTable = nullptr;
    // The format version written: version 1 only to make the files older builds wrote, which
    // every later one keeps reading (its checks hold no frames shown).
    uint8_t formatVersion = kFormatVersion;
    // Milliseconds of some steady clock, to note how long each wait for a key took; without
    // it waits are not noted.
    std::function<uint64_t()> now;
};

class Recorder {
public:
    // Reads the stored files through `inner.files` at once: the session starts now.
    Recorder(Devices inner, RecorderOptions options);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The devices to run the program on: the display, keyboard and random source wrapped, the
    // rest as given.
    Devices devices();
    // The session as recorded so far, closed with the screen last shown and `endValue` (the
    // exit code, or kEndedWaiting).
    Recording finish(uint32_t endValue);
    // The session as recorded so far, closed as one cut off while the program waits for a key
    // (kEndedWaiting) with the screen last shown; the recording goes on. Taken just before the
    // program takes a key, it plays back to that screen and ends there.
    Recording soFar() const;
    uint64_t steps() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarb::recording
