// The single-player game as a player meets it in a real terminal: an attempt lost against the
// border, one given up with Esc, the result ranked into zarbdata.dat and shown, the menu back on
// "NEJLEPSI ZARBI"; and the table's item without a high-score file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsSlowest = settingsFor(1);  // delay unit 1: ten milliseconds a step

// Fifteen records of 260 bytes: a length byte, 255 name bytes, score and level little-endian.
std::string scoreFile(const std::vector<std::pair<std::string, int16_t>>& entries) {
    std::string bytes;
    for (const auto& [name, score] : entries) {
        std::string record(260, '\0');
        record[0] = static_cast<char>(name.size());
        record.replace(1, name.size(), name);
        record[256] = static_cast<char>(score & 0xFF);
        record[257] = static_cast<char>((score >> 8) & 0xFF);
        record[258] = 3;
        bytes += record;
    }
    return bytes;
}

std::vector<std::pair<std::string, int16_t>> tableEndingBelowZero() {
    std::vector<std::pair<std::string, int16_t>> entries;
    // Far above what two runs along row 2 can eat, however many apples lie there.
    for (int k = 1; k <= 14; ++k) entries.emplace_back("HRAC " + std::string(1, char('A' + k - 1)), 1000 + (15 - k) * 10);
    entries.emplace_back("POSLEDNI", -5);
    return entries;
}

TEST(CampaignE2e, LostAttemptsEndInTheTableAndTheMenuStandsOnItsItem) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsSlowest);
    s.writeFile("zarbdata.dat", scoreFile(tableEndingBelowZero()));
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();

    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("ZIVOTY")) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(2, 2) == 2 && s.foreground(2, 2) == 5; })) << s.screenText();

    // The worm runs right along row 2 into the border; its face is drawn on the wall.
    s.type("x");
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(50, 2) == 2; })) << s.screenText();
    s.type("x");  // the key a crash waits for
    ASSERT_TRUE(s.waitForText(" STRACIS ")) << s.screenText();
    EXPECT_EQ(s.foreground(21, 25), 4);
    EXPECT_EQ(s.background(21, 25), 7);
    s.type(keys::kEnter);
    s.type("x");

    // The same level again with a life less; Esc gives the game up.
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(2, 2) == 2 && !s.screenContains("STRACIS"); })) << s.screenText();
    s.type("x");        // the start key,
    s.type(keys::kEsc);  // and the key check of the first step gives the game up
    ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
    s.type(keys::kEnter);
    s.type("x");

    // Any score of 0 or more (an apple may lie on row 2) beats the last entry's -5: place 15,
    // on row 44, the score ending in column 56.
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(44).find("HRAC 1") != std::string::npos; })) << s.screenText();
    EXPECT_EQ(s.rowText(44).substr(24, 24), " 15.   HRAC 1       L  1");
    EXPECT_EQ(s.glyph(56, 44), '0');
    EXPECT_EQ(s.glyph(57, 44), ' ');
    EXPECT_EQ(s.background(1, 44), 7);
    std::optional<std::string> file = s.readFile("zarbdata.dat");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 3900u);
    EXPECT_EQ(file->substr(14 * 260, 7), std::string("\x06HRAC 1", 7));

    s.type("x");
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
    EXPECT_FALSE(menuCursorOn(s, 23));
}

TEST(CampaignE2e, TheTableWithoutItsFileStopsWithError2) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsSlowest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    for (int i = 0; i < 4; ++i) s.type(keys::kDown);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
    s.type(keys::kEnter);
    EXPECT_EQ(s.waitForExit(), 2);
    EXPECT_TRUE(s.screenContains("Runtime error 002 at ")) << s.screenText();
    EXPECT_EQ(s.readFile("zarbdata.dat"), std::nullopt);
}

}  // namespace
}  // namespace zarb::e2e
