// The end of an attempt: the box for each outcome, the keys it takes, the time charge, and
// whether the campaign goes on.
#include <gtest/gtest.h>

#include <string>

#include "game/campaign/attempt_end.h"
#include "tests/game/campaign/campaign_fixture.h"

namespace zarb::campaign_tests {
namespace {

using AttemptEnd = CampaignFixture;

// Twelve blanks, the inner width of the box, so that it compares equal to a whole row read with
// text(21, row, 12).
const std::string kBlank(12, ' ');

// Each case gets a fresh scene, so no score, key or screen content carries over from the one
// before.
TEST(AttemptEndDecision, BoxAndWhatComesNext) {
    struct Case {
        const char* what;
        int16_t level;
        int16_t lives;
        bool completed;
        uint8_t lastKey;
        std::string box[3];
        bool goesOn;
        int16_t levelAfter;
    };
    const std::string won = " VYHRAL SI  ", lost = " PROHRAL SI ";
    // The heart is a single byte, so 9 characters, the heart and 2 blanks make up the 12 columns
    // of the box.
    const std::string lifeLost = std::string(" STRACIS ") + static_cast<char>(kGlyphHeart) + "  ";
    // Completing a level raises the level even when the campaign stops, as with Esc, where 3
    // becomes 4. The lives are those left after the attempt: finishAttempt reads them but must not
    // change them.
    const Case cases[] = {
        {"completed", 3, 2, true, 'x', {kBlank, won, kBlank}, true, 4},
        {"tenth level completed", 10, 2, true, 'x', {" Jses       ", " absolutni  ", " vitez !!!  "}, false, 11},
        {"completed, then Esc", 3, 2, true, kKeyEsc, {kBlank, won, kBlank}, false, 4},
        {"completed, then the last life lost", 3, 0, true, 'x', {kBlank, won, kBlank}, false, 4},
        {"a life lost", 3, 2, false, 'x', {kBlank, lifeLost, kBlank}, true, 3},
        {"the last life lost", 3, 0, false, 'x', {kBlank, lost, kBlank}, false, 3},
        {"Esc with lives left", 3, 3, false, kKeyEsc, {kBlank, lost, kBlank}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignScene scene;
        scene.rig.console.clearScreen();
        scene.campaign.level = c.level;
        scene.campaign.lives = c.lives;
        AttemptState attempt;
        attempt.appleCount = 30;
        // An attempt counts as completed when the worm is one longer than the number of apples: 31
        // for 30 apples. A length of 12 is a lost one.
        attempt.wormLength = c.completed ? 31 : 12;
        attempt.lastKey = c.lastKey;
        // A lost attempt takes Enter and then one more key, a completed one just the one key. An
        // Enter queued for a completed attempt would be taken as that key and leave 'x' behind,
        // failing the pending check below.
        if (!c.completed) scene.rig.keys.enter();
        scene.rig.keys.key('x');

        std::optional<bool> goesOn;
        // If finishAttempt asks for more keys than were queued, the run ends before the assignment
        // and goesOn stays empty.
        headless::runUntilEnd([&] { goesOn = finishAttempt(scene.game, scene.campaign, attempt); });
        ASSERT_TRUE(goesOn.has_value()) << "left waiting for a key";
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_EQ(scene.campaign.level, c.levelAfter);
        EXPECT_EQ(scene.campaign.lives, c.lives);
        for (int line = 0; line < 3; ++line) EXPECT_EQ(scene.text(21, 24 + line, 12), c.box[line]);
        EXPECT_EQ(scene.rig.keys.pending(), 0u);
    }
}

// The frame spans columns 20 to 33 and rows 23 to 27, one cell outside the 12 by 3 text area.
// Corners, both sides and the bottom edge are sampled.
TEST_F(AttemptEnd, RedFrameAroundRedOnGrey) {
    rig.console.clearScreen();
    AttemptState attempt;
    attempt.appleCount = 10;
    attempt.wormLength = 11;
    rig.keys.key('x');
    finishAttempt(game, campaign, attempt);
    for (Place p : {Place{20, 23}, Place{33, 23}, Place{20, 27}, Place{33, 27}, Place{20, 25}, Place{33, 25}, Place{26, 27}}) {
        EXPECT_EQ(glyph(p.column, p.row), kGlyphBlock) << p.column << "," << p.row;
        EXPECT_EQ(foregroundOf(attribute(p.column, p.row)), kRed);
    }
    // In 0x74 the high digit 7 is the grey background and the low digit 4 the red foreground.
    EXPECT_EQ(attribute(21, 25), 0x74);
    EXPECT_EQ(attribute(32, 26), 0x74);
    EXPECT_EQ(glyph(34, 25), kGlyphSpace);
}

// The charge is a tenth of the time counter with the remainder dropped: 50 - 123 / 10 is 50 - 12 =
// 38, and a counter of 9 costs nothing. The score may go below zero, but stops at the int16_t
// minimum: -32760 - 3276 would be -36036 and is held at -32768.
TEST(AttemptEndCharge, TheAttemptsTimeIsTakenFromTheScore) {
    struct Case {
        bool completed;
        int16_t score;
        int16_t timeCounter;
        int16_t after;
    };
    for (const Case& c : {Case{true, 50, 123, 38}, Case{false, 50, 123, 38}, Case{false, 5, 200, -15},
                          Case{true, 70, 9, 70}, Case{false, -32760, 32767, -32768}}) {
        SCOPED_TRACE(::testing::Message() << c.score << " - " << c.timeCounter << " / 10");
        CampaignScene scene;
        AttemptState attempt;
        attempt.appleCount = 10;
        attempt.wormLength = c.completed ? 11 : 3;
        attempt.timeCounter = c.timeCounter;
        scene.campaign.score = c.score;
        scene.rig.keys.enter().key('x');
        finishAttempt(scene.game, scene.campaign, attempt);
        EXPECT_EQ(scene.campaign.score, c.after);
    }
}

// Every key but Enter draws the box again and waits again; the time is charged only after
// Enter, and one more key is taken after it.
TEST_F(AttemptEnd, OnlyEnterLeavesTheLostLifeBox) {
    AttemptState attempt;
    attempt.appleCount = 10;
    attempt.timeCounter = 100;
    campaign.score = 50;
    int waits = 0;
    // The hook runs when the game waits with no key queued, so each call sees the screen as it
    // stands at that wait and supplies the next key.
    rig.keys.onWait([&] {
        ++waits;
        switch (waits) {
            case 1:
                EXPECT_EQ(text(22, 25, 7), "STRACIS");
                // Spoils the first letter of the box; finding 'S' there at the next wait proves
                // that the box was drawn again.
                rig.console.setCellGlyph(22, 25, '?');
                rig.keys.key('a');
                break;
            case 2:
                EXPECT_EQ(glyph(22, 25), 'S');  // drawn again
                rig.console.setCellGlyph(22, 25, '?');
                rig.keys.up();  // two values, neither of them Enter
                break;
            case 3:
                EXPECT_EQ(glyph(22, 25), 'S');
                // Three values other than Enter have been taken by now, and none of them has
                // charged the time.
                EXPECT_EQ(campaign.score, 50);
                rig.keys.enter();
                break;
            case 4:
                // Enter has brought the charge, 100 / 10 = 10 off 50, before the closing key is
                // asked for.
                EXPECT_EQ(campaign.score, 40);
                rig.keys.key('x');
                break;
        }
    });
    EXPECT_TRUE(finishAttempt(game, campaign, attempt));
    EXPECT_EQ(waits, 4);
}

// An arrow key arrives as two values, and a completed attempt takes only the first as its closing
// key. The second, kKeyDown, must stay queued for whoever reads next; checking keyWaiting first
// keeps readKey from waiting on an empty queue.
TEST_F(AttemptEnd, TheLastKeyTakesOneValueOnly) {
    AttemptState attempt;
    attempt.appleCount = 10;
    attempt.wormLength = 11;
    rig.keys.down();
    finishAttempt(game, campaign, attempt);
    ASSERT_TRUE(rig.console.keyWaiting());
    EXPECT_EQ(rig.console.readKey(), kKeyDown);
}

}  // namespace
}  // namespace zarb::campaign_tests
