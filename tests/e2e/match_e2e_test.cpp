// A two-player match as the players see it in a real terminal: from "START VICE ZARBU" through
// the start wait and both players steering, Esc back to the menu on the same item.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsTenthSecondSteps = settingsFor(10);  // delay unit 10: 100 ms a step

std::string glyphs(const PtySession& s, int row, int fromColumn, int toColumn) {
    std::string text;
    for (int column = fromColumn; column <= toColumn; ++column)
        text.push_back(static_cast<char>(s.glyph(column, row)));
    return text;
}

// A magenta face in the playfield's interior whose cell satisfies `where`.
template <typename Where>
bool headWhere(const PtySession& s, Where where) {
    for (int row = 2; row <= 49; ++row)
        for (int column = 2; column <= 49; ++column)
            if (s.glyph(column, row) == 2 && s.foreground(column, row) == 5 && where(column, row))
                return true;
    return false;
}

TEST(MatchE2e, BothPlayersSteerAndEscReturnsToTheMenuOnTheMatchItem) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsTenthSecondSteps);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();

    s.type(keys::kDown);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 25); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("HRAC 2")) << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle());  // the start wait waits for a key

    // The start wait: the whole board is shown and nothing moves yet.
    EXPECT_FALSE(s.screenContains("KONEC"));
    EXPECT_EQ(glyphs(s, 7, 53, 66), "RYCHLOST : 100");
    EXPECT_EQ(glyphs(s, 22, 53, 66), "RYCHLOST : 100");
    int apples = 0;
    for (int row = 2; row <= 49; ++row)
        for (int column = 2; column <= 49; ++column) apples += s.glyph(column, row) == 'O';
    EXPECT_EQ(apples, 1000);
    for (auto [column, row] : {std::pair{2, 2}, {49, 49}}) {
        EXPECT_EQ(s.glyph(column, row), 2);
        EXPECT_EQ(s.foreground(column, row), 5);
    }
    EXPECT_EQ(s.glyph(51, 1), 219);
    EXPECT_EQ(s.foreground(51, 1), 14);  // player one's yellow
    EXPECT_EQ(s.foreground(51, 16), 1);  // player two's blue, on green
    EXPECT_EQ(s.background(51, 16), 2);

    // Any key starts; then player one turns down, player two up.
    s.type("x");
    s.type(keys::kDown);
    s.type("w");
    ASSERT_TRUE(s.waitUntil([&] {
        return headWhere(s, [](int column, int row) { return column < 25 && row >= 6; }) &&
               headWhere(s, [](int column, int row) { return column > 25 && row <= 45; });
    })) << s.screenText();
    EXPECT_FALSE(headWhere(s, [](int, int row) { return row == 2; }));
    EXPECT_FALSE(headWhere(s, [](int, int row) { return row == 49; }));

    s.type(keys::kEsc);
    ASSERT_TRUE(s.waitUntil([&] { return s.screenContains("KONEC") && menuCursorOn(s, 25); }))
        << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle());  // the menu waits for a key
    EXPECT_FALSE(s.screenContains("RYCHLOST"));
    EXPECT_TRUE(menuCursorOn(s, 25));
    EXPECT_TRUE(s.running());

    // From "START VICE ZARBU" four items down is "KONEC".
    for (int i = 0; i < 4; ++i) s.type(keys::kDown);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 33); })) << s.screenText();
    s.type(keys::kEnter);
    EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace
}  // namespace zarb::e2e
