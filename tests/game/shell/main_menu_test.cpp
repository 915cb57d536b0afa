// The main menu: its screen cell for cell, the cursor and its beep, Enter on each item, and
// the farewell of KONEC.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/picture.h"
#include "content/pictures.h"
#include "tests/game/shell/shell_fixture.h"

namespace zarb::testing {
namespace {

using headless::ScriptedKeyboard;
using Lines = std::vector<std::string>;

// Brings the program to its menu on headless devices, feeds it keys and compares screen, tones and
// clock with the expected ones. A run yields nullopt when the program is left waiting for a key,
// and 0 when KONEC ended it. The drawing tests give no keys and the cursor tests give theirs up
// front; the item tests answer each wait from a callback, so they need not know how many keys an
// item's screens take. Throughout, item n, counted from 0, stands in row 23 + 2n.
class MainMenuTest : public ShellTest {};

TEST_F(MainMenuTest, TitleAndVersionStandAboveTheApple) {
    EXPECT_EQ(runMenu(10, nullptr), std::nullopt);

    Lines expected;
    // Red blocks come back from picture as R. The 23 blanks, the 31 columns of the banner and 2
    // more blanks make the 56 characters of columns 1 to 56.
    for (std::string_view row : kTitleBanner) {
        std::string line(23, ' ');
        for (char c : row) line.push_back(c == '#' ? 'R' : ' ');
        expected.push_back(line + "  ");
    }
    expected.push_back(std::string(56, ' '));
    expected.push_back(std::string(49, ' ') + "v1.00  ");
    EXPECT_EQ(picture(console, 1, 56, 1, 7), expected);
    EXPECT_EQ(console.cellAttribute(50, 7), 0x04);
    EXPECT_EQ(console.cellAttribute(1, 1), 0x04);  // the leading blanks are written too
}

TEST_F(MainMenuTest, AppleHasItsStemAndBottomInBrown) {
    EXPECT_EQ(runMenu(10, nullptr), std::nullopt);

    // Character i of a line, from 0, is column 10 + i, so the first B of row 10 is column 37. The
    // blank row 9, like row 45 below, shows that nothing is drawn beyond the apple.
    EXPECT_EQ(picture(console, 10, 65, 9, 17), (Lines{
        "                                                        ",  // 9
        "                           BBBBBB                       ",  // 10
        "                           BBBBBB                       ",  // 11
        "                           BBBBB                        ",  // 12
        "                          BBBBB                         ",  // 13
        "      GGGGGGGGGGGGGGGGGGGBBBBBGGGGGGGGGGGGGGGGGGGG      ",  // 14
        "     GGGGGGGGGGGGGGGGGGGGGBBBGGGGGGGGGGGGGGGGGGGGGG     ",  // 15
        "    GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG    ",  // 16
        "   GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG   ",  // 17
    }));
    EXPECT_EQ(picture(console, 10, 65, 38, 45), (Lines{
        "  GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG  ",  // 38
        "   GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG   ",  // 39
        "   GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG   ",  // 40
        "    GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG    ",  // 41
        "     GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG     ",  // 42
        "      GGGGGGGGGGGGGGGGGGGGBBBGGGGGGGGGGGGGGGGGGGGG      ",  // 43
        "                         BBBBB                          ",  // 44
        "                                                        ",  // 45
    }));
    // Each apple row is one string from column 12, its blanks written in green.
    EXPECT_EQ(console.cellAttribute(12, 14), 0x02);
    // A string of 51 glyphs from column 12 ends in column 62, one of 52 in column 63. These end
    // cells are blanks, so only their colour tells how long the string was.
    EXPECT_EQ(console.cellAttribute(62, 14), 0x02);
    EXPECT_NE(console.cellAttribute(63, 14), 0x02);  // rows 14 to 16 are 51 glyphs long
    EXPECT_EQ(console.cellAttribute(63, 43), 0x02);  // the others 52
    EXPECT_NE(console.cellAttribute(64, 43), 0x02);
    EXPECT_EQ(console.cellAttribute(35, 10), 0x06);  // the stem's leading blanks are brown
}

TEST_F(MainMenuTest, ItemsStandLightGreenOnGreenWithTheCursorOnTheFirst) {
    EXPECT_EQ(runMenu(10, nullptr), std::nullopt);

    // The first character is column 28, which puts the cursor's @ in column 30 and the start of
    // the texts in column 34.
    EXPECT_EQ(picture(console, 28, 52, 22, 34), (Lines{
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 22
        "GG@GGGSTART 1 ZARBGGGGGGG",  // 23
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 24
        "GGGGGGSTART VICE ZARBUGGG",  // 25
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 26
        "GGGGGGVOLBA ZARBUGGGGGGGG",  // 27
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 28
        "GGGGGGINFORMACEGGGGGGGGGG",  // 29
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 30
        "GGGGGGNEJLEPSI ZARBIGGGGG",  // 31
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 32
        "GGGGGGKONECGGGGGGGGGGGGGG",  // 33
        "GGGGGGGGGGGGGGGGGGGGGGGGG",  // 34
    }));
    // 0x2A is light green, 10, on green, 2. The text fills columns 34 to 49, and its two spaces
    // must have the same background as the letters.
    for (int column = 34; column <= 49; ++column) EXPECT_EQ(console.cellAttribute(column, 25), 0x2A);
    EXPECT_EQ(console.cellAttribute(38, 33), 0x2A);
    EXPECT_EQ(console.cellAttribute(30, 23), 0x05);
    // The text cursor waits after KONEC, and the colours are back to black.
    EXPECT_EQ(console.cursorColumn(), 39);
    EXPECT_EQ(console.cursorRow(), 33);
    // The items were written on green. If that background stayed set, whatever is written next
    // would stand on green too.
    EXPECT_EQ(backgroundOf(console.currentAttribute()), kBlack);
}

// An arrow key counts as two values, a 0 and then its scan code, so it beeps twice; a letter beeps
// once.
struct CursorCase {
    const char* name;
    std::function<void(ScriptedKeyboard&)> keys;
    int row;    // where the cursor stands afterwards
    int beeps;  // one for every key value read
};

class CursorMoves : public MainMenuTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorMoves, OneBeepPerKeyValueAndWrapAround) {
    const CursorCase& c = GetParam();
    EXPECT_EQ(runMenu(10, c.keys), std::nullopt);

    EXPECT_EQ(cursorRow(), c.row);
    // The row kept in the game and the row where the cursor is drawn have to agree.
    EXPECT_EQ(game.menuRow, c.row);
    EXPECT_EQ(rig.tones.starts(), std::vector<int>(c.beeps, 150));
    // The cell the cursor left is part of the apple again.
    for (int row = 23; row <= 33; row += 2) {
        if (row != c.row) {
            EXPECT_EQ(console.cellAttribute(30, row), 0x02) << row;
        }
    }
}

// Up and down have the scan codes 72 and 80, which are also the letters H and P, so those capitals
// move the cursor with a single beep. Lower-case letters and the sideways codes 75 and 77 match
// neither. Five downs lead from row 23 to 23 + 5 * 2 = 33 with 10 beeps; one more step down would
// wrap to 23.
INSTANTIATE_TEST_SUITE_P(
    Keys, CursorMoves,
    ::testing::Values(
        CursorCase{"UpFromStart1WrapsToKonec", [](ScriptedKeyboard& k) { k.up(); }, 33, 2},
        CursorCase{"DownFromKonecWrapsToStart1", [](ScriptedKeyboard& k) { k.up().down(); }, 23, 4},
        CursorCase{"DownArrowMovesOneItem", [](ScriptedKeyboard& k) { k.down(); }, 25, 2},
        CursorCase{"FiveDownsReachKonec",
                   [](ScriptedKeyboard& k) { for (int i = 0; i < 5; ++i) k.down(); }, 33, 10},
        CursorCase{"CapitalPMovesDown", [](ScriptedKeyboard& k) { k.type("P"); }, 25, 1},
        CursorCase{"CapitalHMovesUp", [](ScriptedKeyboard& k) { k.type("H"); }, 33, 1},
        CursorCase{"LowerCaseLettersOnlyBeep", [](ScriptedKeyboard& k) { k.type("phx "); }, 23, 4},
        CursorCase{"SidewaysArrowsOnlyBeep", [](ScriptedKeyboard& k) { k.left().right(); }, 23, 4}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

TEST_F(MainMenuTest, BeepLastsThreeDelayUnits) {
    for (int16_t unit : {0, 10, 1000}) {
        SCOPED_TRACE(unit);
        // Each unit gets its own start of the program, with a clock and logs that hold nothing
        // from the pass before.
        headless::HeadlessRig fresh;
        FrameLog frames{fresh.clock};
        Console c{frames, fresh.keys, fresh.tones, fresh.clock, fresh.random, fresh.files};
        Game g{c};
        // This has to come before startUp, since the delay unit is taken from the file.
        writeFile("zarbset.dat", unitBytes(unit));
        bool first = true;
        // The first wait is the menu's. Emptying the logs there drops all that start-up recorded,
        // so only the beep for x is left. The second wait gets no key, which ends the run with
        // nullopt.
        fresh.keys.onWait([&] {
            if (!first) return;
            first = false;
            fresh.tones.clear();
            fresh.clock.clearSleeps();
            fresh.keys.type("x");
        });
        EXPECT_EQ(headless::runUntilEnd([&] { startUp(g); }), std::nullopt);

        // With unit 10 the tone starts at t and stops at t + 30; with unit 0 both entries have the
        // same tick.
        const uint64_t t = fresh.tones.entries().at(0).tick;
        EXPECT_EQ(fresh.tones.entries(), (std::vector<headless::ToneLog::Entry>{{t, 150}, {t + 3u * unit, 0}}));
        uint64_t slept = 0;
        // The sleeps are added up, so the check holds whether the pause is made in one sleep, in
        // several or, for unit 0, in none.
        for (uint32_t s : fresh.clock.sleeps()) slept += s;
        EXPECT_EQ(slept, 3u * unit);
    }
}

// Enter on an item. The subsystems draw their own screens and wait for their own keys; each
// time the program waits on a screen other than the menu, the test presses Enter, until the
// menu is back.
class MenuItemTest : public MainMenuTest {
protected:
    // The first and the last item, the colour of KONEC and a drawn cursor are all required, so
    // another screen that merely contains one of these words is not taken for the menu.
    bool menuShown() const {
        return testing::rowText(console.grid(), 33, 34, 38) == "KONEC" && console.cellAttribute(34, 33) == 0x2A &&
               testing::rowText(console.grid(), 23, 34, 45) == "START 1 ZARB" && cursorRow() > 0;
    }

    // Picks the item `downs` places below the first and plays through its screens. The first wait
    // on the menu saves the screen and chooses the item; a later one gets no key, so the run stops
    // there with the menu back on the screen.
    void enterOn(int downs) {
        // Unit 0 takes the length out of the scaled pauses. Both files must exist before the
        // program starts.
        writeFile("zarbset.dat", unitBytes(0));
        writeFile("zarbdata.dat", std::string(15 * 260, '\0'));
        int menuWaits = 0;
        // The counter lives on in the callback's own copy, hence mutable; the local variable stays
        // 0.
        rig.keys.onWait([this, downs, menuWaits]() mutable {
            if (menuShown()) {
                if (menuWaits++ == 0) {
                    firstMenu = console.grid();
                    for (int i = 0; i < downs; ++i) rig.keys.type("P");
                    rig.keys.enter();
                }
            } else if (enterPresses++ < 500) {
                // The limit keeps a screen that never leads back from looping forever: after 500
                // presses the wait gets no key, the run ends and the menuShown check fails.
                rig.keys.enter();
            }
        });
        EXPECT_EQ(run(), std::nullopt);
        EXPECT_TRUE(menuShown());
    }

    // Apart from the cursor, the screen is the menu as first drawn: nothing of the item's own
    // screens is left over.
    void expectCleanMenu() const {
        for (int row = 1; row <= kRows; ++row) {
            for (int column = 1; column <= kColumns; ++column) {
                // The cursor may have come back on another row than in the saved screen, so its
                // column is left out. Only glyphs are compared, not colours.
                if (column == 30 && row >= 23 && row <= 33) continue;
                ASSERT_EQ(console.cellGlyph(column, row), firstMenu.at(column, row).glyph)
                    << "(" << column << ", " << row << ")";
            }
        }
    }

    int enterPresses = 0;
};

TEST_F(MenuItemTest, WormSelectionReturnsToVolbaZarbu) {
    enterOn(2);
    EXPECT_GT(enterPresses, 0);
    // The cursor returns to the item that was chosen: 23 + 2 * 2 = 27.
    EXPECT_EQ(cursorRow(), 27);
    expectCleanMenu();
}

TEST_F(MenuItemTest, InformationReturnsToInformace) {
    enterOn(3);
    EXPECT_GT(enterPresses, 0);
    EXPECT_EQ(cursorRow(), 29);
    expectCleanMenu();
}

TEST_F(MenuItemTest, HighScoresReturnToNejlepsiZarbi) {
    enterOn(4);
    EXPECT_GT(enterPresses, 0);
    EXPECT_EQ(cursorRow(), 31);
    expectCleanMenu();
}

TEST_F(MenuItemTest, MatchReturnsToStartViceZarbu) {
    enterOn(1);
    EXPECT_GT(enterPresses, 0);
    EXPECT_EQ(cursorRow(), 25);
    expectCleanMenu();
}

TEST_F(MenuItemTest, CampaignReturnsToNejlepsiZarbi) {
    enterOn(0);
    EXPECT_GT(enterPresses, 0);  // the campaign's own screens waited for keys
    // Unlike the other items, the campaign does not return to its own row 23 but leaves the cursor
    // on item 4, in row 31.
    EXPECT_EQ(cursorRow(), 31);
    expectCleanMenu();
}

TEST_F(MainMenuTest, ScanCodeLeftByAScreenIsTheMenusNextKey) {
    // The information screen ends on the 0 of the down arrow; the menu reads the 80.
    EXPECT_EQ(runMenu(10, [](ScriptedKeyboard& k) { k.type("PPP").enter().down(); }), std::nullopt);
    // Three P lead from row 23 to 29, where Enter opens the information screen. The 80 left over
    // then moves the cursor to 31. The menu has read five values, P three times, Enter and 80, and
    // the 0 made no beep.
    EXPECT_EQ(cursorRow(), 31);
    EXPECT_EQ(rig.tones.starts(), std::vector<int>(5, 150));
}

TEST_F(MainMenuTest, KonecSaysGoodbyeAndEndsInTheShortMode) {
    EXPECT_EQ(runMenu(1000, [](ScriptedKeyboard& k) { k.up().enter(); }), 0);

    // The farewell is shown through its pause of 100 units.
    const FrameLog::Frame* farewell = nullptr;
    // The last match is kept, and the pointer stays valid because no frame is added after the run.
    for (const auto& f : film.frames) {
        if (rowText(f.grid, 25, 35, 46) == "To je vse...") farewell = &f;
    }
    ASSERT_NE(farewell, nullptr);
    EXPECT_EQ(farewell->mode, TextMode::Text80x50);
    EXPECT_EQ(farewell->grid.at(35, 25).attribute, 0x04);
    for (int row = 1; row <= kRows; ++row) {
        const std::string text = rowText(farewell->grid, row);
        if (row == 25) {
            EXPECT_EQ(text, std::string(34, ' ') + "To je vse..." + std::string(34, ' '));
        } else {
            EXPECT_EQ(text, std::string(80, ' ')) << row;
        }
    }
    // 100 * 1000 = 100000 does not fit in 16 bits, so this also checks that the pause is computed
    // in a wider type.
    EXPECT_EQ(rig.clock.sleeps().back(), 100000u);
    // The clock stands exactly one pause after the farewell appeared, so nothing else sleeps
    // before the end.
    EXPECT_EQ(rig.clock.now() - farewell->tick, 100000u);

    EXPECT_EQ(film.frames.back().mode, TextMode::Text80x25);
    EXPECT_EQ(console.currentAttribute(), 0x07);
    EXPECT_EQ(rig.tones.entries().back().hz, 0);  // nothing left sounding
}

}  // namespace
}  // namespace zarb::testing
