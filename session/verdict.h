// What a playback found, as data: the recorded session, where it first differed, a recording
// that ended first, a playback the viewer ended or one ended from outside, with the steps
// played and, for a check, what the game said of its campaigns. Printing it is the program's
// job; verdictLine is the one wording both the programs and the page use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarb {

// The campaigns of a session as the game told them: attempts begun, and the level and the
// score its side panel last showed.
struct CampaignSummary {
    int attempts = 0;
    int level = 0;
    long score = 0;
    bool operator==(const CampaignSummary&) const = default;
};

// A campaign as the game entered it in its high-score table: the name (code page 437 bytes),
// the level and the score, and its place there (1..15; 0 below the fifteenth).
struct CampaignResult {
    std::string name;
    int level = 0;
    long score = 0;
    int place = 0;
    bool operator==(const CampaignResult&) const = default;
};

struct Verdict {
    enum class Kind {
        kRecordedSession,  // the playback is the recorded session
        kDiffers,          // the program did something else than recorded, or showed another frame
        kCutShort,         // the recording, cut off or damaged at endsAtByte, ends before the session did
        kEndedByViewer,    // Esc
        kEndedFromOutside, // a signal, Ctrl+C, a closed window: no verdict on the recording
    };
    Kind kind = Kind::kRecordedSession;
    int exitCode = 0;
    uint64_t steps = 0;
    // kDiffers and kCutShort: where, "step 768, cells in rows 11..15 and in columns 41..50".
    std::string where;
    std::size_t endsAtByte = 0;
    // A check's: what the game told of its campaigns, when it played any.
    std::optional<CampaignSummary> campaigns;
    // A check's: every campaign the game entered in its table, in order.
    std::vector<CampaignResult> results;
};

// The verdict in one line: "replay ok: 10 attempts, level 10, score 9540, 1064 steps",
// "replay differs: step 768, ...", "replay cut short: ... (the file ends or is damaged at byte
// B)", "the viewer ended the playback at step N", and "the playback was stopped" for one ended
// from outside (which the native programs do not say).
std::string verdictLine(const Verdict& verdict);

}  // namespace zarb
