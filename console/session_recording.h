// Recording and playing back a session by wrapping a program's devices: the recorder passes
// the keyboard's answers, the random seeds and the stored files through and writes them down;
// the playback gives the program the recorded ones instead and checks every recorded frame.
// The program itself cannot tell either from a plain run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/devices.h"
#include "console/file_system.h"
#include "console/memory_file_system.h"
#include "console/recording.h"
#include "console/exit_codes.h"

namespace zarb::recording {

// The devices a program runs on, as a value that a wrapper takes and gives back.
struct DeviceSet {
    Display* display = nullptr;
    Keyboard* keyboard = nullptr;
    Speaker* speaker = nullptr;
    Clock* clock = nullptr;
    RandomSource* random = nullptr;
    FileSystem* files = nullptr;
};

// The stored files a session starts from: both programs read these two.
const std::vector<std::string>& storedFileNames();

// The same numbers on every machine and in every build: a Mersenne twister (whose output the
// language fixes) reduced to a range without bias by a rule of our own.
class PortableRandom final : public RandomSource {
public:
    void seed(uint32_t value) override { engine_.seed(value); }
    uint32_t below(uint32_t n) override;

private:
    std::mt19937 engine_{5489u};
};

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
    // Milliseconds of some steady clock, to note how long each wait for a key took; without
    // it waits are not noted.
    std::function<uint64_t()> now;
};

class Recorder {
public:
    // Reads the stored files through `inner.files` at once: the session starts now.
    Recorder(DeviceSet inner, RecorderOptions options);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The devices to run the program on: the display, keyboard and random source wrapped, the
    // rest as given.
    DeviceSet devices();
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
    Playback(const Recording& recording, DeviceSet inner, PlaybackOptions options);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The devices to run the program on: keyboard, random source and files from the recording,
    // the display watched for the check values.
    DeviceSet devices();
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

// The keys of the person watching a playback, read from the frontend's own keyboard at every
// pause and every recorded wait: Space pauses and resumes, + and - double and halve the speed
// (within 1/4 and 64 times), Esc ends the playback as endProgram(kEndedByViewer) would
// (ended() then says so) and Ctrl+Break as Ctrl+Break does. Its clock sleeps the program's
// pauses shortened by the speed.
class ViewerControls final : public Clock {
public:
    // The exit code of a playback that the viewer ended with Esc: neither the recorded session
    // (0) nor one that differs (1).
    static constexpr int kEndedByViewer = kViewerEndedExitCode;
    static constexpr double kSlowest = 0.25;
    static constexpr double kFastest = 64;
    // Sleeps no longer than this at a time, so that a key is taken at once even in a long pause.
    static constexpr uint32_t kLongestSleep = 50;

    ViewerControls(Keyboard& viewerKeys, Clock& clock, double speed = 1);
    void sleep(uint32_t ticks) override;
    uint32_t timeOfDay() override { return clock_.timeOfDay(); }
    // A recorded wait for a key of `ms` milliseconds, at the speed.
    void wait(uint32_t ms) { sleep(ms); }

    double speed() const { return speed_; }
    bool paused() const { return paused_; }
    bool ended() const { return ended_; }

private:
    void takeKeys();
    void sleepReal(uint32_t ms);

    Keyboard& keys_;
    Clock& clock_;
    double speed_;
    double owed_ = 0;  // milliseconds owed to the pauses, below one
    bool paused_ = false;
    bool ended_ = false;
};

// The files a playback starts from, in memory, where whatever it writes stays: a file that was
// not there is not there (the program may make it), one that would not open fails to open
// with the error it gave.
MemoryFileSystem filesInMemory(const std::vector<StoredFile>& files);

}  // namespace zarb::recording
