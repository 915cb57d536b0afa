// The session layers a frontend puts between its devices and its program: the recorder, which
// hands the recording over when the session ends, the playback with the viewer's keys, and the
// check, which plays a recording on the null platform and gives its verdict. Each takes one
// Devices and gives the program one of its own (console/run_layer.h); the native programs and
// the web page run the same ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_layer.h"
#include "session/loaded_recording.h"
#include "session/recording.h"
#include "session/verdict.h"

namespace zarb {

// What a program's sessions are recorded and played with.
struct SessionSetup {
    recording::Program program = recording::Program::kZarb;
    // The delivered high-score table: a recording that starts from the delivered files stores
    // only a mark, and a playback of one makes them from it.
    const std::vector<uint8_t>* deliveredTable = nullptr;
};

// The game's version, as every recording of this build names it.
const char* recordedGameVersion();

using RecordingDone = std::function<void(const recording::Recording&)>;

// Records the session that `run` runs on `devices`; `done` gets the recording when the program
// has ended, however it ended (its exit code closes it), before the exit code is returned.
// `soFar`, when given, gets the session so far each time the main menu waits for its key after
// a campaign or a match (GameEvent): it plays back to that menu and ends there.
int recordSession(const SessionSetup& setup, Devices& devices, const RunOn& run, const RecordingDone& done,
                  const RecordingDone& soFar = {});

// The layer of --record: the session saved to `path` through the devices' files at its end
// (through `saveTo` when given: a program that plays on files in memory still writes its
// recording to the disk); when that fails, `message` gets the line to say once the frontend
// has given back the terminal or closed its window.
RunLayer recordingLayer(const SessionSetup& setup, const std::string& path, std::string& message,
                        FileSystem* saveTo = nullptr);

// Plays `loaded` back on the frontend's display, speaker and clock at `speed`, the viewer's
// keys read from its keyboard (Space, + and -, Esc): the verdict, with the exit code the
// program then ends with. `loaded` must hold a recording.
Verdict replaySession(const SessionSetup& setup, const LoadedRecording& loaded, double speed, Devices& devices,
                      const RunOn& run);

// The layer of --replay; `told` gets the verdict when the playback has ended.
RunLayer playbackLayer(const SessionSetup& setup, const LoadedRecording& loaded, double speed,
                       std::function<void(const Verdict&)> told);

// --check: `loaded` played with no screen, no sound and no waiting on the null platform, every
// frame compared. `loaded` must hold a recording; one that starts from the delivered files
// needs setup.deliveredTable. `above`, when given, is a layer between the playback and the
// program (the server's limits, the daily challenge's seeds); an exception it throws through
// the program goes on to the caller.
Verdict checkSession(const SessionSetup& setup, const LoadedRecording& loaded,
                     const std::function<void(Console&)>& program, const RunLayer& above = {});

}  // namespace zarb
