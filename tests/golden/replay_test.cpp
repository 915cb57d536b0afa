// Golden replays: whole flows on fixed key scripts and fixed apple places, their screens and
// their keys, tones and pauses held against the files in tests/golden/data/. A change in the
// rules, the pictures or the timing shows as the first line that moved.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "console/record_file.h"
#include "game/campaign/attempt_end.h"
#include "game/campaign/campaign.h"
#include "game/campaign/levels.h"
#include "game/campaign/step_loop.h"
#include "game/match/match.h"
#include "content/high_score_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "setup/setup.h"
#include "tests/golden/golden.h"
#include "tests/harness/test_files.h"

namespace zarb::golden {
namespace {

struct Place {
    int column;
    int row;
};

// The draws that put a set-up's apples on `places` in order, and the rest of its `total` at
// the far end of the field (row 49 from column 49 leftward, then row 48), away from the routes.
void queueApples(headless::FixedRandom& random, std::vector<Place> places, int total) {
    for (int k = 0, rest = total - static_cast<int>(places.size()); k < rest; ++k) {
        places.push_back({49 - k % 48, 49 - k / 48});
    }
    for (const Place& p : places) random.queue({static_cast<uint32_t>(p.row - 2), static_cast<uint32_t>(p.column - 2)});
}

// zarbdata.dat as the game is delivered: the fifteen entries of content/highscores.txt.
void writeDeliveredScores(FileSystem& files) {
    std::ifstream in(std::string(ZARB_SOURCE_DIR) + "/content/highscores.txt");
    ASSERT_TRUE(in.good());
    std::string out;
    int entries = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t levelBar = line.rfind('|');
        const std::size_t scoreBar = line.rfind('|', levelBar - 1);
        const ScoreEntry entry{line.substr(0, scoreBar),
                               static_cast<int16_t>(std::stoi(line.substr(scoreBar + 1, levelBar - scoreBar - 1))),
                               static_cast<int16_t>(std::stoi(line.substr(levelBar + 1)))};
        const ScoreRecord record = encodeScoreEntry(entry);
        out.append(record.begin(), record.end());
        ++entries;
    }
    ASSERT_EQ(entries, kStoredScores);
    testing::writeFile(files, "zarbdata.dat", out);
}

std::string fileHex(FileSystem& files, const std::string& name) {
    std::string hex;
    const char digits[] = "0123456789ABCDEF";
    for (char c : testing::readFile(files, name)) {
        const auto byte = static_cast<uint8_t>(c);
        if (!hex.empty()) hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string campaignText(const CampaignState& c) {
    return "campaign: level " + std::to_string(c.level) + ", lives " + std::to_string(c.lives) + ", score " +
           std::to_string(c.score);
}

constexpr uint64_t kStepPause = 100;  // delay unit 10

// Level 1 from its start key to the win box, the next level quit at once with Esc, and the
// result ranked among the delivered high scores. The worm eats ten apples along an L-shaped
// route: right along row 2, down column 20, left along row 15, down column 8, right along row 30.
TEST(GoldenReplay, Level1PlayedThroughThenQuitToTheHighScores) {
    Replay replay{"level1_played_through"};
    writeDeliveredScores(replay.files);
    Game game{replay.console};
    game.delayUnit = 10;
    bindRecordFile(game.highScoreFile, "zarbdata.dat");
    replay.console.setTextMode(TextMode::Text80x50);

    queueApples(replay.random,
                {{6, 2}, {12, 2}, {20, 2}, {20, 8}, {20, 15}, {14, 15}, {8, 15}, {8, 22}, {16, 30}, {30, 30}},
                appleCountOf(1));
    queueApples(replay.random, {}, appleCountOf(2));

    const uint64_t start = 1000;  // the player looks at the board for a second
    const auto afterStep = [&](int step) { return start + kStepPause * step; };
    replay.keys.key(' ', start);
    replay.keys.extended(kKeyDown, afterStep(18));   // at (20, 2)
    replay.keys.extended(kKeyLeft, afterStep(31));   // at (20, 15)
    replay.keys.extended(kKeyDown, afterStep(43));   // at (8, 15)
    replay.keys.extended(kKeyRight, afterStep(58));  // at (8, 30)
    replay.keys.key('x', afterStep(80));             // on the last apple, (30, 30)
    replay.keys.key('x', afterStep(80) + 2000);      // leaves the win box
    replay.keys.key(kKeyEsc, afterStep(80) + 3000);  // level 2's start key, after a look at its board
    replay.keys.esc();                               // quits in level 2's first step
    replay.keys.enter().key('x');                    // leaves the lost box
    replay.keys.key('x', afterStep(80) + 6000);      // leaves the high scores

    replay.run([&] { runCampaign(game); });
    EXPECT_EQ(replay.keys.pending(), 0u);
    expectGolden("level1_played_through", replay.text());
}

// Level 2 walked into its cross: right along row 2 past an apple, down column 26 into the
// wall's top at (26, 11); the STRACIS box, Enter, and the campaign goes on with a life less.
TEST(GoldenReplay, CrashIntoAWallShowsTheLifeLostBox) {
    Replay replay{"crash_into_wall"};
    Game game{replay.console};
    game.delayUnit = 10;
    replay.console.setTextMode(TextMode::Text80x50);
    CampaignState campaign;
    campaign.level = 2;
    campaign.score = 300;

    queueApples(replay.random, {{10, 2}, {26, 6}, {40, 20}}, appleCountOf(2));
    const uint64_t start = 1000;
    replay.keys.key(' ', start);
    replay.keys.extended(kKeyDown, start + kStepPause * 24);  // at (26, 2)
    replay.keys.key('x', start + kStepPause * 33);             // the key the crash in step 33 waits for
    replay.keys.key(kKeyEnter, start + kStepPause * 33 + 1500);  // leaves the box
    replay.keys.key(' ');

    bool goesOn = false;
    replay.run([&] {
        AttemptState attempt = setUpAttempt(game, campaign);
        runAttempt(game, campaign, attempt);
        goesOn = finishAttempt(game, campaign, attempt);
    });
    replay.note(campaignText(campaign) + (goesOn ? ", goes on" : ", over"));
    EXPECT_EQ(replay.keys.pending(), 0u);
    expectGolden("crash_into_wall", replay.text());
}

// The two-player match on known apples: player one turns down and then right, player two up,
// left and up again, until a worm runs into something; the final board waits for the end key.
TEST(GoldenReplay, MatchUntilACrash) {
    Replay replay{"match_until_crash"};
    Game game{replay.console};
    game.delayUnit = 10;
    replay.console.setTextMode(TextMode::Text80x50);

    // 1000 apples spread by a fixed rule, so that both worms meet some on their way.
    for (uint32_t i = 0; i < kMatchApples; ++i) replay.random.queue({(i * 7 + i / 48) % 48, (i * 13) % 48});

    replay.keys.key(' ');
    replay.keys.extended(kKeyDown, kStepPause * 5);    // one at (7, 2)
    replay.keys.key('w', kStepPause * 8);              // two at (41, 49)
    replay.keys.extended(kKeyRight, kStepPause * 15);  // one at (7, 12)
    replay.keys.key('a', kStepPause * 20);             // two at (41, 37)
    replay.keys.key('w', kStepPause * 26);             // two at (35, 37), heading for row 12
    replay.keys.key('x', kStepPause * 80);             // ends the match on the final board

    replay.run([&] { runTwoPlayerMatch(game); });
    EXPECT_EQ(replay.keys.pending(), 0u);
    expectGolden("match_until_crash", replay.text());
}

// zarb from its start: the intro, the main menu as first drawn, Up onto KONEC, Enter.
TEST(GoldenReplay, IntroAndMainMenuToKonec) {
    Replay replay{"main_menu", recording::Program::kZarb, Replay::Scope::kWholeProgram};
    writeDeliveredScores(replay.files);
    testing::writeFile(replay.files, "zarbset.dat", std::string("\x0A\x00", 2));  // delay unit 10
    Game game{replay.console};
    bool menuShown = false;
    replay.keys.onWait([&] {
        if (menuShown) return;
        menuShown = true;
        replay.keys.up().enter();
    });

    replay.run([&] { startUp(game); });
    EXPECT_TRUE(menuShown);
    expectGolden("main_menu", replay.text());
}

// zarbset: its screen, Down and Enter on "Rychly pocitac", the markers, Esc.
TEST(GoldenReplay, SetupScreenAndAChoice) {
    Replay replay{"zarbset", recording::Program::kZarbset, Replay::Scope::kWholeProgram};
    int waits = 0;
    replay.keys.onWait([&] {
        if (++waits == 1) replay.keys.down().enter().key(kKeyEsc, replay.clock.now() + 1000);
    });

    replay.run([&] { runSetup(replay.console); });
    replay.note("zarbset.dat: " + fileHex(replay.files, "zarbset.dat"));
    EXPECT_EQ(waits, 2);
    expectGolden("zarbset", replay.text());
}

}  // namespace
}  // namespace zarb::golden
