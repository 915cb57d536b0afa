/*
 * Turns the bytes of a recording into something a runner can play, or into a refusal. The refusals
 * are tried in order: bytes that do not decode, a recording of the other program, then a partial
 * session. A recording cut off among its events is not refused: it comes back with `complete`
 * false and the byte where it ends.
 */
#include "session/loaded_recording.h"

#include "console/exit_codes.h"

namespace zarb {

LoadedRecording refusedRecording(std::string error, int exitCode) {
    LoadedRecording loaded;
    loaded.error = std::move(error);
    loaded.exitCode = exitCode;
    return loaded;
}

LoadedRecording loadRecording(const std::vector<uint8_t>& bytes, recording::Program program) {
    const recording::Decoded decoded = recording::decode(bytes);
    // decode() sets `error` wherever it leaves `recording` empty, so it can be read here.
    if (!decoded.recording) return refusedRecording(decoded.error->message, kNotARecordingExitCode);
    if (decoded.recording->program != program)
        return refusedRecording(std::string("this is a recording of ") +
                                    recording::programName(decoded.recording->program) + ", not of " +
                                    recording::programName(program),
                                kNotARecordingExitCode);
    if (decoded.recording->partial)
        return refusedRecording("this recording holds part of a session, begun inside the program by a test, and "
                                "cannot be played from the program's start",
                                kPartialSessionExitCode);
    LoadedRecording loaded;
    loaded.recording = decoded.recording;
    loaded.complete = decoded.complete;
    loaded.endsAtByte = decoded.endsAtByte;
    return loaded;
}

}  // namespace zarb
