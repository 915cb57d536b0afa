// The painter's bytes for a grid: the whole screen first, then only what changed, the cursor,
// the pens in each colour depth, blink, the glyphs with and without UTF-8, the last cell, and
// what a resize does.
#include "frontends/terminal/cell_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/frontends/terminal/terminal_types.h"

namespace zarb::terminal {
namespace {

using testing::colours88;
using testing::vt100;
using testing::vt52;
using testing::xterm256;
using testing::xterm8;

// The expected byte strings below are built from these pieces. In an attribute the low four bits
// pick the foreground and the next three the background, so 0x1E is foreground 14 on background 1,
// and its top bit, as in 0x9E, asks for blink.
const std::string kSgr0 = "\x1b(B\x1b[m";
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kHome = "\x1b[H";
const std::string kGrey = "\x1b[38;5;248m\x1b[48;5;16m";        // attribute 7 in 256 colours
const std::string kYellowOnBlue = "\x1b[38;5;227m\x1b[48;5;19m";  // attribute 0x1E

int oneCell(char32_t) { return 1; }

// A painter on a terminal of rows x columns.
struct Rig {
    explicit Rig(const Capabilities& capabilities, bool utf8 = true, int rows = 50, int columns = 80,
                 const CellWidth& width = oneCell)
        : painter(capabilities, utf8, rows, columns, width) {}

    // The cursor defaults to the top left cell, which is why expected strings end in kHome once
    // something was drawn. With neither cells nor cursor changed, the result is empty.
    std::string paint(const ScreenGrid& grid, int cursorColumn = 1, int cursorRow = 1) {
        painter.paint(grid, cursorColumn, cursorRow);
        return sent();
    }
    // The bytes painted since the last look.
    std::string sent() { return std::exchange(painter.bytes(), {}); }

    CellPainter painter;
};

// Every cell of a blank grid in 256 colours, rows x columns of the terminal at most.
std::string blankScreen(int rows, int columns) {
    // The pen is sent once, since all blank cells share it. Row 1 needs no move after kHome, while
    // each later row is addressed explicitly instead of relying on the terminal to wrap.
    std::string out = kSgr0 + kClear + kHome + kGrey;
    for (int row = 1; row <= std::min(rows, kRows); ++row) {
        if (row > 1) out += "\x1b[" + std::to_string(row) + ";1H";
        out += std::string(static_cast<std::size_t>(std::min(columns, kColumns)), ' ');
    }
    return out + kHome;
}

TEST(CellPainter, TheFirstPaintSendsEveryCellAndAnUnchangedGridNothing) {
    Rig rig(xterm256());
    ScreenGrid grid;
    EXPECT_EQ(rig.paint(grid), blankScreen(50, 80));
    EXPECT_EQ(rig.paint(grid), "");
}

TEST(CellPainter, AChangedCellIsAMoveItsPenAndItsGlyph) {
    Rig rig(xterm256());
    ScreenGrid grid;
    rig.paint(grid);
    // The grid takes column then row, both counted from 1, whereas the escape sequence puts the
    // row first: at(40, 25) becomes 25;40.
    grid.at(40, 25) = {'#', 0x1E};
    EXPECT_EQ(rig.paint(grid), "\x1b[25;40H" + kYellowOnBlue + "#" + kHome);
    grid.at(40, 25) = {'*', 0x1E};  // the same pen: the glyph alone
    // The pen is remembered from one paint to the next, even though the cursor went home in
    // between.
    EXPECT_EQ(rig.paint(grid), "\x1b[25;40H*" + kHome);
}

TEST(CellPainter, TheCursorGoesToTheConsolesCursorCellWhenTheTerminalHasIt) {
    Rig rig(xterm256(), true, 40, 80);
    ScreenGrid grid;
    rig.paint(grid);
    EXPECT_EQ(rig.paint(grid, 10, 5), "\x1b[5;10H");
    EXPECT_EQ(rig.paint(grid, 10, 5), "");
    EXPECT_EQ(rig.paint(grid, 10, 45), "") << "row 45 is beyond the terminal's 40";
}

struct PenCase {
    const char* what;
    Capabilities capabilities;
    TextAttribute attribute;
    std::string pen;  // sent after the blank screen's pen, before the glyph
};

// GoogleTest finds this by argument lookup and names a failing case by its description instead of
// dumping the struct's bytes.
void PrintTo(const PenCase& c, std::ostream* out) { *out << c.what; }

class Pens : public ::testing::TestWithParam<PenCase> {};

TEST_P(Pens, AnAttributeIsDrawnInTheTerminalsColours) {
    const PenCase& c = GetParam();
    Rig rig(c.capabilities);
    ScreenGrid grid;
    rig.paint(grid);
    grid.at(40, 25) = {'#', c.attribute};
    EXPECT_EQ(rig.paint(grid), "\x1b[25;40H" + c.pen + "#" + kHome);
}

Capabilities withoutBlink() {
    Capabilities c = xterm256();
    c.blink.clear();
    return c;
}

// VGA and ANSI number colours differently: foreground 14 is 8 + 6, and VGA 6 is ANSI 3, giving 93
// where bright codes exist, or bold with 33 where they don't. Background 1 is ANSI 4, hence 44.
// The descriptions hold spaces and punctuation, which test names may not, so names are made from
// the index.
INSTANTIATE_TEST_SUITE_P(
    ColourDepths, Pens,
    ::testing::Values(PenCase{"256: the nearest palette entries", xterm256(), 0x1E, kYellowOnBlue},
                      PenCase{"16: the ANSI colours in VGA order", colours88(), 0x1E, "\x1b[93m\x1b[44m"},
                      PenCase{"8: the bright half through bold", xterm8(), 0x1E, "\x1b[1m\x1b[33m\x1b[44m"},
                      PenCase{"none: bold and reverse video", vt100(), 0x1E, "\x1b[1m\x1b[7m"},
                      PenCase{"blink", xterm256(), 0x9E, "\x1b[5m" + kYellowOnBlue},
                      PenCase{"no blink where the terminal has none", withoutBlink(), 0x9E, kYellowOnBlue}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CellPainter, BoldBlinkAndReverseGoOffOnlyWithAResetAndTheColoursThenComeAgain) {
    Rig rig(xterm256());
    ScreenGrid grid;
    rig.paint(grid);
    // These neighbours differ only in the blink bit. Turning blink on needs no reset, but turning
    // it off does, and the reset also drops the colours, so the same yellow on blue has to be sent
    // twice. No move comes between them because the cells adjoin.
    grid.at(40, 25) = {'#', 0x9E};
    grid.at(41, 25) = {'#', 0x1E};
    EXPECT_EQ(rig.paint(grid), "\x1b[25;40H\x1b[5m" + kYellowOnBlue + "#" + kSgr0 + kYellowOnBlue + "#" + kHome);
}

Capabilities withoutReverse() {
    Capabilities c = vt100();
    c.reverse.clear();
    return c;
}

struct GlyphCase {
    const char* what;
    Capabilities capabilities;
    bool utf8;
    Cell cell;
    std::string sent;  // pen and text
    CellWidth width = oneCell;
};

void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.what; }

class Glyphs : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Glyphs, AGlyphIsSentAsTheLocaleCanShowIt) {
    const GlyphCase& c = GetParam();
    Rig rig(c.capabilities, c.utf8, 50, 80, c.width);
    ScreenGrid grid;
    // This leaves the pen of attribute 7 in force, so cases with that attribute expect no colour
    // codes before their text.
    rig.paint(grid);
    grid.at(40, 25) = c.cell;
    EXPECT_EQ(rig.paint(grid), "\x1b[25;40H" + c.sent + kHome);
}

// Cell codes are code page 437: 219 is U+2588, 2 is U+263B and 196 is U+2500. A space in reverse
// video fills its cell with the foreground colour, which is how the block survives without UTF-8.
// In the last case 0x11 has equal foreground and background, so its X would be invisible in colour
// and must not show up on a terminal without colours.
INSTANTIATE_TEST_SUITE_P(
    Locales, Glyphs,
    ::testing::Values(
        GlyphCase{"UTF-8: the block", xterm256(), true, {219, 7}, "\xe2\x96\x88"},
        GlyphCase{"UTF-8: the face", xterm256(), true, {2, 7}, "\xe2\x98\xbb"},
        GlyphCase{"UTF-8: a box piece", xterm256(), true, {196, 7}, "\xe2\x94\x80"},
        GlyphCase{"UTF-8, but drawn two cells wide: the stand-in", xterm256(), true, {2, 7}, "@",
                  [](char32_t c) { return c == U'\u263B' ? 2 : 1; }},
        GlyphCase{"no UTF-8: the block as a space in reverse video", xterm256(), false, {219, 7}, "\x1b[7m "},
        GlyphCase{"no UTF-8: the face", xterm256(), false, {2, 7}, "@"},
        GlyphCase{"no UTF-8: a box piece", xterm256(), false, {196, 7}, "-"},
        GlyphCase{"no UTF-8, no reverse video: the block's stand-in", withoutReverse(), false, {219, 7}, "#"},
        GlyphCase{"no colours: a glyph in its own background colour is a blank", vt100(), true, {'X', 0x11},
                  "\x1b[7m "}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CellPainter, AShortRunOfUnchangedCellsInThePenIsWrittenAgainInsteadOfAMove) {
    Rig rig(xterm256());
    ScreenGrid grid;
    // Painted before the cases run, so it lies unchanged between columns 10 and 12 of row 7.
    // Rewriting it would need a change of pen, so even a gap of one cell is jumped.
    grid.at(11, 7) = {' ', 0x1E};
    rig.paint(grid);
    const struct {
        int first, second, row;
        std::string sent;
    } cases[] = {
        {10, 13, 5, "\x1b[5;10H#  #"},       // two cells between: written again
        {20, 25, 5, "\x1b[5;20H#\x1b[5;25H#"},  // four: a move
        {10, 12, 7, "\x1b[7;10H#\x1b[7;12H#"},  // one in another pen: a move
    };
    for (const auto& c : cases) {
        // The grid carries over between cases, so each uses cells not yet set; a cell already
        // holding this glyph and pen would send nothing.
        grid.at(c.first, c.row) = {'#', 7};
        grid.at(c.second, c.row) = {'#', 7};
        EXPECT_EQ(rig.paint(grid), c.sent + kHome) << c.first << " and " << c.second;
    }
}

TEST(CellPainter, TheLastCellNeverScrollsTheScreen) {
    Capabilities noNewlineGlitch = xterm256();
    // Describes a terminal that doesn't hold back the wrap after the last column. There a
    // character in column 80 of row 50 would wrap at once and scroll the whole screen up a line.
    noNewlineGlitch.eatsNewline = false;
    {
        Rig rig(noNewlineGlitch);  // wrapping is turned off around it
        ScreenGrid grid;
        rig.paint(grid);
        grid.at(80, 50) = {'Z', 7};
        EXPECT_EQ(rig.paint(grid), "\x1b[50;80H\x1b[?7lZ\x1b[?7h" + kHome);
    }
    {
        Rig rig(vt52());  // it cannot be: the cell is left out
        ScreenGrid grid;
        rig.paint(grid);
        grid.at(80, 50) = {'Z', 7};
        EXPECT_EQ(rig.paint(grid), "");
    }
}

TEST(CellPainter, ACursorAddressThatIsNotAnsisIsExpandedFromTheType) {
    Rig rig(vt52());
    ScreenGrid grid;
    rig.paint(grid);
    grid.at(40, 25) = {'#', 7};
    // A VT52 address is ESC Y, then row and column counted from 0 with 32 added to each: row 25
    // gives 56, the character 8, and column 40 gives 71, the letter G. Home is this terminal's own
    // ESC H, not kHome.
    EXPECT_EQ(rig.paint(grid), std::string("\x1bY") + char(32 + 24) + char(32 + 39) + "#\x1bH");
}

TEST(CellPainter, AfterAResizeEveryCellTheTerminalHasRoomForGoesOutAgain) {
    Rig rig(xterm256());
    ScreenGrid grid;
    rig.paint(grid);
    rig.painter.resize(60, 100);
    // The terminal is now larger than the grid; blankScreen caps both sizes at the grid's own, so
    // the extra rows and columns get no cells.
    EXPECT_EQ(rig.paint(grid), blankScreen(60, 100));
    rig.painter.resize(40, 70);
    EXPECT_EQ(rig.paint(grid), blankScreen(40, 70));

    rig.painter.repaint(1, 1);  // the last grid, whole (after a resize to the same size)
    EXPECT_EQ(rig.sent(), blankScreen(40, 70));
}

TEST(CellPainter, AClearedScreenHasTheWholeGridSentAtTheNextPaint) {
    Rig rig(xterm256());
    ScreenGrid grid;
    rig.paint(grid);
    rig.painter.clearScreen();
    // Unlike the grid, this takes the row first and counts from 0, so 3, 10 is sent as 4;11.
    rig.painter.writeAt(3, 10, "text");
    EXPECT_EQ(rig.sent(), kSgr0 + kClear + "\x1b[4;11Htext");
    // The grid itself hasn't changed since the first paint; it is the clearing that makes every
    // cell due again, and the new paint also wipes the text written meanwhile.
    EXPECT_EQ(rig.paint(grid), blankScreen(50, 80));
}

}  // namespace
}  // namespace zarb::terminal
