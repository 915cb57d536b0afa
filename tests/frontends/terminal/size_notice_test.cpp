// The notice in place of the game's screen while the terminal is too small: centred, cut to
// the terminal's width and height, and the whole screen sent again after it.
#include "frontends/terminal/size_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/frontends/terminal/terminal_types.h"

namespace zarb::terminal {
namespace {

TEST(SizeNotice, TheGameNeeds80ColumnsAnd50Rows) {
    EXPECT_FALSE(tooSmall(TextMode::Text80x50, {50, 80}));
    EXPECT_FALSE(tooSmall(TextMode::Text80x50, {60, 100}));
    EXPECT_TRUE(tooSmall(TextMode::Text80x50, {50, 79}));
    EXPECT_TRUE(tooSmall(TextMode::Text80x50, {24, 80}));
}

TEST(SizeNotice, SaysWhatSizeIsNeededAndWhatThereIsInTheMiddleOfAClearedScreen) {
    const struct {
        TerminalSize size;
        std::string sent;
    } cases[] = {
        {{24, 80},
         "\x1b[11;32HTerminal too small\x1b[12;28Hneeds 80 x 50, has 80 x 24\x1b[13;28Hplease enlarge the window"},
        // Each line cut short of the last column; no more lines than rows.
        {{2, 20}, "\x1b[1;2HTerminal too small\x1b[2;1Hneeds 80 x 50, has "},
    };
    for (const auto& c : cases) {
        CellPainter painter(testing::xterm256(), true, c.size.rows, c.size.columns);
        paintSizeNotice(c.size, painter);
        EXPECT_EQ(std::exchange(painter.bytes(), {}), "\x1b(B\x1b[m\x1b[H\x1b[2J" + c.sent) << c.size.columns << " x " << c.size.rows;

        // Made large enough: the game's screen comes back whole.
        painter.resize(50, 80);
        painter.paint(ScreenGrid{}, 1, 1);
        const std::string& out = painter.bytes();
        EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u);
        EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 80 * 50);
    }
}

}  // namespace
}  // namespace zarb::terminal
