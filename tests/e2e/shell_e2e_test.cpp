// zarb as a player starts it in a real terminal: through the intro to the menu and out by
// KONEC, and the stops of a missing or short settings file.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsSlowest = settingsFor(1);  // delay unit 1: the intro takes about 5.2 s

TEST(ShellE2e, FromTheIntroToKonec) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsSlowest);
    // With the audio library's dummy driver the whole sound path runs, as with a sound card.
    s.start(ZARB_PATH, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();

    // The menu as drawn: red title, version, items light green on green.
    EXPECT_EQ(s.glyph(24, 1), 219);
    EXPECT_EQ(s.foreground(24, 1), 4);
    EXPECT_NE(s.rowText(7).find("v1.00"), std::string::npos);
    EXPECT_EQ(s.glyph(34, 23), 'S');
    EXPECT_EQ(s.foreground(34, 23), 10);
    EXPECT_EQ(s.background(34, 23), 2);
    EXPECT_EQ(s.foreground(37, 10), 6);  // the stem

    s.type(keys::kUp);  // wraps from START 1 ZARB to KONEC
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 33) && !menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    // Shown for a moment before the game ends: read in what it wrote, however late.
    EXPECT_TRUE(s.waitForOutput("To je vse...")) << s.screenText();
    EXPECT_EQ(s.waitForExit(), 0);
}

TEST(ShellE2e, SettingsFileFaultsStopWithTheirCode) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 2, "Runtime error 002 at "},
        {"one byte", std::string(1, '\x0A'), 100, "Runtime error 100 at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        if (c.settings) s.writeFile("zarbset.dat", *c.settings);
        s.start(ZARB_PATH);
        EXPECT_EQ(s.waitForExit(), c.code);
        EXPECT_TRUE(s.screenContains(c.message)) << s.screenText();
        EXPECT_EQ(s.readFile("zarbset.dat"), c.settings);  // never written
    }
}

}  // namespace
}  // namespace zarb::e2e
