// Recorded sessions on the command line: reading a recording file with its refusals, running a
// program on recorded or recording devices, and `--replay FILE --check`, which plays a
// recording with no screen, no sound and no waiting and says whether every frame came out as
// recorded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/recording.h"
#include "console/run_layer.h"
#include "console/session_recording.h"
#include "console/exit_codes.h"

namespace zarb {

// The exit codes of recordings are those of console/exit_codes.h.

// A recording read from a file, or the one-line reason and exit code why not. A file larger
// than any session is refused before it is read.
struct LoadedRecording {
    std::optional<recording::Recording> recording;
    bool complete = true;
    std::size_t endsAtByte = 0;
    std::string error;
    int exitCode = 0;
};
LoadedRecording loadRecording(const std::string& path, recording::Program program);
// The same for bytes already in memory (a link's payload, a dropped file).
LoadedRecording loadRecording(const std::vector<uint8_t>& bytes, recording::Program program);

// A file, or a link to the web page that carries the recording ("...#replay=...").
LoadedRecording loadRecordingOrLink(const std::string& fileOrLink, recording::Program program);

// The run skeleton's devices as a device set of the recording layer, and back.
recording::DeviceSet deviceSetOf(Devices& devices);
Devices devicesOf(const recording::DeviceSet& set);

// runProgram on a device set: the exit code; a program that simply returns shows its last
// screen and gives 0.
int runOnDevices(const recording::DeviceSet& devices, const std::function<void(Console&)>& program);

// What the screens of a session said about its campaigns, read from the side panel the way a
// viewer would: attempts begun, and the level and score last shown.
class CampaignWatch final : public Display {
public:
    explicit CampaignWatch(Display* inner = nullptr) : inner_(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    void setExitMessage(const std::string& message) override {
        if (inner_) inner_->setExitMessage(message);
    }
    int attempts() const { return attempts_; }
    int level() const { return level_; }
    long score() const { return score_; }

private:
    Display* inner_;
    bool panelShown_ = false;
    int attempts_ = 0;
    int level_ = 0;
    long score_ = 0;
    long length_ = 0;
    long lives_ = 0;
};

// `--replay FILE --check`: the one line of the result on `out` (exit 0) or the reason on
// `err` (the exit codes above).
int checkRecording(const std::string& path, recording::Program program,
                   const std::function<void(Console&)>& run, const std::vector<uint8_t>* deliveredTable,
                   std::FILE* out, std::FILE* err);

// How a frontend runs a program once it has its devices: `run` builds the Console on the
// devices it is given, runs the program and returns its exit code.
using RunOnDevices = std::function<int(const recording::DeviceSet&)>;

// --record FILE: the session recorded through `devices` and written to FILE through their files
// when it ends, also after Ctrl+Break, an error stop or an end signal. Returns the program's exit code; a recording that cannot
// be written is said on `err`.
int recordSession(const std::string& path, recording::Program program, const recording::DeviceSet& devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::FILE* err);
int recordSession(const std::string& path, recording::Program program, const recording::DeviceSet& devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::string& message);

// --replay FILE (or a link): the recording played on the frontend's display, speaker and clock
// at `speed`, the viewer's keys read from its keyboard. Exit code 0 when it played to its end,
// kViewerEndedExitCode with a line on `err` when the viewer ended it, the code of a game
// ended that way when a signal, Ctrl+C or a closed window ended it, else one of the
// recordings' exit codes with its line on `err`.
int replaySession(const std::string& fileOrLink, recording::Program program, double speed,
                  const recording::DeviceSet& devices, const std::vector<uint8_t>* deliveredTable,
                  const RunOnDevices& run, std::FILE* err);
// The same for a recording already loaded; the line to say, if any, goes to `message`.
int replayLoaded(const LoadedRecording& loaded, recording::Program program, double speed,
                 const recording::DeviceSet& devices, const std::vector<uint8_t>* deliveredTable,
                 const RunOnDevices& run, std::string& message);

// The layers --record and --replay put between a frontend and its program. `message` gets
// the line to say once the frontend has given back the terminal or closed its window.
RunLayer recordingLayer(const std::string& path, recording::Program program,
                        const std::vector<uint8_t>* deliveredTable, std::string& message);
RunLayer playbackLayer(const LoadedRecording& loaded, recording::Program program, double speed,
                       const std::vector<uint8_t>* deliveredTable, std::string& message);

// Writes a recording under a hidden name of this process's own beside `path`, created anew
// (nothing already there is followed or written), and renames it into place. Returns 0, or
// -errno when it could not be written; nothing is left behind then.
int saveRecording(FileSystem& files, const std::string& path, const recording::Recording& recording);

}  // namespace zarb
