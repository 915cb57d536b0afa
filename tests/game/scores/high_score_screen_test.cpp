// The high-score screen: banner, entry lines in their columns and colours, trophies, and the
// one key that leaves it.
#include <gtest/gtest.h>

#include "game/scores/high_scores.h"
#include "score_files.h"

namespace zarb::testing {
namespace {

using headless::runUntilEnd;

// Writes a table of fifteen entries to the score file, lets showHighScores draw it and checks the
// screen by rows, columns and attributes. Cases about the picture use ShownScreen, which stops at
// the wait for a key while the screen is still up. Cases about leaving queue keys first and look
// at what remains on the console and in the key queue. The last case shortens the file to see how
// far the drawing gets.
const std::string kThirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
// Names start in column 32, so the 49 x's fill the row up to column 80 and the last 11 characters
// fall into columns 1 to 11 of the next row.
const std::string kSixty = std::string(49, 'x') + "0123456789A";

// One entry for each case of the line layout.
std::vector<ScoreEntry> layoutTable() {
    // Each entry is name, score and level, in the order of the places. Place k is drawn in row 2k
    // + 14, from row 16 for the first to row 44 for the fifteenth.
    return {
        {"ALENA", 32767, 11},     {"ABCDEFGHIJKLM", 9999, 10}, {"", 5000, 9},
        {kThirty, 1234, 5},       {"EMA", 1000, 5},            {"F06", 900, 4},
        {"F07", 800, 4},          {"F08", 700, 4},             {"F09", 600, 3},
        {"DESATY", 500, 3},       {"F11", 400, 3},             {kSixty, 300, 3},
        {"NULA", 0, 1},           {"ZAPOR", -3, 1},            {"MINUS", -5, 1},
    };
}

// Draws the screen from `entries` and leaves it waiting for its key.
struct ShownScreen : ScoreRig {
    explicit ShownScreen(const std::vector<ScoreEntry>& entries) {
        // The file must be written before the screen is run, which reads its entries from it. With
        // no key queued, the run ends at the wait and leaves the drawing to be inspected.
        writeScoreFile(entries);
        EXPECT_EQ(runUntilEnd([&] { showHighScores(game); }), std::nullopt);
    }
    const Console& console() const { return rig.console; }
};

TEST(HighScoreScreen, EntryLinesStandInTheirColumns) {
    ShownScreen s(layoutTable());
    //                          column 25 ... 28  32           45  47  52   56
    const struct {
        const char* what;
        // Both ends are included, so `text` must be to - from + 1 characters long.
        int row, from, to;
        std::string text;
    } cases[] = {
        {"place 1, level 11, score 32767", 16, 25, 60, "  1.   ALENA        L 11   32767    "},
        {"a name of 13 characters ends before L", 18, 25, 56, "  2.   ABCDEFGHIJKLML 10    9999"},
        {"an empty name leaves 32-44 blank", 20, 25, 56, "  3.   " + std::string(13, ' ') + "L  9    5000"},
        {"a long name runs on under the level part", 22, 25, 61, "  4.   ABCDEFGHIJKLML  5    1234Z0123"},
        {"places from 10 have one blank before them", 34, 25, 56, " 10.   DESATY       L  3     500"},
        {"past column 80 a name goes on in the next row", 38, 25, 80,
         " 12.   " + std::string(13, 'x') + "L  3     300" + std::string(24, 'x')},
        {"... from its column 1", 39, 1, 12, "0123456789A "},
        {"a score of 0 ends in column 56", 40, 45, 57, "L  1   " "    0" " "},
        {"a negative score starts in column 56", 44, 45, 58, "L  1   " "    " "-5 "},
    };
    // The name is written first, then the level and score over columns 45 to 56, blanks included.
    // Of the 30-character name this hides N to Y; 'Z' shows again in column 57. A negative score
    // starts in column 56, so the 5 of "-5" stands in column 57.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.rig.rowText(c.row, c.from, c.to), c.text);
    }
}

TEST(HighScoreScreen, EachPlaceHasItsColour) {
    ShownScreen s(layoutTable());
    for (int k = 1; k <= 15; ++k) {
        SCOPED_TRACE(k);
        int foreground = k == 1 ? kYellow : k == 2 ? kWhite : k == 3 ? kBrown : kLightBlue;
        TextAttribute expected = static_cast<TextAttribute>(kLightGrey << 4 | foreground);
        // The four columns are the blank before the place, its dot, the 'L' and the last digit of
        // the score: one colour holds across the whole line.
        for (int column : {25, 28, 45, 56}) EXPECT_EQ(s.console().cellAttribute(column, 2 * k + 14), expected);
    }
    // Every other row between the entries keeps the light grey of the cleared screen.
    EXPECT_EQ(backgroundOf(s.console().cellAttribute(30, 17)), kLightGrey);
    EXPECT_EQ(s.rig.rowText(17, 20, 60), std::string(41, ' '));
}

TEST(HighScoreScreen, BannerAndBarInRedOnLightGrey) {
    ShownScreen s(layoutTable());
    constexpr TextAttribute kRedOnGrey = kLightGrey << 4 | kRed;
    for (int row = 1; row <= 8; ++row) {
        SCOPED_TRACE(row);
        int blocks = 0;
        for (int column = 1; column <= 79; ++column) {
            uint8_t glyph = s.console().cellGlyph(column, row);
            ASSERT_TRUE(glyph == kGlyphBlock || glyph == kGlyphSpace);
            blocks += glyph == kGlyphBlock;
            EXPECT_EQ(s.console().cellAttribute(column, row), kRedOnGrey);
        }
        // The loop above accepts a row of blanks, so the count makes sure that each of the eight
        // rows carries part of the banner.
        EXPECT_GT(blocks, 0);
        // The banner stops at column 79, while the bar in row 10 takes all 80 columns.
        EXPECT_EQ(s.console().cellGlyph(80, row), kGlyphSpace);
    }
    EXPECT_EQ(s.rig.rowText(9), std::string(80, ' '));
    EXPECT_EQ(s.rig.rowText(10), std::string(80, static_cast<char>(kGlyphBlock)));
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(s.console().cellAttribute(column, 10), kRedOnGrey);
}

TEST(HighScoreScreen, TrophiesWithZarbAcrossTheirBowls) {
    ShownScreen s(layoutTable());
    // Rows 22 to 36 of each trophy; '#' a yellow block, ' ' a yellow blank, letters on green.
    const char* const trophy[] = {
        "##########", "##########", " ######## ", " ##ZARB## ", " ######## ", " ######## ",
        "  ######  ", "  ######  ", "  ######  ", "   ####   ", "    ##    ", "    ##    ",
        "    ##    ", "    ##    ", "  ######  ",
    };
    // The trophies take columns 7 to 16 and 62 to 71. The longest name beside them, in row 22,
    // ends in column 61, and the one that fills its row stands in row 38, below their last row.
    for (int left : {7, 62}) {
        for (int i = 0; i < 15; ++i) {
            int row = 22 + i;
            for (int j = 0; j < 10; ++j) {
                SCOPED_TRACE(::testing::Message() << "column " << left + j << ", row " << row);
                char want = trophy[i][j];
                uint8_t glyph = want == '#' ? uint8_t{kGlyphBlock} : static_cast<uint8_t>(want);
                EXPECT_EQ(s.console().cellGlyph(left + j, row), glyph);
                // The letters stand in row 25, in the fourth to seventh column of each trophy;
                // they alone are light magenta on green.
                bool letter = want != '#' && want != ' ';
                EXPECT_EQ(s.console().cellAttribute(left + j, row),
                          letter ? TextAttribute(kGreen << 4 | kLightMagenta) : TextAttribute(kLightGrey << 4 | kYellow));
            }
        }
    }
}

TEST(HighScoreScreen, OneKeyValueLeavesItAndTheArrowsScanCodeStaysForTheNextReader) {
    ScoreRig s;
    writeScoreFile(layoutTable());
    s.rig.keys.up();
    EXPECT_EQ(runUntilEnd([&] { showHighScores(s.game); }), std::nullopt);
    // The arrow gives two values and the screen takes the first, so the scan code is what the next
    // readKey returns.
    EXPECT_EQ(s.rig.console.readKey(), kKeyUp);

    // A second rig, so that nothing left over from the arrow can be counted among the keys here.
    ScoreRig plain;
    writeScoreFile(layoutTable());
    plain.rig.keys.key('a').key('b');
    runUntilEnd([&] { showHighScores(plain.game); });
    EXPECT_EQ(plain.rig.keys.pending(), 1u);
    EXPECT_EQ(plain.rig.console.readKey(), 'b');
}

TEST(HighScoreScreen, LeavesABlackClearedScreenInLightMagenta) {
    ScoreRig s;
    writeScoreFile(layoutTable());
    s.rig.keys.enter();
    runUntilEnd([&] { showHighScores(s.game); });
    // Black adds no background bits, so the foreground colour is the whole attribute.
    constexpr TextAttribute kMagentaOnBlack = kLightMagenta;
    EXPECT_EQ(s.rig.console.currentAttribute(), kMagentaOnBlack);
    for (const Cell& cell : s.rig.console.grid().cells()) ASSERT_EQ(cell, (Cell{kGlyphSpace, kMagentaOnBlack}));
    EXPECT_EQ(s.rig.console.cursorColumn(), 1);
    EXPECT_EQ(s.rig.console.cursorRow(), 1);
}

TEST(HighScoreScreen, AShortFileStopsWithTheLinesBeforeTheMissingRecordShown) {
    ScoreRig s;
    std::vector<ScoreEntry> fourteen = layoutTable();
    fourteen.pop_back();
    writeScoreFile(fourteen);
    // With Enter waiting, a screen that got past the fourteen records would leave and clear
    // itself, and the rows below would be blank.
    s.rig.keys.enter();
    // The run stops with 100 in place of std::nullopt. Lines are drawn as their records are read,
    // so place 14 is on the screen in row 42 while row 44 is still empty.
    EXPECT_EQ(runUntilEnd([&] { showHighScores(s.game); }), 100);
    EXPECT_EQ(s.rig.rowText(10), std::string(80, static_cast<char>(kGlyphBlock)));
    EXPECT_EQ(s.rig.rowText(42, 25, 36), " 14.   ZAPOR");
    EXPECT_EQ(s.rig.rowText(44, 25, 36), std::string(12, ' '));
}

}  // namespace
}  // namespace zarb::testing
