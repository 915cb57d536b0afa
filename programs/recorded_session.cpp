#include "programs/recorded_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "console/null_platform.h"
#include "console/record_file.h"
#include "programs/command_line.h"
#include "programs/recording_link.h"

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

LoadedRecording refused(std::string error, int exitCode) {
    LoadedRecording loaded;
    loaded.error = std::move(error);
    loaded.exitCode = exitCode;
    return loaded;
}

}  // namespace

LoadedRecording loadRecording(const std::vector<uint8_t>& bytes, Program program) {
    const recording::Decoded decoded = recording::decode(bytes);
    if (!decoded.recording) return refused(decoded.error->message, kNotARecordingExitCode);
    if (decoded.recording->program != program)
        return refused(std::string("this is a recording of ") + recording::programName(decoded.recording->program) +
                           ", not of " + recording::programName(program),
                       kNotARecordingExitCode);
    if (decoded.recording->partial)
        return refused("this recording holds part of a session, begun inside the program by a test, and cannot be "
                       "played from the program's start",
                       kPartialSessionExitCode);
    LoadedRecording loaded;
    loaded.recording = decoded.recording;
    loaded.complete = decoded.complete;
    loaded.endsAtByte = decoded.endsAtByte;
    return loaded;
}

LoadedRecording loadRecording(const std::string& path, Program program) {
    // Opened without waiting, so that a FIFO or a device under the name cannot hold us up;
    // only a regular file is read, and only when its size is that of a session.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(path + ": " + std::strerror(errno), kNoRecordingExitCode);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(path + ": not a regular file", kNoRecordingExitCode);
    }
    if (static_cast<uint64_t>(st.st_size) > recording::kLargestRecording) {
        ::close(fd);
        return refused(path + ": the file is larger than any recorded session (" + std::to_string(st.st_size) +
                           " bytes)",
                       kNotARecordingExitCode);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return refused(path + ": " + std::strerror(err), kNoRecordingExitCode);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > recording::kLargestRecording) {  // it grew while we read it
            ::close(fd);
            return refused(path + ": the file is larger than any recorded session", kNotARecordingExitCode);
        }
    }
    ::close(fd);
    LoadedRecording loaded = loadRecording(bytes, program);
    if (!loaded.recording) loaded.error = path + ": " + loaded.error;
    return loaded;
}

LoadedRecording loadRecordingOrLink(const std::string& fileOrLink, Program program) {
    if (!isRecordingLink(fileOrLink)) return loadRecording(fileOrLink, program);
    std::string error;
    const std::optional<std::vector<uint8_t>> bytes = recordingFromLink(fileOrLink, error);
    if (!bytes) return refused(error, kNotARecordingExitCode);
    LoadedRecording loaded = loadRecording(*bytes, program);
    if (!loaded.recording) loaded.error = "the link: " + loaded.error;
    return loaded;
}

recording::DeviceSet deviceSetOf(Devices& d) {
    return {&d.display, &d.keyboard, &d.speaker, &d.clock, &d.random, &d.files};
}

Devices devicesOf(const recording::DeviceSet& s) {
    return {*s.display, *s.keyboard, *s.speaker, *s.clock, *s.random, *s.files};
}

int runOnDevices(const recording::DeviceSet& set, const std::function<void(Console&)>& program) {
    Devices devices = devicesOf(set);
    return runProgram(devices, program);
}

void CampaignWatch::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    if (inner_) inner_->present(grid, cursorColumn, cursorRow, mode);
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

int checkRecording(const std::string& path, Program program, const std::function<void(Console&)>& run,
                   const std::vector<uint8_t>* deliveredTable, std::FILE* out, std::FILE* err) {
    const char* name = recording::programName(program);
    const LoadedRecording loaded = loadRecordingOrLink(path, program);
    if (!loaded.recording) {
        std::fprintf(err, "%s: %s\n", name, loaded.error.c_str());
        return loaded.exitCode;
    }
    if (loaded.recording->deliveredFiles && !deliveredTable) {
        std::fprintf(err, "%s: %s: the recording starts from the delivered files, which this build lacks\n", name,
                     path.c_str());
        return kNotARecordingExitCode;
    }
    CampaignWatch watch;
    NullSpeaker speaker;  // nothing to sound, nothing to wait for; the seeds come from the recording
    InstantClock clock;
    recording::PlaybackOptions options;
    options.deliveredTable = deliveredTable;
    recording::Playback playback(*loaded.recording, {&watch, nullptr, &speaker, &clock, nullptr, nullptr}, options);

    std::optional<recording::PlaybackStop> stop;
    try {
        stop = playback.finish(static_cast<uint32_t>(runOnDevices(playback.devices(), run)));
    } catch (const recording::PlaybackStopped& stopped) {
        stop = stopped.stop;
    }
    if (!stop && !loaded.complete)
        stop = recording::PlaybackStop{recording::PlaybackStop::Kind::kRecordingOver, playback.steps(),
                                       "the recording has bytes after its end"};
    if (stop) {
        if (stop->kind == recording::PlaybackStop::Kind::kRecordingOver && !loaded.complete)
            std::fprintf(err, "%s: replay cut short: %s (the file ends or is damaged at byte %zu)\n", name,
                         stop->message.c_str(), loaded.endsAtByte);
        else
            std::fprintf(err, "%s: replay differs: %s\n", name, stop->message.c_str());
        return kReplayDiffersExitCode;
    }
    const unsigned long long steps = playback.steps();
    if (watch.attempts() > 0) {
        std::fprintf(out, "replay ok: %d attempt%s, level %d, score %ld, %llu steps\n", watch.attempts(),
                     watch.attempts() == 1 ? "" : "s", watch.level(), watch.score(), steps);
    } else {
        std::fprintf(out, "replay ok: %llu steps\n", steps);
    }
    return 0;
}

int recordSession(const std::string& path, Program program, const recording::DeviceSet& devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::string& message) {
    recording::RecorderOptions options;
    options.program = program;
    options.gameVersion = programVersion();
    options.deliveredTable = deliveredTable;
    const auto start = std::chrono::steady_clock::now();
    options.now = [start] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    recording::Recorder recorder(devices, options);
    const int code = run(recorder.devices());
    if (const int r = saveRecording(*devices.files, path, recorder.finish(static_cast<uint32_t>(code & 0xFF))); r < 0)
        message = std::string(recording::programName(program)) + ": the recording could not be written to " + path +
                  ": " + std::strerror(-r);
    return code;
}

int recordSession(const std::string& path, Program program, const recording::DeviceSet& devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::FILE* err) {
    std::string message;
    const int code = recordSession(path, program, devices, deliveredTable, run, message);
    if (!message.empty()) std::fprintf(err, "%s\n", message.c_str());
    return code;
}

int replayLoaded(const LoadedRecording& loaded, Program program, double speed, const recording::DeviceSet& devices,
                 const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::string& message) {
    const std::string name = recording::programName(program);
    recording::ViewerControls controls(*devices.keyboard, *devices.clock, speed);
    recording::PlaybackOptions options;
    options.deliveredTable = deliveredTable;
    options.wait = [&controls](uint32_t ms) { controls.wait(ms); };
    options.stopAsProgramEnd = true;  // the frontend then closes as at any end
    recording::Playback playback(*loaded.recording,
                                 {devices.display, nullptr, devices.speaker, &controls, nullptr, nullptr}, options);
    const int code = run(playback.devices());
    if (controls.ended()) {
        message = name + ": the viewer ended the playback at step " + std::to_string(playback.steps());
        return kViewerEndedExitCode;
    }
    // An end signal, Ctrl+C or a closed window: the exit code a game ended that way gives.
    if (const std::optional<int> outside = playback.endedFromOutside()) return *outside;
    std::optional<recording::PlaybackStop> stop = playback.stopped();
    if (!stop) stop = playback.finish(static_cast<uint32_t>(code & 0xFF));
    if (!stop) return 0;
    if (stop->kind == recording::PlaybackStop::Kind::kRecordingOver && !loaded.complete)
        message = name + ": replay cut short: " + stop->message + " (the file ends or is damaged at byte " +
                  std::to_string(loaded.endsAtByte) + ")";
    else
        message = name + ": replay differs: " + stop->message;
    return kReplayDiffersExitCode;
}

int replaySession(const std::string& fileOrLink, Program program, double speed, const recording::DeviceSet& devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOnDevices& run, std::FILE* err) {
    const LoadedRecording loaded = loadRecordingOrLink(fileOrLink, program);
    if (!loaded.recording) {
        std::fprintf(err, "%s: %s\n", recording::programName(program), loaded.error.c_str());
        return loaded.exitCode;
    }
    std::string message;
    const int code = replayLoaded(loaded, program, speed, devices, deliveredTable, run, message);
    if (!message.empty()) std::fprintf(err, "%s\n", message.c_str());
    return code;
}

RunLayer recordingLayer(const std::string& path, Program program, const std::vector<uint8_t>* deliveredTable,
                        std::string& message) {
    return [path, program, deliveredTable, &message](Devices& devices, const RunOn& run) {
        return recordSession(path, program, deviceSetOf(devices), deliveredTable,
                             [&run](const recording::DeviceSet& set) {
                                 Devices wrapped = devicesOf(set);
                                 return run(wrapped);
                             },
                             message);
    };
}

RunLayer playbackLayer(const LoadedRecording& loaded, Program program, double speed,
                       const std::vector<uint8_t>* deliveredTable, std::string& message) {
    return [&loaded, program, speed, deliveredTable, &message](Devices& devices, const RunOn& run) {
        return replayLoaded(loaded, program, speed, deviceSetOf(devices), deliveredTable,
                            [&run](const recording::DeviceSet& set) {
                                Devices wrapped = devicesOf(set);
                                return run(wrapped);
                            },
                            message);
    };
}

int saveRecording(FileSystem& files, const std::string& path, const recording::Recording& rec) {
    const std::vector<uint8_t> bytes = recording::encode(rec);
    // A name of this process's own, made anew: whatever lies at a fixed name beside the
    // recording (a link to another file, someone else's file) is neither followed nor written.
    const std::string temp = newFileNameFor(path);
    files.remove(temp);  // ours from a save that was cut off; a link is removed, never followed
    const int handle = files.createExclusive(temp, 0644);
    if (handle < 0) return handle;
    int failure = 0;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        const long n = files.write(handle, bytes.data() + done, bytes.size() - done);
        if (n == -EINTR) continue;
        if (n <= 0) failure = n < 0 ? static_cast<int>(n) : -ENOSPC;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (failure == 0) failure = files.sync(handle);
    if (const int closed = files.close(handle); failure == 0) failure = closed;
    if (failure == 0) failure = files.rename(temp, path);
    if (failure != 0) {
        files.remove(temp);
        return failure;
    }
    files.syncFolderOf(path);
    return 0;
}

}  // namespace zarb
