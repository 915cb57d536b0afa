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

std::string rowText(const ScreenGrid& grid, int column, int row, int length) {
    std::string text;
    for (int c = column; c < column + length && c <= kColumns; ++c) text += static_cast<char>(grid.at(c, row).glyph);
    return text;
}

// The number written at (column, row), or -1 when none is.
long numberAt(const ScreenGrid& grid, int column, int row) {
    long value = -1;
    for (int c = column; c <= kColumns; ++c) {
        const uint8_t g = grid.at(c, row).glyph;
        if (g < '0' || g > '9') break;
        value = (value < 0 ? 0 : value * 10) + (g - '0');
    }
    return value;
}

// What the screens of a session said about its campaigns, read from the side panel the way a
// viewer would: attempts begun, and the level and score last shown.
class CampaignWatch final : public DisplayWrapper {
public:
    explicit CampaignWatch(Display& inner) : DisplayWrapper(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    CampaignSummary summary() const { return {attempts_, level_, score_}; }

private:
    bool panelShown_ = false;
    int attempts_ = 0;
    int level_ = 0;
    long score_ = 0;
    long length_ = 0;
    long lives_ = 0;
};

void CampaignWatch::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
    const bool panel = rowText(grid, 53, 13, 11) == "SCORE    : " && rowText(grid, 62, 45, 6) == "LEVEL ";
    if (!panel) {
        panelShown_ = false;
        return;
    }
    const int level = static_cast<int>(numberAt(grid, 68, 45));
    const long length = numberAt(grid, 64, 9);
    long lives = numberAt(grid, 68, 49);
    if (lives < 0) {
        lives = 0;
        for (int c = 68; c <= 71 && grid.at(c, 49).glyph == kGlyphHeart; ++c) ++lives;
    }
    // A new attempt: the panel drawn afresh, or a new level, a life less, a shorter worm.
    if (!panelShown_ || level != level_ || lives < lives_ || length < length_) ++attempts_;
    panelShown_ = true;
    level_ = level;
    lives_ = lives;
    length_ = length;
    score_ = numberAt(grid, 64, 13);
}

// The verdict of a playback that stopped before its recorded end.
Verdict stoppedAt(const recording::PlaybackStop& stop, const LoadedRecording& loaded) {
    Verdict v;
    v.exitCode = kReplayDiffersExitCode;
    v.steps = stop.step;
    v.where = stop.message;
    v.endsAtByte = loaded.endsAtByte;
    v.kind = stop.kind == recording::PlaybackStop::Kind::kRecordingOver && !loaded.complete ? Verdict::Kind::kCutShort
                                                                                            : Verdict::Kind::kDiffers;
    return v;
}

}  // namespace

const char* recordedGameVersion() { return ZARB_VERSION; }

int recordSession(const SessionSetup& setup, Devices& devices, const RunOn& run, const RecordingDone& done) {
    recording::RecorderOptions options;
    options.program = setup.program;
    options.gameVersion = recordedGameVersion();
    options.deliveredTable = setup.deliveredTable;
    const int64_t start = monotonicMs();
    options.now = [start] { return static_cast<uint64_t>(monotonicMs() - start); };
    recording::Recorder recorder(devices, options);
    Devices recorded = recorder.devices();
    const int code = run(recorded);
    done(recorder.finish(static_cast<uint32_t>(code & 0xFF)));
    return code;
}

RunLayer recordingLayer(const SessionSetup& setup, const std::string& path, std::string& message) {
    return [setup, path, &message](Devices& devices, const RunOn& run) {
        return recordSession(setup, devices, run, [&](const recording::Recording& rec) {
            if (const int r = saveRecording(devices.files, path, rec); r < 0)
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
    options.wait = [&controls](uint32_t ms) { controls.wait(ms); };
    options.stopAsProgramEnd = true;  // the frontend then closes as at any end
    Devices viewed{devices.display, devices.keyboard, devices.speaker, controls, devices.random, devices.files};
    recording::Playback playback(*loaded.recording, viewed, options);
    Devices played = playback.devices();
    const int code = run(played);
    Verdict v;
    v.steps = playback.steps();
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
    if (!stop) stop = playback.finish(static_cast<uint32_t>(code & 0xFF));
    if (stop) return stoppedAt(*stop, loaded);
    return v;
}

RunLayer playbackLayer(const SessionSetup& setup, const LoadedRecording& loaded, double speed,
                       std::function<void(const Verdict&)> told) {
    return [setup, &loaded, speed, told](Devices& devices, const RunOn& run) {
        const Verdict v = replaySession(setup, loaded, speed, devices, run);
        if (told) told(v);
        return v.exitCode;
    };
}

Verdict checkSession(const SessionSetup& setup, const LoadedRecording& loaded,
                     const std::function<void(Console&)>& program) {
    NullPlatform none;
    CampaignWatch watch(none.display);
    recording::PlaybackOptions options;
    options.deliveredTable = setup.deliveredTable;
    Devices devices{watch, none.keyboard, none.speaker, none.clock, none.random, none.files};
    recording::Playback playback(*loaded.recording, devices, options);

    std::optional<recording::PlaybackStop> stop;
    try {
        Devices played = playback.devices();
        stop = playback.finish(static_cast<uint32_t>(runProgram(played, program)));
    } catch (const recording::PlaybackStopped& stopped) {
        stop = stopped.stop;
    }
    if (!stop && !loaded.complete)
        stop = recording::PlaybackStop{recording::PlaybackStop::Kind::kRecordingOver, playback.steps(),
                                       "the recording has bytes after its end"};
    if (stop) return stoppedAt(*stop, loaded);
    Verdict v;
    v.steps = playback.steps();
    v.campaigns = watch.summary();
    return v;
}

}  // namespace zarb
