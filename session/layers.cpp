/*
 * Runs a program between wrapped devices in three ways: recorded, played back for a viewer, or
 * played back on the null platform to be judged. Each way builds its wrappers on the stack, takes
 * a Devices from the recorder or playback, runs the program on it, and only then closes the
 * recording or compares the end. Both kinds of playback turn an early stop into a verdict through
 * the same helper. The layer functions wrap these runs in lambdas, some of which hold references
 * to their caller's objects.
 */
#include "session/layers.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "console/device_wrappers.h"
#include "console/exit_codes.h"
#include "console/monotonic_time.h"
#include "console/null_platform.h"
#include "session/playback.h"
#include "session/recorder.h"
#include "session/save_recording.h"
#include "session/viewer_controls.h"

#ifndef ZARB_VERSION
#define ZARB_VERSION "unknown"
#endif

namespace zarb {

namespace {

using recording::Program;

// What the game told of its campaigns: attempts begun, and the level and the score its side
// panel showed last.
class CampaignWatch final : public EventsWrapper {
public:
    // Each event is noted first and then passed on to the inner sink.
    explicit CampaignWatch(EventSink& inner) : EventsWrapper(inner) {}
    void tell(const GameEvent& event) override {
        if (event.kind == GameEvent::Kind::kAttemptBegan) ++summary_.attempts;
        if (event.kind == GameEvent::Kind::kPanelShown) {
            // Overwritten at each panel, so the summary keeps the last values shown, not the
            // highest.
            summary_.level = event.level;
            summary_.score = event.score;
        }
        if (event.kind == GameEvent::Kind::kCampaignEnded)
            results_.push_back({event.name, event.level, event.score, event.place});
        EventsWrapper::tell(event);
    }
    const CampaignSummary& summary() const { return summary_; }
    const std::vector<CampaignResult>& results() const { return results_; }

private:
    CampaignSummary summary_;
    std::vector<CampaignResult> results_;
};

// Hands over the session so far each time the main menu waits for its key after a campaign
// or a match, so that a game can be kept without ending the program. Taken just before the key
// is asked for, it plays back to that menu and ends there.
class MenuCheckpoints final : public KeyboardWrapper, public EventsWrapper {
public:
    // Wraps the recorder's own devices, so it sits between the program and the recorder and can
    // act before a key reaches the recording.
    MenuCheckpoints(const Devices& recorded, const recording::Recorder& recorder, RecordingDone soFar)
        : KeyboardWrapper(recorded.keyboard), EventsWrapper(recorded.events), recorder_(recorder),
          soFar_(std::move(soFar)) {}
    void tell(const GameEvent& event) override {
        if (event.kind == GameEvent::Kind::kMainMenu) menuWaits_ = true;
        if (event.kind == GameEvent::Kind::kAttemptBegan || event.kind == GameEvent::Kind::kMatchBegan)
            gamePlayed_ = true;
        EventsWrapper::tell(event);
    }
    KeyEvent next() override {
        // Both flags are needed: a menu reached without a game since the last hand-over gives
        // nothing, and neither does a key read during play.
        if (menuWaits_ && gamePlayed_) {
            // Cleared so that coming back to the menu without a new attempt or match does not hand
            // over the same game again.
            gamePlayed_ = false;
            soFar_(recorder_.soFar());
        }
        // The menu's wait ends with this key; later keys count as play until the next kMainMenu
        // event.
        menuWaits_ = false;
        return KeyboardWrapper::next();
    }

private:
    const recording::Recorder& recorder_;
    RecordingDone soFar_;
    bool menuWaits_ = false;
    bool gamePlayed_ = false;
};

// The verdict of a playback that stopped before its recorded end.
Verdict stoppedAt(const recording::PlaybackStop& stop, const LoadedRecording& loaded) {
    Verdict v;
    v.exitCode = kReplayDiffersExitCode;
    v.steps = stop.step;
    v.where = stop.message;
    v.endsAtByte = loaded.endsAtByte;
    // Running out of recording counts as cut short only if the loaded data was incomplete. A
    // complete recording that runs out means the program asked for more than was recorded, so it
    // differs.
    v.kind = stop.kind == recording::PlaybackStop::Kind::kRecordingOver && !loaded.complete ? Verdict::Kind::kCutShort
                                                                                            : Verdict::Kind::kDiffers;
    return v;
}

}  // namespace

const char* recordedGameVersion() { return ZARB_VERSION; }

int recordSession(const SessionSetup& setup, Devices& devices, const RunOn& run, const RecordingDone& done,
                  const RecordingDone& soFar) {
    recording::RecorderOptions options;
    options.program = setup.program;
    options.gameVersion = recordedGameVersion();
    options.deliveredTable = setup.deliveredTable;
    const int64_t start = monotonicMs();
    // Times count from the session's start: begun at 5000 ms, a moment at 5250 ms is given as 250.
    options.now = [start] { return static_cast<uint64_t>(monotonicMs() - start); };
    recording::Recorder recorder(devices, options);
    Devices recorded = recorder.devices();
    int code;
    if (soFar) {
        MenuCheckpoints checkpoints(recorded, recorder, soFar);
        // The one object stands in as both keyboard and event sink, because the menu event and the
        // key read after it must meet in the same flags.
        Devices watched{recorded.display, checkpoints, recorded.speaker, recorded.clock,
                        recorded.random,  recorded.files, checkpoints};
        code = run(watched);
    } else {
        code = run(recorded);
    }
    // Only the low eight bits are kept, so -1 is recorded as 255; the caller still gets the full
    // code.
    done(recorder.finish(static_cast<uint32_t>(code & 0xFF)));
    return code;
}

RunLayer recordingLayer(const SessionSetup& setup, const std::string& path, std::string& message,
                        FileSystem* saveTo) {
    // `message` is held by reference and must outlive the layer, as must a given `saveTo`. The
    // message is written only when saving fails, from the negative errno value returned.
    return [setup, path, &message, saveTo](Devices& devices, const RunOn& run) {
        return recordSession(setup, devices, run, [&](const recording::Recording& rec) {
            if (const int r = saveRecording(saveTo ? *saveTo : devices.files, path, rec); r < 0)
                message = std::string(recording::programName(setup.program)) +
                          ": the recording could not be written to " + path + ": " + std::strerror(-r);
        });
    };
}

Verdict replaySession(const SessionSetup& setup, const LoadedRecording& loaded, double speed, Devices& devices,
                      const RunOn& run) {
    recording::ViewerControls controls(devices.keyboard, devices.clock, speed);
    recording::PlaybackOptions options;
    options.deliveredTable = setup.deliveredTable;
    // The playback's waits go through the viewer's controls, which also stand in as its clock.
    options.wait = [&controls](uint32_t ms) { controls.wait(ms); };
    options.stopAsProgramEnd = true;  // the frontend then closes as at any end
    Devices viewed{devices.display, devices.keyboard, devices.speaker, controls,
                   devices.random,  devices.files,    devices.events};
    recording::Playback playback(*loaded.recording, viewed, options);
    Devices played = playback.devices();
    const int code = run(played);
    Verdict v;
    v.steps = playback.steps();
    // The order matters: an end by the viewer or from outside is settled before the stop is looked
    // at, so neither is reported as a difference.
    if (controls.ended()) {
        v.kind = Verdict::Kind::kEndedByViewer;
        v.exitCode = kViewerEndedExitCode;
        return v;
    }
    // An end signal, Ctrl+C or a closed window: the exit code a game ended that way gives.
    if (const std::optional<int> outside = playback.endedFromOutside()) {
        v.kind = Verdict::Kind::kEndedFromOutside;
        v.exitCode = *outside;
        return v;
    }
    std::optional<recording::PlaybackStop> stop = playback.stopped();
    // The end is compared only if the playback has not already stopped; otherwise the first stop
    // stands.
    if (!stop) stop = playback.finish(static_cast<uint32_t>(code & 0xFF));
    if (stop) return stoppedAt(*stop, loaded);
    return v;
}

RunLayer playbackLayer(const SessionSetup& setup, const LoadedRecording& loaded, double speed,
                       std::function<void(const Verdict&)> told) {
    // `loaded` is captured by reference and must live until the layer has run, while `setup` is
    // copied, though its table pointer still refers to the caller's data.
    return [setup, &loaded, speed, told](Devices& devices, const RunOn& run) {
        const Verdict v = replaySession(setup, loaded, speed, devices, run);
        if (told) told(v);
        return v.exitCode;
    };
}

Verdict checkSession(const SessionSetup& setup, const LoadedRecording& loaded,
                     const std::function<void(Console&)>& program, const RunLayer& above) {
    NullPlatform none;
    // Sits beneath the playback as its event sink, with nothing further to pass events to.
    CampaignWatch watch(noEvents());
    recording::PlaybackOptions options;
    options.deliveredTable = setup.deliveredTable;
    Devices devices{none.display, none.keyboard, none.speaker, none.clock, none.random, none.files, watch};
    recording::Playback playback(*loaded.recording, devices, options);

    std::optional<recording::PlaybackStop> stop;
    try {
        Devices played = playback.devices();
        // Here a stop arrives as an exception, since stopAsProgramEnd is left unset, and so
        // unwinds the program at once. Only PlaybackStopped is caught; whatever else `above`
        // throws leaves this function.
        stop = playback.finish(static_cast<uint32_t>(runThroughLayer(above, played, program)));
    } catch (const recording::PlaybackStopped& stopped) {
        stop = stopped.stop;
    }
    // A playback that matched to its end still fails if the loaded data was not complete; given as
    // kRecordingOver, it becomes kCutShort.
    if (!stop && !loaded.complete)
        stop = recording::PlaybackStop{recording::PlaybackStop::Kind::kRecordingOver, playback.steps(),
                                       "the recording has bytes after its end"};
    if (stop) return stoppedAt(*stop, loaded);
    Verdict v;
    v.steps = playback.steps();
    // Campaign figures are filled in only here, so a verdict from a stopped playback carries none.
    v.campaigns = watch.summary();
    v.results = watch.results();
    return v;
}

}  // namespace zarb
