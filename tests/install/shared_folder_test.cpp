// Two programs in one folder share its files. Every rewrite puts a whole new file in the old
// one's place, so whatever moment a reader looks, the table is whole; when two campaigns end
// at the same moment, they take turns, each ranking into the table the other left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "game/scores/high_scores.h"
#include "tests/game/scores/score_files.h"

namespace zarb::testing {
namespace {

constexpr int kRounds = 150;

// Ends kRounds campaigns one after another, with rising scores base + i; the exit code of an
// error stop, or 0.
int endCampaigns(const std::string& name, int base) {
    for (int i = 0; i < kRounds; ++i) {
        ScoreRig s;
        s.rig.keys.enter();  // the table shown afterwards waits for one key
        if (auto end = headless::runUntilEnd([&] {
                recordResult(s.game, name, static_cast<int16_t>(base + i), 5);
            }))
            return *end;
    }
    return 0;
}

TEST(SharedFolder, CampaignsEndingAtOnceNeverLeaveABrokenTableOrAnErrorStop) {
    writeScoreFile(steppedTable());
    pid_t players[2];
    const std::pair<const char*, int> who[2] = {{"A", 2000}, {"B", 4000}};
    for (int p = 0; p < 2; ++p) {
        players[p] = fork();
        ASSERT_GE(players[p], 0);
        if (players[p] == 0) _exit(endCampaigns(who[p].first, who[p].second));
    }

    // Meanwhile a third program reading the table always finds it whole and in order.
    int torn = 0;
    int status[2] = {-1, -1};
    while (status[0] == -1 || status[1] == -1) {
        std::vector<ScoreEntry> seen = readScoreFile();
        if (fileBytes().size() % kScoreRecordSize != 0 || seen.size() != 15 ||
            !std::is_sorted(seen.begin(), seen.end(),
                            [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; }))
            ++torn;
        for (int p = 0; p < 2; ++p) {
            int st = 0;
            if (status[p] == -1 && waitpid(players[p], &st, WNOHANG) == players[p])
                status[p] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(status[0], 0) << "the first program stopped with this code";
    EXPECT_EQ(status[1], 0) << "the second program stopped with this code";

    // The table afterwards is one program's last ranking: its latest result is in it, and
    // every entry is one that was stored or ranked.
    std::vector<ScoreEntry> last = readScoreFile();
    ASSERT_EQ(last.size(), 15u);
    auto holds = [&](const char* name, int score) {
        return std::count(last.begin(), last.end(), ScoreEntry{name, static_cast<int16_t>(score), 5}) == 1;
    };
    // (A's last result ranks only where B's results have not filled the table above it.)
    const bool aOutranked = std::all_of(last.begin(), last.end(),
                                        [](const ScoreEntry& e) { return e.score > 2000 + kRounds - 1; });
    EXPECT_TRUE(holds("A", 2000 + kRounds - 1) || holds("B", 4000 + kRounds - 1) || aOutranked);
    std::set<std::string> names;
    for (const ScoreEntry& e : last) names.insert(e.name.substr(0, 1));
    for (const std::string& n : names) EXPECT_TRUE(n == "A" || n == "B" || n == "P") << n;
}

}  // namespace
}  // namespace zarb::testing
