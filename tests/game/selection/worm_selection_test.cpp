// The worm selection screen as the player meets it: what it draws, which keys each phase takes,
// and what it leaves in playerName1 and wormColour1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/selection/worm_selection.h"
#include "game/game.h"

namespace zarb {
namespace {

using headless::HeadlessRig;

// Drives the worm selection screen with queued keys and then reads the character grid, the
// attributes and the Game fields. The screen has three phases, player count, name and colour, and
// each takes keys until Enter; choosing more players ends it after the first. A test stops in a
// phase by queueing no more keys, so run() returning false often means the expected place was
// reached. Columns and rows count from 1, and the fixture's rig and game are made anew for each
// test.
constexpr char kBlock = static_cast<char>(kGlyphBlock);

class WormSelection : public ::testing::Test {
protected:
    void SetUp() override {
        game.delayUnit = 10;
        rig.console.clearScreen();  // as the main menu leaves it
    }

    // Runs the screen on the keys queued so far; true when it returned, false when it was
    // left waiting for a key.
    bool run() {
        // Set only after runWormSelection has come back. If the keys run out, runUntilEnd ends the
        // call before the assignment is reached, so the flag stays false.
        bool returned = false;
        headless::runUntilEnd([&] {
            runWormSelection(game);
            returned = true;
        });
        return returned;
    }

    // A region as text: '#' for a full block, ' ' for a blank, '?' for anything else.
    std::vector<std::string> picture(int column, int row, int width, int height) const {
        std::vector<std::string> rows;
        for (int r = row; r < row + height; ++r) {
            std::string text;
            for (int c = column; c < column + width; ++c) {
                uint8_t g = rig.console.cellGlyph(c, r);
                text += g == kGlyphBlock ? '#' : g == kGlyphSpace ? ' ' : '?';
            }
            rows.push_back(text);
        }
        return rows;
    }

    bool allAttributes(int column, int row, int width, TextAttribute attribute) const {
        for (int c = column; c < column + width; ++c) {
            if (rig.console.cellAttribute(c, row) != attribute) return false;
        }
        return true;
    }

    // The red grid cursor with its top-left corner at (x, y), or its black erased copy.
    bool cursorAt(int x, int y, TextAttribute attribute) const {
        auto is = [&](int c, int r, uint8_t glyph) {
            return rig.console.cellGlyph(c, r) == glyph && rig.console.cellAttribute(c, r) == attribute;
        };
        // The cursor is 15 columns by 3 rows with its inside left unchecked, since the worm sample
        // lies there. At (18, 38) it covers columns 18 to 32 and rows 38 to 40, with 13 line
        // glyphs between the corners above and below.
        bool ok = is(x, y, 218) && is(x + 14, y, 191) && is(x, y + 1, 179) && is(x + 14, y + 1, 179) &&
                  is(x, y + 2, 192) && is(x + 14, y + 2, 217);
        for (int c = x + 1; c <= x + 13; ++c) ok = ok && is(c, y, 196) && is(c, y + 2, 196);
        return ok;
    }

    // Counts cursors over the whole screen by their top-left corner. Erased copies keep their
    // glyphs but turn black, so they do not count, and a result above 1 means an old place was not
    // erased.
    int redCursorCorners() const {
        int count = 0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                if (rig.console.cellGlyph(c, r) == 218 && rig.console.cellAttribute(c, r) == kRed) ++count;
            }
        }
        return count;
    }

    bool backgroundAllBlack() const {
        for (const Cell& cell : rig.console.grid().cells()) {
            if (backgroundOf(cell.attribute) != kBlack) return false;
        }
        return true;
    }

    // rig must be declared before game: members are built in this order, and game is given rig's
    // console.
    HeadlessRig rig;
    Game game{rig.console};
};

// Both arrows are in the form picture() returns, 10 columns by 5 rows. They stand in columns 35 to
// 44, between the box for one player at column 13 and the one for more players at column 55, and
// point at the chosen box.
const std::vector<std::string> kArrowLeftPicture = {
    "  #       ",
    " #########",
    "##########",
    " #########",
    "  #       ",
};
const std::vector<std::string> kArrowRightPicture = {
    "       #  ",
    "######### ",
    "##########",
    "######### ",
    "       #  ",
};

// No key is queued, so the screen stops in its first phase and shows what the player sees on
// arrival.
TEST_F(WormSelection, FirstHalfShowsBannerBarBoxesAndTheArrowToOnePlayer) {
    EXPECT_FALSE(run());

    // The banner: magenta blocks only inside columns 13 to 68 of rows 1 to 5; row 6 untouched.
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(rig.rowText(row, 1, 12), std::string(12, ' '));
        const std::string band = picture(13, row, 56, 1)[0];
        EXPECT_EQ(band.find('?'), std::string::npos);
        EXPECT_NE(band.find('#'), std::string::npos);
        // The attribute is checked from column 1, so the blanks to the left of the banner carry
        // its colour too, while the blocks themselves begin at column 13.
        EXPECT_TRUE(allAttributes(1, row, 68, kMagenta));
        EXPECT_EQ(rig.rowText(row, 69, 80), std::string(12, ' '));
    }
    EXPECT_EQ(rig.rowText(6), std::string(80, ' '));

    EXPECT_EQ(rig.rowText(7, 1, 68), std::string(12, ' ') + std::string(56, kBlock));
    EXPECT_TRUE(allAttributes(13, 7, 56, kRed));

    // The third string is a mere placeholder. That row of each box holds its label, so the loop
    // leaves out index 2 and rowText checks row 15 instead.
    const std::vector<std::string> frame = {"##############", "#            #", "#", "#            #",
                                            "##############"};
    for (int column : {13, 55}) {
        for (int i : {0, 1, 3, 4}) EXPECT_EQ(picture(column, 13 + i, 14, 1)[0], frame[i]) << column;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(allAttributes(column, 13 + i, 14, kYellow)) << column;
    }
    EXPECT_EQ(rig.rowText(15, 13, 26), kBlock + std::string("   1 HRAC   ") + kBlock);
    EXPECT_EQ(rig.rowText(15, 55, 68), kBlock + std::string(" VICE HRACU ") + kBlock);

    EXPECT_EQ(picture(35, 13, 10, 5), kArrowLeftPicture);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(allAttributes(35, 13 + i, 10, kGreen));
}

struct CountCase {
    const char* name;
    std::vector<KeyEvent> keys;  // before the Enter that ends the phase
    int playerMode;
};

class PlayerCount : public WormSelection, public ::testing::WithParamInterface<CountCase> {};

// The final Enter ends the count phase with whatever is chosen by then. With one player no more
// keys are left, so run() stops at the name prompt and returns false; with more players it returns
// true and the prompt's place stays blank.
TEST_P(PlayerCount, KeysChooseTheCountAndMoveTheArrow) {
    for (const KeyEvent& k : GetParam().keys) {
        // Arrows arrive as extended keys and letters as ordinary ones. The difference matters,
        // because the screen also takes a capital M or K as a move but ignores the small letters.
        if (k.extended) rig.keys.extended(k.code); else rig.keys.key(k.code);
    }
    rig.keys.enter();
    const bool returned = run();

    const bool onePlayer = GetParam().playerMode == 1;
    EXPECT_EQ(picture(35, 13, 10, 5), onePlayer ? kArrowLeftPicture : kArrowRightPicture);
    // One player goes on to the name prompt; more players end the screen at once.
    EXPECT_EQ(returned, !onePlayer);
    EXPECT_EQ(rig.rowText(27, 30, 43), onePlayer ? "JMENO HRACE : " : std::string(14, ' '));
}

// A second right arrow stays on more players, so the choice stops at its ends and does not wrap.
// The function at the end names each case, and googletest needs those names to be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlayerCount,
    ::testing::Values(
        CountCase{"EnterAtOnceKeepsOnePlayer", {}, 1},
        CountCase{"RightArrow", {{kKeyRight, true}}, 2},
        CountCase{"RightThenLeft", {{kKeyRight, true}, {kKeyLeft, true}}, 1},
        CountCase{"RightTwice", {{kKeyRight, true}, {kKeyRight, true}}, 2},
        CountCase{"CapitalM", {{'M', false}}, 2},
        CountCase{"CapitalMThenK", {{'M', false}, {'K', false}}, 1},
        CountCase{"LowerCaseAndEscDoNothing", {{'m', false}, {kKeyEsc, false}, {'k', false}}, 1},
        CountCase{"EscAfterRightKeepsMorePlayers", {{kKeyRight, true}, {kKeyEsc, false}}, 2},
        CountCase{"OtherArrowsDoNothing", {{kKeyUp, true}, {kKeyDown, true}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The name and colour are set to values other than the usual ones, so a reset to defaults would
// show. The x at column 75 of row 30 would vanish if the screen were cleared, and a blank row 35
// shows that the colour phase was not drawn.
TEST_F(WormSelection, MorePlayersChangesNothing) {
    game.playerName1 = "ALENA";
    game.wormColour1 = kCyan;
    rig.console.moveCursor(75, 30);
    rig.console.writeText("x");  // something the screen must not clear
    rig.console.moveCursor(1, 1);
    rig.keys.right().enter().type("ZZ").enter();

    ASSERT_TRUE(run());
    EXPECT_EQ(game.playerName1, "ALENA");
    EXPECT_EQ(game.wormColour1, kCyan);
    EXPECT_EQ(game.playerName2, "HRAC 2");
    EXPECT_EQ(game.wormColour2, kBlue);
    EXPECT_EQ(rig.keys.pending(), 3u);  // the keys after the count are not read
    EXPECT_EQ(rig.console.cellGlyph(75, 30), 'x');
    EXPECT_EQ(rig.rowText(35), std::string(80, ' '));
    EXPECT_TRUE(backgroundAllBlack());
}

// The prompt is 14 characters from column 30, so the name starts at 44, PETR fills 44 to 47 and
// the cursor waits at 48.
TEST_F(WormSelection, NamePromptEchoesInBrownFromColumn44) {
    rig.keys.enter().type("PETR");
    EXPECT_FALSE(run());
    EXPECT_EQ(rig.rowText(27, 30, 48), "JMENO HRACE : PETR ");
    EXPECT_TRUE(allAttributes(30, 27, 18, kBrown));
    EXPECT_EQ(rig.console.cursorColumn(), 48);
    EXPECT_EQ(rig.console.cursorRow(), 27);
}

struct NameCase {
    const char* name;
    std::vector<uint8_t> typed;  // ordinary key values before Enter
    std::string stored;
    std::string echoed;  // row 27 from column 44, 20 columns
};

class NameEntry : public WormSelection, public ::testing::WithParamInterface<NameCase> {};

// The first Enter takes one player and the second ends the name. Keys go in as raw values so that
// backspace, Esc and bytes above 127 can be sent. Row 35 proves that the colour phase has begun.
TEST_P(NameEntry, StoresTheLineAsTyped) {
    game.playerName1 = "HRAC 1";
    rig.keys.enter();
    for (uint8_t k : GetParam().typed) rig.keys.key(k);
    rig.keys.enter();

    EXPECT_FALSE(run());  // now waiting on the colour grid
    EXPECT_EQ(game.playerName1, GetParam().stored);
    std::string echoed = GetParam().echoed;
    // Padding to 20 columns makes the comparison cover the blanks after the name, so a character
    // deleted from the line but left on the screen would fail.
    echoed.resize(20, ' ');
    EXPECT_EQ(rig.rowText(27, 44, 63), echoed);
    EXPECT_EQ(rig.rowText(35, 34, 47), "VYBER SI ZARBA");
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
// Joins key lists so that control values can stand between pieces of text. The left operand is a
// copy, so neither list passed in is changed.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NameEntry,
    ::testing::Values(
        NameCase{"EmptyLineGivesEmptyName", {}, "", ""},
        NameCase{"PlainName", bytes("Vojta 2"), "Vojta 2", "Vojta 2"},
        NameCase{"BackspaceDeletesTheLastCharacter", bytes("PETX") + std::vector<uint8_t>{8} + bytes("R"),
                 "PETR", "PETR"},
        NameCase{"BackspaceOnAnEmptyLineStaysPut", std::vector<uint8_t>{8, 8} + bytes("EVA"), "EVA", "EVA"},
        NameCase{"EscClearsTheLineSoFar", bytes("XYZ") + std::vector<uint8_t>{kKeyEsc} + bytes("EVA"),
                 "EVA", "EVA"},
        NameCase{"OtherControlsAreIgnored", bytes("A") + std::vector<uint8_t>{26, 9} + bytes("B"), "AB", "AB"},
        // The terminal keyboard delivers code page 437: 160 is a with acute.
        NameCase{"CodePage437LetterKeptAsItsByte", bytes("Al") + std::vector<uint8_t>{160} + bytes("na"),
                 "Al\xA0na", "Al\xA0na"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WormSelection, ArrowsInTheNameAreIgnored) {
    rig.keys.enter().type("A").up().left().type("B").enter();
    EXPECT_FALSE(run());
    EXPECT_EQ(game.playerName1, "AB");
}

// 130 characters are typed and the last four are dropped from both the name and the echo. The
// three pieces checked below add up: 37 + 80 + 9 = 126.
TEST_F(WormSelection, NameTakesAt126CharactersAndEchoesNoMore) {
    std::string typed;
    for (int i = 0; i < 130; ++i) typed += static_cast<char>('A' + i % 26);
    rig.keys.enter().type(typed).enter();

    EXPECT_FALSE(run());
    EXPECT_EQ(game.playerName1, typed.substr(0, 126));
    // The echo wraps: columns 44 to 80 of row 27, all of row 28, columns 1 to 9 of row 29.
    EXPECT_EQ(rig.rowText(27, 44, 80), typed.substr(0, 37));
    EXPECT_EQ(rig.rowText(28), typed.substr(37, 80));
    EXPECT_EQ(rig.rowText(29, 1, 9), typed.substr(117, 9));
    EXPECT_EQ(rig.rowText(29, 10, 80), std::string(71, ' '));
}

TEST_F(WormSelection, ColourGridShowsFrameWormsAndCursorOnTheTopLeftCell) {
    game.wormColour1 = kWhite;
    rig.keys.enter().type("EVA").enter();
    EXPECT_FALSE(run());

    EXPECT_TRUE(allAttributes(34, 35, 14, kGreen));
    struct Piece {
        int column, row;
        uint8_t glyph;
    };
    // The frame's vertical lines stand at columns 17, 33, 49 and 65 and its horizontal ones at
    // rows 37, 41, 45 and 49. That leaves nine cells of 15 by 3, exactly the size of the cursor.
    const Piece pieces[] = {
        {17, 37, 201}, {18, 37, 205}, {32, 37, 205}, {33, 37, 203}, {49, 37, 203}, {65, 37, 187},
        {17, 38, 186}, {33, 38, 186}, {49, 38, 186}, {65, 38, 186}, {33, 40, 186},
        {17, 41, 204}, {25, 41, 205}, {33, 41, 206}, {49, 41, 206}, {65, 41, 185},
        {17, 45, 204}, {33, 45, 206}, {65, 45, 185}, {17, 48, 186}, {65, 48, 186},
        {17, 49, 200}, {40, 49, 205}, {33, 49, 202}, {49, 49, 202}, {65, 49, 188},
    };
    for (const Piece& p : pieces) {
        EXPECT_EQ(rig.console.cellGlyph(p.column, p.row), p.glyph) << p.column << "," << p.row;
        EXPECT_EQ(rig.console.cellAttribute(p.column, p.row), kGreen) << p.column << "," << p.row;
    }
    for (int row = 37; row <= 49; ++row) EXPECT_TRUE(allAttributes(17, row, 1, kGreen)) << row;
    EXPECT_EQ(rig.console.cellGlyph(66, 38), kGlyphSpace);

    struct Sample {
        int column, row, colour;
    };
    // Samples are 16 columns and 4 rows apart, each on the middle row of its cell. The first has
    // its face at column 20, blocks from 21 to 30 and a blank at 31, so the cursor's sides at 18
    // and 32 do not touch it.
    const Sample samples[] = {
        {20, 39, kYellow}, {36, 39, kLightRed},  {52, 39, kLightMagenta},
        {20, 43, kCyan},   {36, 43, kBlue},      {52, 43, kLightBlue},
        {20, 47, kLightGreen}, {36, 47, kLightCyan}, {52, 47, kWhite},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(::testing::Message() << s.column << "," << s.row);
        EXPECT_EQ(rig.console.cellGlyph(s.column, s.row), kGlyphFace);
        EXPECT_EQ(rig.console.cellAttribute(s.column, s.row), kMagenta);
        EXPECT_EQ(rig.rowText(s.row, s.column + 1, s.column + 10), std::string(10, kBlock));
        EXPECT_TRUE(allAttributes(s.column + 1, s.row, 10, static_cast<TextAttribute>(s.colour)));
        EXPECT_EQ(rig.console.cellGlyph(s.column + 11, s.row), kGlyphSpace);
    }

    // The cursor starts on yellow whatever the colour was.
    EXPECT_TRUE(cursorAt(18, 38, kRed));
    EXPECT_EQ(redCursorCorners(), 1);
}

// x and y are the cursor's top-left corner: 18, 34 or 50 across and 38, 42 or 46 down. A new case
// needs all three values to agree, since place and colour are checked separately.
struct GridCase {
    const char* name;
    std::vector<KeyEvent> keys;  // before the Enter that takes the colour
    int x, y;
    int colour;
};

class ColourGrid : public WormSelection, public ::testing::WithParamInterface<GridCase> {};

// The grid is left by Enter alone, so run() must return. Starting from a colour outside the grid
// means that a choice which is never stored cannot pass by chance.
TEST_P(ColourGrid, CursorMovesWithinTheGridAndEnterTakesItsColour) {
    game.wormColour1 = kDarkGrey;  // a colour the grid does not offer
    // The first Enter takes one player, the second an empty name.
    rig.keys.enter().enter();
    for (const KeyEvent& k : GetParam().keys) {
        if (k.extended) rig.keys.extended(k.code); else rig.keys.key(k.code);
    }
    rig.keys.enter();

    ASSERT_TRUE(run());
    EXPECT_EQ(game.wormColour1, GetParam().colour);
    // The cursor stays drawn where Enter found it; every earlier place was erased in black.
    EXPECT_TRUE(cursorAt(GetParam().x, GetParam().y, kRed));
    EXPECT_EQ(redCursorCorners(), 1);
}

constexpr KeyEvent R{kKeyRight, true}, L{kKeyLeft, true}, U{kKeyUp, true}, D{kKeyDown, true};

// The cursor stops at the edges and does not wrap. The capitals case goes right, down, down, up,
// left: from (18, 38) to (34, 38), (34, 42), (34, 46), (34, 42) and at last (18, 42), which is
// cyan.
INSTANTIATE_TEST_SUITE_P(
    Keys, ColourGrid,
    ::testing::Values(
        GridCase{"EnterAtOnceGivesYellow", {}, 18, 38, kYellow},
        GridCase{"RightOnce", {R}, 34, 38, kLightRed},
        GridCase{"RightTwice", {R, R}, 50, 38, kLightMagenta},
        GridCase{"RightThreeTimesStopsAtTheRightColumn", {R, R, R}, 50, 38, kLightMagenta},
        GridCase{"LeftAndUpAtTheTopLeftStay", {L, U, L}, 18, 38, kYellow},
        GridCase{"DownThreeTimesStopsAtTheBottomRow", {D, D, D}, 18, 46, kLightGreen},
        GridCase{"Centre", {R, D}, 34, 42, kBlue},
        GridCase{"MiddleRight", {D, R, R}, 50, 42, kLightBlue},
        GridCase{"MiddleLeft", {R, D, L}, 18, 42, kCyan},
        GridCase{"BottomMiddle", {D, D, R}, 34, 46, kLightCyan},
        GridCase{"BottomRightCornerHolds", {R, R, R, D, D, D}, 50, 46, kWhite},
        GridCase{"BackUpFromTheBottom", {D, D, U}, 18, 42, kCyan},
        GridCase{"CapitalsSteerLikeArrows", {{'M', false}, {'P', false}, {'P', false}, {'H', false}, {'K', false}},
                 18, 42, kCyan},
        GridCase{"EscAndLowerCaseDoNothing", {{kKeyEsc, false}, {'m', false}, {'p', false}}, 18, 38, kYellow}),
    [](const auto& info) { return std::string(info.param.name); });

// One run passes through all three phases. Right and left cancel out, so it stays with one player;
// then right and down lead to (34, 42), the blue cell. No pending keys at the end means that each
// one was read.
TEST_F(WormSelection, WholeScreenNeverClearsNorChangesTheBackground) {
    rig.console.moveCursor(75, 30);
    rig.console.writeText("x");
    rig.console.moveCursor(1, 1);
    rig.keys.right().left().enter().type("EVA").enter().right().down().enter();

    ASSERT_TRUE(run());
    EXPECT_EQ(game.playerName1, "EVA");
    EXPECT_EQ(game.wormColour1, kBlue);
    EXPECT_EQ(rig.console.cellGlyph(75, 30), 'x');
    EXPECT_TRUE(backgroundAllBlack());
    EXPECT_EQ(rig.keys.pending(), 0u);
}

}  // namespace
}  // namespace zarb
