// The worm selection as a player uses it in a real terminal: a name with a letter beyond ASCII
// and a colour chosen on "VOLBA ZARBU" appear on the single-player game's side panel.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsSlowest = settingsFor(1);  // delay unit 1: the intro is short

TEST(SelectionE2e, TypedNameAndChosenColourShowOnTheCampaignPanel) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsSlowest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();

    s.type(keys::kDown);
    s.type(keys::kDown);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 27); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("VICE HRACU")) << s.screenText();

    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("JMENO HRACE : ")) << s.screenText();
    s.type("Ev\xc3\xa1");  // the terminal sends UTF-8; the game keeps code page 437's letter
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(46, 27) == 160; })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("VYBER SI ZARBA")) << s.screenText();

    // Light blue: the middle row's right cell.
    s.type(keys::kDown);
    s.type(keys::kRight);
    s.type(keys::kRight);
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(50, 42) == 218 && s.foreground(50, 42) == 4; }))
        << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("VYBER") && menuCursorOn(s, 27); }))
        << s.screenText();

    s.type(keys::kUp);
    s.type(keys::kUp);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(61, 3) == 'E'; })) << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle());  // the whole panel: the game waits for its start key

    EXPECT_EQ(s.glyph(62, 3), 'v');
    EXPECT_EQ(s.glyph(63, 3), 160);
    EXPECT_EQ(s.character(63, 3), U'\u00e1');
    EXPECT_EQ(s.foreground(61, 3), 9);
    for (int column : {51, 65, 79}) {
        EXPECT_EQ(s.glyph(column, 1), 219) << column;
        EXPECT_EQ(s.foreground(column, 1), 9) << column;
    }
    EXPECT_EQ(s.foreground(51, 40), 9);
}

}  // namespace
}  // namespace zarb
