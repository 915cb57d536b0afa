/*
 * Paints the selection screen in two halves and turns single key presses into game settings.
 * runWormSelection draws the upper half and lets choosePlayerMode loop until Enter; only a result
 * of 1 leads on to the typed name and to the colour grid, from which chooseColour returns one
 * entry. The banner and the bar under it follow the text cursor, so the caller has to leave it at
 * the top left, while the boxes, arrows, grid and grid cursor stand at fixed coordinates that must
 * agree with each other. The drawing helpers keep no state; the results go straight into the Game
 * object.
 */
#include "game/selection/worm_selection.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/picture.h"
#include "game/game.h"

namespace zarb {
namespace {

// "VOLBA ZARBU": the band of columns 13 to 68 of rows 1 to 5.
constexpr std::array<std::string_view, 5> kSelectionBanner = {
    "  #   #  ##  #    ###   ##    ####  ##  ###  ###  #  #  ",
    "  #   # #  # #    #  # #  #     ## #  # #  # #  # #  #  ",
    "  #   # #  # #    ###  ####    ##  #### ###  ###  #  #  ",
    "   # #  #  # #    #  # #  #   ##   #  # # #  #  # #  #  ",
    "    #    ##  #### ###  #  #   #### #  # #  # ###   ##   ",
};

// The arrow between the two boxes, columns 35 to 44 of rows 13 to 17.
constexpr std::array<std::string_view, 5> kArrowLeft = {
    "  #       ",
    " #########",
    "##########",
    " #########",
    "  #       ",
};
// Has the same ten columns as kArrowLeft, blanks included, so that either picture drawn over the
// other replaces it completely.
constexpr std::array<std::string_view, 5> kArrowRight = {
    "       #  ",
    "######### ",
    "##########",
    "######### ",
    "       #  ",
};

// The colours of the grid, [row][column] from the top left; a cell's cursor corner is
// (18 + 16 * column, 38 + 4 * row) and its sample worm starts two columns right, one row down.
constexpr int16_t kGridColours[3][3] = {
    {kYellow, kLightRed, kLightMagenta},
    {kCyan, kBlue, kLightBlue},
    {kLightGreen, kLightCyan, kWhite},
};
// A step is one cell's interior plus one frame line: 15 columns + 1 across, 3 rows + 1 down. The
// cursor corners are therefore columns 18, 34, 50 and rows 38, 42, 46.
constexpr int kGridLeft = 18, kGridTop = 38, kGridStepX = 16, kGridStepY = 4;

// The cast keeps the glyph's byte value even where char is signed, which matters for glyphs above
// 127 such as the full block.
std::string repeated(uint8_t glyph, std::size_t count) {
    return std::string(count, static_cast<char>(glyph));
}

// One frame row: the left piece, three runs of fifteen, the two inner joints, the right piece.
std::string frameRow(uint8_t left, uint8_t fill, uint8_t joint, uint8_t right) {
    // The row comes to 4 + 3 * 15 = 49 characters. Written from column 17 it puts its upright
    // pieces in columns 17, 33, 49 and 65, just outside the cells that start at 18, 34 and 50.
    std::string run = repeated(fill, 15);
    std::string row;
    row += static_cast<char>(left);
    row += run;
    row += static_cast<char>(joint);
    row += run;
    row += static_cast<char>(joint);
    row += run;
    row += static_cast<char>(right);
    return row;
}

void drawPicture(Console& console, int column, int topRow,
                 const std::array<std::string_view, 5>& picture) {
    for (int i = 0; i < 5; ++i) {
        console.moveCursor(column, topRow + i);
        console.writeText(blockRow(picture[i]));
    }
}

// The label must be exactly 12 characters, padded with blanks, because the edges are 14 wide and
// the middle row adds one block on each side. A box at column 13 thus covers columns 13 to 26,
// rows 13 to 17.
void drawBox(Console& console, int column, std::string_view label) {
    const std::string block = blockRow("#");
    const std::string edge = repeated(kGlyphBlock, 14);
    const std::string side = block + std::string(12, ' ') + block;
    const std::string middle = block + std::string(label) + block;
    const std::string rows[5] = {edge, side, middle, side, edge};
    for (int i = 0; i < 5; ++i) {
        console.moveCursor(column, 13 + i);
        console.writeText(rows[i]);
    }
}

void drawFirstHalf(Console& console) {
    console.setTextColour(kMagenta);
    for (std::string_view row : kSelectionBanner) {
        console.writeText(std::string(12, ' ') + blockRow(row));
        console.newLine();
    }
    console.newLine();

    console.setTextColour(kRed);
    // 12 blanks and 56 blocks make the bar span columns 13 to 68, the same as the banner above and
    // as the outer edges of the two boxes below.
    console.writeText(std::string(12, ' ') + repeated(kGlyphBlock, 56));
    console.newLine();

    console.setTextColour(kYellow);
    drawBox(console, 13, "   1 HRAC   ");
    drawBox(console, 55, " VICE HRACU ");

    console.setTextColour(kGreen);
    drawPicture(console, 35, 13, kArrowLeft);
}

// 1 for "1 HRAC", 2 for "VICE HRACU". Only the values themselves count, so the capitals K and
// M steer like the arrows and the 0 before an arrow's scan code matches nothing.
int choosePlayerMode(Console& console) {
    // Must match the arrow drawFirstHalf has already drawn, which points at the left box: Enter
    // pressed at once returns 1.
    int playerMode = 1;
    for (;;) {
        const uint8_t key = console.readKey();
        if (key == kKeyLeft) {
            console.setTextColour(kGreen);
            drawPicture(console, 35, 13, kArrowLeft);
            playerMode = 1;
        } else if (key == kKeyRight) {
            console.setTextColour(kGreen);
            drawPicture(console, 35, 13, kArrowRight);
            playerMode = 2;
        } else if (key == kKeyEnter) {
            return playerMode;
        }
    }
}

void drawColourGrid(Console& console) {
    console.setTextColour(kGreen);
    console.moveCursor(34, 35);
    console.writeText("VYBER SI ZARBA");

    const std::string top = frameRow(kGlyphDoubleDownRight, kGlyphDoubleHorizontal,
                                     kGlyphDoubleTeeDown, kGlyphDoubleDownLeft);
    const std::string inside = frameRow(kGlyphDoubleVertical, kGlyphSpace,
                                        kGlyphDoubleVertical, kGlyphDoubleVertical);
    const std::string between = frameRow(kGlyphDoubleTeeRight, kGlyphDoubleHorizontal,
                                         kGlyphDoubleCross, kGlyphDoubleTeeLeft);
    const std::string bottom = frameRow(kGlyphDoubleUpRight, kGlyphDoubleHorizontal,
                                        kGlyphDoubleTeeUp, kGlyphDoubleUpLeft);
    // The frame takes 13 rows: lines at 37, 41, 45 and 49, with three interior rows after each of
    // the first three. These line rows have to stay in step with kGridTop and kGridStepY.
    for (int row = 37; row <= 49; ++row) {
        const std::string* line = &inside;
        if (row == 37) line = &top;
        else if (row == 41 || row == 45) line = &between;
        else if (row == 49) line = &bottom;
        console.moveCursor(17, row);
        console.writeText(*line);
    }

    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The sample is a face and ten blocks, 11 columns: 20 to 30 in the first cell. It
            // stays clear of the cursor's sides in columns 18 and 32, so moving the cursor never
            // damages it.
            console.moveCursor(kGridLeft + 2 + kGridStepX * c, kGridTop + 1 + kGridStepY * r);
            console.setTextColour(kMagenta);
            console.writeGlyph(kGlyphFace);
            console.setTextColour(kGridColours[r][c]);
            console.writeText(repeated(kGlyphBlock, 10));
        }
    }
}

// The cursor around a cell's interior; drawn in black it erases itself.
void drawGridCursor(Console& console, int gridCursorX, int gridCursorY, int colour) {
    // 13 lines and two corners give 15 columns, the full width of a cell's interior, so the cursor
    // touches no frame glyph.
    const std::string bar = repeated(kGlyphLineHorizontal, 13);
    console.setTextColour(colour);
    console.moveCursor(gridCursorX, gridCursorY);
    console.writeGlyph(kGlyphLineDownRight);
    console.writeText(bar);
    console.writeGlyph(kGlyphLineDownLeft);
    // The two sides are placed one by one, since a whole row written across would wipe out the
    // sample worm between them.
    console.moveCursor(gridCursorX, gridCursorY + 1);
    console.writeGlyph(kGlyphLineVertical);
    console.moveCursor(gridCursorX + 14, gridCursorY + 1);
    console.writeGlyph(kGlyphLineVertical);
    console.moveCursor(gridCursorX, gridCursorY + 2);
    console.writeGlyph(kGlyphLineUpRight);
    console.writeText(bar);
    console.writeGlyph(kGlyphLineUpLeft);
}

// The cursor starts on the top-left cell whatever the colour was and stops at the edges;
// only Enter takes a colour.
int16_t chooseColour(Console& console) {
    int gridCursorX = kGridLeft;
    int gridCursorY = kGridTop;
    for (;;) {
        // Redrawn on each pass, so a key branch only has to erase the old position and move. At an
        // edge the cursor is erased and comes back in the same place.
        drawGridCursor(console, gridCursorX, gridCursorY, kRed);
        const uint8_t key = console.readKey();
        switch (key) {
        case kKeyRight:
            drawGridCursor(console, gridCursorX, gridCursorY, kBlack);
            gridCursorX += kGridStepX;
            // The limits are tested for equality, which works because the position moves in whole
            // steps from kGridLeft: 50 + 16 = 66 is the only value past the right edge. Changing
            // the grid's origin or step means changing these numbers in all four branches.
            if (gridCursorX == 66) gridCursorX = 50;
            break;
        case kKeyLeft:
            drawGridCursor(console, gridCursorX, gridCursorY, kBlack);
            gridCursorX -= kGridStepX;
            if (gridCursorX == 2) gridCursorX = 18;
            break;
        case kKeyDown:
            drawGridCursor(console, gridCursorX, gridCursorY, kBlack);
            gridCursorY += kGridStepY;
            if (gridCursorY == 50) gridCursorY = 46;
            break;
        case kKeyUp:
            drawGridCursor(console, gridCursorX, gridCursorY, kBlack);
            gridCursorY -= kGridStepY;
            if (gridCursorY == 34) gridCursorY = 38;
            break;
        case kKeyEnter:
            // Dividing the offset by the step gives the indices: a cursor at (34, 46) yields row
            // (46 - 38) / 4 = 2 and column (34 - 18) / 16 = 1, kLightCyan. The clamps above keep
            // both within 0..2.
            return kGridColours[(gridCursorY - kGridTop) / kGridStepY][(gridCursorX - kGridLeft) / kGridStepX];
        default:
            break;
        }
    }
}

}  // namespace

void runWormSelection(Game& game) {
    Console& console = game.console;
    drawFirstHalf(console);

    // "VICE HRACU" only ends the screen: player two's name and colour cannot be changed.
    if (choosePlayerMode(console) != 1) return;

    console.setTextColour(kBrown);
    console.moveCursor(30, 27);
    console.writeText("JMENO HRACE : ");
    // 255 is also the number of name bytes a high-score record has room for.
    game.playerName1 = console.readLine(255);

    drawColourGrid(console);
    game.wormColour1 = chooseColour(console);
}

}  // namespace zarb
