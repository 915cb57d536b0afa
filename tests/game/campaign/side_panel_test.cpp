// The side panel as the player sees it: the frame, the values, the face with its pupils and the
// level box, drawn in an order where later parts paint over earlier ones.
#include <gtest/gtest.h>

#include <string>

#include "game/campaign/side_panel.h"
#include "tests/game/campaign/campaign_fixture.h"

namespace zarb::campaign_tests {
namespace {

using SidePanel = CampaignFixture;

const std::string kHeart(1, static_cast<char>(kGlyphHeart));

// Each read is just as long as the text it expects, so these checks say nothing about the cells
// after a value. RefreshWritesOverWithoutBlanking covers what can be left there.
TEST_F(SidePanel, ShowsTheNameAndTheValuesAtSetUp) {
    campaign.level = 4;
    startAttempt();
    EXPECT_EQ(text(61, 3, 6), "HRAC 1");
    EXPECT_EQ(text(53, 7, 14), "RYCHLOST : 100");
    EXPECT_EQ(text(53, 9, 12), "DELKA    : 1");
    EXPECT_EQ(text(53, 11, 12), "CAS      : 0");
    EXPECT_EQ(text(53, 13, 12), "SCORE    : 0");
    EXPECT_EQ(text(62, 45, 7), "LEVEL 4");
    EXPECT_EQ(text(61, 49, 10), "ZIVOTY " + kHeart + kHeart + kHeart);
}

TEST_F(SidePanel, CellsOfFrameFaceAndBoxes) {
    game.wormColour1 = kYellow;
    startAttempt();
    struct Expected {
        const char* what;
        Place place;
        uint8_t glyph;
        TextAttribute attribute;
    };
    // The low four bits of an attribute are the foreground and the bits above them the background:
    // 0x2E is yellow on green. The decimal values are the same kind of byte, 34 being 0x22, 85
    // 0x55, 119 0x77 and 255 0xFF. A space shows only its background, but the whole byte is
    // compared.
    const Expected cells[] = {
        {"frame on black", {51, 1}, kGlyphBlock, 0x0E},
        {"frame's last block", {79, 50}, kGlyphBlock, 0x0E},
        {"frame left of the value box", {51, 5}, kGlyphBlock, 0x0E},
        {"frame recoloured by the value box", {60, 5}, kGlyphBlock, 0x2E},
        {"value box's lower edge", {60, 15}, kGlyphBlock, 0x2E},
        {"value box", {52, 2}, kGlyphSpace, 0x2E},
        {"name", {61, 3}, 'H', 0x2E},
        {"face corner in black", {54, 18}, kGlyphBlock, 0x20},
        {"face outline", {55, 18}, kGlyphBlock, 0x25},
        {"face top", {56, 17}, kGlyphBlock, 0x25},
        {"face side", {53, 20}, kGlyphBlock, 0x25},
        {"face", {57, 29}, kGlyphSpace, 85},
        {"eye corner", {56, 20}, kGlyphBlock, 0x20},
        {"eye", {57, 21}, kGlyphSpace, 119},
        {"left pupil", {58, 22}, kGlyphSpace, 34},
        {"left pupil's far corner", {61, 25}, kGlyphSpace, 34},
        {"beside the left pupil", {62, 22}, kGlyphSpace, 119},
        {"right pupil", {69, 22}, kGlyphSpace, 34},
        {"right pupil's far corner", {72, 25}, kGlyphSpace, 34},
        {"beside the right pupil", {73, 22}, kGlyphSpace, 119},
        {"lip corner", {56, 31}, kGlyphBlock, 0x24},
        {"top lip", {60, 30}, kGlyphBlock, 0x24},
        {"lip side", {55, 32}, kGlyphBlock, 0x24},
        {"mouth", {57, 32}, kGlyphSpace, 255},
        {"tooth over the mouth", {58, 31}, kGlyphBlock, 0x20},
        {"line between the jaws", {60, 35}, kGlyphBlock, 0x20},
        {"level box line", {57, 42}, kGlyphBlock, 0x5E},
        {"level box", {60, 44}, kGlyphSpace, 85},
        {"level box side", {74, 50}, kGlyphBlock, 0x5E},
        {"level text", {62, 45}, 'L', 0x5E},
        {"lives text", {61, 49}, 'Z', 0x5E},
        {"a heart", {68, 49}, kGlyphHeart, 0x54},
        {"column 80 stays empty", {80, 10}, kGlyphSpace, 7},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(glyph(e.place.column, e.place.row), e.glyph);
        EXPECT_EQ(attribute(e.place.column, e.place.row), e.attribute);
    }
}

TEST_F(SidePanel, ALongNameIsCutAtTheBoxEdge) {
    game.playerName1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    AttemptState attempt = startAttempt();
    step(attempt);
    // The name starts in column 61, so 18 letters end in column 78, just before the frame's block
    // in column 79.
    EXPECT_EQ(text(61, 3, 18), "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(glyph(79, 3), kGlyphBlock);
    EXPECT_EQ(glyph(80, 3), kGlyphSpace);
    // Uncut, the 30 letters would fill columns 61 to 80 with the first 20 and run on into columns
    // 1 to 10 of row 4. That would overwrite the border cell here and the free cells after it.
    EXPECT_EQ(glyph(1, 4), kGlyphBlock);
    EXPECT_EQ(attribute(1, 4), kWallAttribute);
    EXPECT_EQ(text(2, 4, 10), std::string(10, ' '));
    EXPECT_EQ(game.playerName1.size(), 30u);  // the stored name stays whole
}

TEST_F(SidePanel, RefreshWritesOverWithoutBlanking) {
    AttemptState attempt = startAttempt();
    campaign.score = 100;
    refreshSidePanel(game, campaign, attempt);
    EXPECT_EQ(text(53, 13, 14), "SCORE    : 100");
    campaign.score = 99;
    refreshSidePanel(game, campaign, attempt);
    // The two digits of 99 cover only the first two of 100, so its last 0 stays on the screen.
    EXPECT_EQ(text(53, 13, 14), "SCORE    : 990");

    // The score shown has the time so far charged.
    attempt.timeCounter = 25;
    attempt.wormLength = 7;
    campaign.score = 200;
    refreshSidePanel(game, campaign, attempt);
    // The time is shown divided by 10 with the remainder dropped, so 25 gives 2. The same 2 is
    // taken off the score: 200 - 2 = 198.
    EXPECT_EQ(text(53, 11, 12), "CAS      : 2");
    EXPECT_EQ(text(53, 13, 14), "SCORE    : 198");
    EXPECT_EQ(text(53, 9, 12), "DELKA    : 7");

    campaign.lives = 4;
    refreshSidePanel(game, campaign, attempt);
    // The three characters of the number form cover exactly the three hearts drawn at set-up, so
    // nothing of them is left over.
    EXPECT_EQ(text(61, 49, 10), "ZIVOTY 4x" + kHeart);
}

TEST_F(SidePanel, LivesAsHeartsOrANumber) {
    struct Case {
        int16_t lives;
        std::string shown;
    };
    const Case cases[] = {
        {0, ""}, {-1, ""}, {1, kHeart}, {2, kHeart + kHeart}, {3, kHeart + kHeart + kHeart},
        {4, "4x" + kHeart}, {12, "12x" + kHeart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lives);
        rig.console.clearScreen();
        // drawLives writes from wherever the cursor stands, so the caller has to place it first.
        rig.console.moveCursor(10, 10);
        drawLives(rig.console, c.lives);
        // Padding to six cells also proves that nothing follows the hearts or the number. The
        // longest form, 12x and a heart, takes four, so the subtraction stays positive.
        EXPECT_EQ(text(10, 10, 6), c.shown + std::string(6 - c.shown.size(), ' '));
        // The foreground is left red even for 0 or fewer lives, where no heart is drawn. Whatever
        // is written next must set its own colour.
        EXPECT_EQ(foregroundOf(rig.console.currentAttribute()), kRed);
    }
}

TEST(SidePanelPupils, LookTowardTheHeading) {
    struct Case {
        Heading heading;
        Place pupil;
    };
    // The pupils rest at (58, 22) and move two cells toward the heading. Each is four cells square
    // in an eye of eight, so two cells bring it exactly to the eye's edge: columns 60 to 63 when
    // looking right.
    const Case cases[] = {
        {Heading::Right, {60, 22}}, {Heading::Left, {56, 22}},
        {Heading::Up, {58, 20}}, {Heading::Down, {58, 24}},
    };
    // The place names the left pupil's upper left cell. The right pupil has the same rows and
    // stands 11 columns further on.
    auto inPupil = [](Place at, Place pupil) {
        bool inRows = at.row >= pupil.row && at.row <= pupil.row + 3;
        bool left = at.column >= pupil.column && at.column <= pupil.column + 3;
        bool right = at.column >= pupil.column + 11 && at.column <= pupil.column + 14;
        return inRows && (left || right);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.heading));
        CampaignScene scene;
        AttemptState attempt = scene.startAttempt();
        for (int twice = 0; twice < 2; ++twice) {  // the same heading again paints them in place
            lookToward(scene.rig.console, attempt, c.heading);
            // The attempt has to hold the pupils' new place, since the next call blanks them where
            // they stood before painting them again.
            EXPECT_EQ(attempt.pupilColumn, c.pupil.column);
            EXPECT_EQ(attempt.pupilRow, c.pupil.row);
            for (int r = 20; r <= 27; ++r) {
                for (int col = 56; col <= 74; ++col) {
                    if (col > 63 && col < 67) continue;  // between the eyes
                    Place at{col, r};
                    const bool corner = (r == 20 || r == 27) && (col == 56 || col == 63 || col == 67 || col == 74);
                    TextAttribute expected = corner ? 0x20 : 119;
                    // The new place is tested before the old one because the two overlap. Looking
                    // right, columns 60 and 61 belong to both and must show the pupil, while 58
                    // and 59 show the blanked grey.
                    if (inPupil(at, c.pupil))
                        expected = 34;
                    else if (inPupil(at, {58, 22}))
                        expected = 255;  // where they stood, blanked to the eye's grey
                    EXPECT_EQ(scene.attribute(col, r), expected) << col << "," << r;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarb::campaign_tests
