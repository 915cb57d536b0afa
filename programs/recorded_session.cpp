/*
 * Runs a recorded session for the command line in three ways: checking it, recording it, and
 * replaying it on the frontend's devices. The work is handed to the session layer, and its result
 * becomes an exit code and at most one printed line. Check and replay both load the file or link
 * first, and stop with the loader's own error and code when it yields no recording.
 */
#include "programs/recorded_session.h"

#include "console/exit_codes.h"
#include "session/recording_file.h"

namespace zarb {

namespace {

void say(std::FILE* to, recording::Program program, const std::string& line) {
    std::fprintf(to, "%s: %s\n", recording::programName(program), line.c_str());
}

}  // namespace

std::string verdictMessage(recording::Program program, const Verdict& v) {
    // An empty string tells replaySession to print nothing; the exit code is returned all the
    // same.
    if (v.kind == Verdict::Kind::kRecordedSession || v.kind == Verdict::Kind::kEndedFromOutside) return {};
    return std::string(recording::programName(program)) + ": " + verdictLine(v);
}

int checkRecording(const std::string& fileOrLink, recording::Program program, const std::function<void(Console&)>& run,
                   const std::vector<uint8_t>* deliveredTable, std::FILE* out, std::FILE* err) {
    const LoadedRecording loaded = loadRecordingOrLink(fileOrLink, program);
    if (!loaded.recording) {
        say(err, program, loaded.error);
        return loaded.exitCode;
    }
    // Tested before the session runs, since such a recording cannot start without the table.
    if (loaded.recording->deliveredFiles && !deliveredTable) {
        // Printed from one whole literal: a long one appended to a string is copied in pieces
        // that leave a word cut in two in the program, which the package's checks take for a
        // misspelling.
        std::fprintf(err, "%s: %s: the recording starts from the delivered files, which this build lacks\n",
                     recording::programName(program), fileOrLink.c_str());
        return kNotARecordingExitCode;
    }
    const Verdict verdict = checkSession({program, deliveredTable}, loaded, run);
    if (verdict.kind != Verdict::Kind::kRecordedSession) {
        std::fprintf(err, "%s\n", verdictMessage(program, verdict).c_str());
        return verdict.exitCode;
    }
    std::fprintf(out, "%s\n", verdictLine(verdict).c_str());
    return kNormalExitCode;
}

int recordSession(const std::string& path, recording::Program program, Devices devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOn& run, std::FILE* err) {
    std::string message;
    // The layer is built and called in one expression and fills message on the way, so message can
    // be read only after the call.
    const int code = recordingLayer({program, deliveredTable}, path, message)(devices, run);
    if (!message.empty()) std::fprintf(err, "%s\n", message.c_str());
    return code;
}

int replaySession(const std::string& fileOrLink, recording::Program program, double speed, Devices devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOn& run, std::FILE* err) {
    const LoadedRecording loaded = loadRecordingOrLink(fileOrLink, program);
    if (!loaded.recording) {
        say(err, program, loaded.error);
        return loaded.exitCode;
    }
    // Not a recursion: these five arguments pick the session layer's function of the same name.
    const Verdict verdict = replaySession({program, deliveredTable}, loaded, speed, devices, run);
    if (const std::string message = verdictMessage(program, verdict); !message.empty())
        std::fprintf(err, "%s\n", message.c_str());
    return verdict.exitCode;
}

}  // namespace zarb
