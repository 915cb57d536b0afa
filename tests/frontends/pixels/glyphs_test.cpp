// The glyph table looks like the PC's 8 x 8 font where the game depends on it: the block fills
// its cell so walls are seamless, the box pieces join, the face and the heart are the game's.
#include <gtest/gtest.h>

#include <string>

#include "frontends/pixels/glyphs.h"

namespace zarb::pixels {
namespace {

std::string pictureOf(uint8_t code) {
    std::string out;
    for (uint8_t bits : kGlyphs[code]) {
        for (int x = 0; x < 8; ++x) out += (bits & (0x80 >> x)) ? '#' : '.';
        out += '\n';
    }
    return out;
}

uint8_t leftEdge(uint8_t code) {  // the leftmost pixel column, top row in bit 7
    uint8_t edge = 0;
    for (int y = 0; y < 8; ++y) edge |= (kGlyphs[code][y] & 0x80) ? (0x80 >> y) : 0;
    return edge;
}
uint8_t rightEdge(uint8_t code) {
    uint8_t edge = 0;
    for (int y = 0; y < 8; ++y) edge |= (kGlyphs[code][y] & 0x01) ? (0x80 >> y) : 0;
    return edge;
}

TEST(Glyphs, BlockFillsTheWholeCellAndBlanksAreEmpty) {
    EXPECT_EQ(kGlyphs[219], (GlyphBitmap{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (uint8_t blank : {0, 32, 255}) EXPECT_EQ(kGlyphs[blank], GlyphBitmap{}) << int(blank);
    // The half blocks split the cell exactly.
    EXPECT_EQ(kGlyphs[220], (GlyphBitmap{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(kGlyphs[223], (GlyphBitmap{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(Glyphs, FilledFaceHeartAndApple) {
    EXPECT_EQ(pictureOf(2),
              ".######.\n"
              "########\n"
              "##.##.##\n"
              "########\n"
              "##....##\n"
              "###..###\n"
              "########\n"
              ".######.\n");
    EXPECT_EQ(pictureOf(3),
              ".##.##..\n"
              "#######.\n"
              "#######.\n"
              "#######.\n"
              ".#####..\n"
              "..###...\n"
              "...#....\n"
              "........\n");
    EXPECT_EQ(pictureOf('O'),
              "..###...\n"
              ".##.##..\n"
              "##...##.\n"
              "##...##.\n"
              "##...##.\n"
              ".##.##..\n"
              "..###...\n"
              "........\n");
}

// Every box piece of 179-218 that reaches an edge of its cell meets its neighbour there: its
// arm leaves the cell at the rows (or columns) where the straight lines 196/205 (179/186) do.
TEST(Glyphs, BoxPiecesMeetTheirNeighbours) {
    const uint8_t singleRow = leftEdge(196), doubleRow = leftEdge(205);
    const uint8_t singleColumn = kGlyphs[179][0], doubleColumn = kGlyphs[186][0];
    ASSERT_NE(singleRow, 0);
    ASSERT_NE(doubleRow, 0);
    EXPECT_EQ(rightEdge(196), singleRow);
    EXPECT_EQ(kGlyphs[179][7], singleColumn);
    for (int code = 179; code <= 218; ++code) {
        const uint8_t c = static_cast<uint8_t>(code);
        for (uint8_t edge : {leftEdge(c), rightEdge(c)})
            EXPECT_TRUE(edge == 0 || edge == singleRow || edge == doubleRow) << "code " << code << "\n"
                                                                             << pictureOf(c);
        for (uint8_t edge : {kGlyphs[c][0], kGlyphs[c][7]})
            EXPECT_TRUE(edge == 0 || edge == singleColumn || edge == doubleColumn) << "code " << code << "\n"
                                                                                   << pictureOf(c);
    }
    // The corners of the selection boxes each reach out exactly two ways.
    EXPECT_EQ(rightEdge(218), singleRow);
    EXPECT_EQ(kGlyphs[218][7], singleColumn);
    EXPECT_EQ(leftEdge(217), singleRow);
    EXPECT_EQ(kGlyphs[217][0], singleColumn);
    EXPECT_EQ(leftEdge(218) | kGlyphs[218][0] | rightEdge(217) | kGlyphs[217][7], 0);
}

}  // namespace
}  // namespace zarb::pixels
