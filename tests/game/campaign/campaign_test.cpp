// Whole campaigns and the set-up of attempts: what each set-up draws and resets, how keys carry
// over between attempts, and a scripted campaign through all ten levels to its recorded result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/record_file.h"
#include "game/campaign/attempt_end.h"
#include "content/high_score_table.h"
#include "tests/game/campaign/campaign_fixture.h"
#include "tests/harness/serpentine_route.h"
#include "tests/harness/test_files.h"

namespace zarb::campaign_tests {
namespace {

using Campaign = CampaignFixture;

TEST_F(Campaign, SetUpDrawsTheStartAndWaitsOnTheHead) {
    rig.console.setBackColour(kLightGrey);  // as an end box leaves it
    campaign.level = 3;
    AttemptState attempt = startAttempt();

    EXPECT_EQ(attempt.headColumn, 2);
    EXPECT_EQ(attempt.headRow, 2);
    EXPECT_EQ(attempt.heading, Heading::Right);
    EXPECT_EQ(attempt.lastKey, kKeyRight);
    EXPECT_EQ(attempt.wormLength, 1);
    EXPECT_EQ(attempt.appleCount, 30);
    EXPECT_EQ(attempt.timeCounter, 0);
    EXPECT_EQ(attempt.stepPause, 100);
    EXPECT_FALSE(attempt.crashed);
    EXPECT_EQ(attempt.pupilColumn, 58);
    EXPECT_EQ(attempt.pupilRow, 22);
    EXPECT_TRUE(std::all_of(attempt.bodyTrail.begin(), attempt.bodyTrail.end(),
                            [](const TrailSlot& s) { return s == TrailSlot{2, 2}; }));

    EXPECT_EQ(rig.display.lastGrid.at(2, 2), (Cell{kGlyphFace, kHeadAttribute}));
    EXPECT_EQ(rig.display.lastCursorColumn, 2);  // as shown while the start key was awaited
    EXPECT_EQ(rig.display.lastCursorRow, 2);
    EXPECT_EQ(backgroundOf(attribute(30, 30)), kBlack);
    EXPECT_EQ(glyph(11, 11), kGlyphBlock);  // level 3's walls
    EXPECT_EQ(rig.random.seeds.size(), 1u);
    EXPECT_EQ(rig.clock.sleeps().size(), 0u);
}

// A new attempt after a lost life: level 1 starts from 0 again, every other level keeps the
// points, those of the failed attempt included.
TEST(CampaignSetUp, OnlyLevel1StartsTheScoreAt0) {
    for (int16_t level : {1, 2, 10}) {
        SCOPED_TRACE(level);
        CampaignScene scene;
        scene.campaign.level = level;
        scene.campaign.score = 500;
        AttemptState attempt = scene.startAttempt({{3, 2}, {4, 2}});
        EXPECT_EQ(scene.campaign.score, level == 1 ? 0 : 500);
        scene.rig.console.setCellGlyph(5, 2, kGlyphBlock);
        scene.rig.console.setCellAttribute(5, 2, kWallAttribute);
        scene.step(attempt);
        scene.step(attempt);
        scene.rig.keys.key('x');
        ASSERT_EQ(scene.step(attempt), true);
        scene.rig.keys.enter().key('x');
        ASSERT_TRUE(finishAttempt(scene.game, scene.campaign, attempt));

        scene.startAttempt();
        EXPECT_EQ(scene.campaign.score, level == 1 ? 0 : 520);
        EXPECT_EQ(scene.campaign.lives, 2);
        EXPECT_EQ(scene.campaign.level, level);
    }
}

TEST_F(Campaign, EscAsTheStartKeyStartsTheWorm) {
    applesAt({}, 10);
    rig.keys.esc();
    AttemptState attempt = setUpAttempt(game, campaign);
    EXPECT_EQ(step(attempt), false);
    EXPECT_EQ(attempt.headColumn, 3);
}

// The arrow that ends the lost-life box leaves its scan code; the next attempt's start wait
// takes it, so that attempt starts without a further key and the Esc that follows is read by
// its first step.
TEST_F(Campaign, AnArrowAfterTheBoxStartsTheNextAttempt) {
    applesAt({}, 10);
    applesAt({}, 10);
    rig.keys.key(' ').extended(kKeyLeft, 100).key('x');  // reverse into the body after the first step
    rig.keys.enter().down();
    rig.keys.esc().enter().key('x');
    CampaignState result;
    headless::runUntilEnd([&] { result = playCampaign(game); });
    EXPECT_EQ(rig.keys.pending(), 0u);
    EXPECT_EQ(rig.clock.sleeps().size(), 3u);
    EXPECT_EQ(result.level, 1);
    EXPECT_EQ(result.lives, 2);
    EXPECT_EQ(text(21, 25, 12), " PROHRAL SI ");
}

// Scripts a campaign that plays every level to its end: each set-up's apples fill the free
// cells in reading order from (3, 2), and the worm sweeps the field row by row along the
// serpentine route, eating them. Returns the virtual tick at which the campaign ends.
uint64_t scriptWholeCampaign(headless::HeadlessRig& rig, uint32_t stepPause) {
    uint64_t start = 0;
    for (int16_t level = 1; level <= kLastLevel; ++level) {
        const int apples = appleCountOf(level);
        int lastStep = 0;
        int column = 3, row = 2;
        for (int i = 0; i < apples; ++i) {
            rig.random.queue({0, 1});  // row 2, column 3, then on to the next free cell
            lastStep = std::max(lastStep, route::stepReaching(column, row));
            if (++column > 49) {
                column = 2;
                ++row;
            }
        }
        rig.keys.key(' ');
        route::scriptAttempt(rig.keys, start, stepPause, lastStep);
        rig.keys.key('x');  // the key after the end box
        start += uint64_t{stepPause} * lastStep;
    }
    return start;
}

TEST_F(Campaign, AScriptedCampaignWinsAllTenLevels) {
    const uint64_t end = scriptWholeCampaign(rig, 100);
    CampaignState result;
    bool returned = false;
    headless::runUntilEnd([&] {
        result = playCampaign(game);
        returned = true;
    });
    ASSERT_TRUE(returned);
    EXPECT_EQ(result.level, 11);
    EXPECT_EQ(result.score, 9550);  // 955 apples; the time never counts at this pace
    EXPECT_EQ(result.lives, 12);    // no life lost, all nine extra lives given
    EXPECT_EQ(result.bonusLivesGiven, 9);
    EXPECT_EQ(rig.clock.now(), end);
    EXPECT_EQ(rig.keys.pending(), 0u);
    EXPECT_EQ(text(21, 24, 12), " Jses       ");
    EXPECT_EQ(text(21, 25, 12), " absolutni  ");
    EXPECT_EQ(text(21, 26, 12), " vitez !!!  ");
    EXPECT_EQ(text(62, 45, 8), "LEVEL 10");
    EXPECT_EQ(text(61, 49, 11), "ZIVOTY 12x" + std::string(1, static_cast<char>(kGlyphHeart)));
}

TEST_F(Campaign, RunCampaignRecordsTheResult) {
    std::string file;
    for (int i = 0; i < kStoredScores; ++i) {
        ScoreRecord record = encodeScoreEntry({"STARY", static_cast<int16_t>(1000 - 10 * i), 3});
        file.append(record.begin(), record.end());
    }
    testing::writeFile(rig.files, "zarbdata.dat", file);
    bindRecordFile(game.highScoreFile, "zarbdata.dat");
    game.playerName1 = "VITEZ";
    game.menuRow = 23;

    scriptWholeCampaign(rig, 100);
    rig.keys.key('x');  // leaves the high-score screen
    ASSERT_EQ(headless::runUntilEnd([&] { runCampaign(game); }), std::nullopt);
    EXPECT_EQ(rig.keys.pending(), 0u);
    EXPECT_EQ(game.menuRow, 31);

    const std::string bytes = testing::readFile(rig.files, "zarbdata.dat");
    ASSERT_EQ(bytes.size(), kStoredScores * kScoreRecordSize);
    ScoreRecord first;
    std::copy_n(bytes.begin(), kScoreRecordSize, first.begin());
    EXPECT_EQ(decodeScoreEntry(first), (ScoreEntry{"VITEZ", 9550, 11}));
}

}  // namespace
}  // namespace zarb::campaign_tests
