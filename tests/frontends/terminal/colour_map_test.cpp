// The VGA colours on terminals of 256, 16 and 8 colours, and the way back from the palette.
#include "frontends/terminal/colour_map.h"

#include <gtest/gtest.h>

namespace zarb::terminal {
namespace {

TEST(ColourMap, VgaColoursTakeTheNearestFixedEntryOf256) {
    // Black, the six dark colours at the cube's 175, brown with its half green, the greys from
    // the ramp, the bright colours at 95 and 255.
    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(nearestXterm256(c), expected[c]) << "VGA colour " << c;
    }
}

TEST(ColourMap, SixteenColourTerminalsGetTheAnsiColourInVgaOrder) {
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(ansiOf(c), expected[c]) << "VGA colour " << c;
        EXPECT_EQ(vgaOfAnsi(ansiOf(c)), c);
    }
}

TEST(ColourMap, ThePaletteEntryShownMapsBackToTheSameVgaColour) {
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(nearestVga(vgaRgb(c)), c);
        EXPECT_EQ(nearestVga(xtermRgb(nearestXterm256(c))), c) << "VGA colour " << c;
    }
}

TEST(ColourMap, PaletteEntries) {
    EXPECT_EQ(xtermRgb(16), (Rgb{0, 0, 0}));
    EXPECT_EQ(xtermRgb(19), (Rgb{0, 0, 175}));
    EXPECT_EQ(xtermRgb(130), (Rgb{175, 95, 0}));
    EXPECT_EQ(xtermRgb(231), (Rgb{255, 255, 255}));
    EXPECT_EQ(xtermRgb(232), (Rgb{8, 8, 8}));
    EXPECT_EQ(xtermRgb(255), (Rgb{238, 238, 238}));
}

TEST(ColourMap, EightColourTerminalsKeepABrightForegroundOnItsOwnColourReadable) {
    struct Case {
        int foreground, background;
        EightColours shown;
    };
    const Case cases[] = {
        {10, 2, {0, 2, true}},   // the menu's light green on green: black text on green
        {11, 3, {0, 6, true}},   // light cyan on cyan
        {15, 7, {0, 7, true}},   // white on light grey
        {8, 0, {7, 0, true}},    // dark grey on black: grey
        {9, 1, {7, 4, true}},    // light blue on blue
        {12, 4, {7, 1, true}},   // light red on red
        {10, 0, {2, 0, true}},   // bright on another colour: bold alone
        {15, 1, {7, 4, true}},
        {2, 2, {2, 2, false}},   // one dark colour twice is drawn as it is (a solid cell)
        {7, 0, {7, 0, false}},
        {6, 1, {3, 4, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eightColoursOf(c.foreground, c.background), c.shown) << c.foreground << " on " << c.background;
    }
}

}  // namespace
}  // namespace zarb::terminal
