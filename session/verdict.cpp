/*
 * Words a verdict as one line, with one case for each kind, reading only the fields that belong to
 * that kind.
 */
#include "session/verdict.h"

namespace zarb {

std::string verdictLine(const Verdict& v) {
    const std::string steps = std::to_string(v.steps);
    switch (v.kind) {
        case Verdict::Kind::kRecordedSession:
            // Campaign figures need at least one attempt begun; otherwise the line falls back to
            // the steps alone. One attempt reads "1 attempt", ten read "10 attempts".
            if (v.campaigns && v.campaigns->attempts > 0)
                return "replay ok: " + std::to_string(v.campaigns->attempts) + " attempt" +
                       (v.campaigns->attempts == 1 ? "" : "s") + ", level " + std::to_string(v.campaigns->level) +
                       ", score " + std::to_string(v.campaigns->score) + ", " + steps + " steps";
            return "replay ok: " + steps + " steps";
        case Verdict::Kind::kDiffers: return "replay differs: " + v.where;
        case Verdict::Kind::kCutShort:
            return "replay cut short: " + v.where + " (the file ends or is damaged at byte " +
                   std::to_string(v.endsAtByte) + ")";
        case Verdict::Kind::kEndedByViewer: return "the viewer ended the playback at step " + steps;
        case Verdict::Kind::kEndedFromOutside: return "the playback was stopped";
    }
    // Every listed kind has returned by now; any other value gives an empty line.
    return {};
}

}  // namespace zarb
