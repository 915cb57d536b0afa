// The playfield lives in the screen grid itself: these are the bytes of its kinds of cells, and
// the two drawing operations the single-player game and the two-player match share.
#pragma once

#include <cstdint>
#include <limits>

#include "console/screen_grid.h"

namespace zarb {

class Console;

// Attributes of the playfield's cells; the rules compare glyph and whole attribute byte.
constexpr TextAttribute kAppleAttribute = 2;  // green "O"
constexpr TextAttribute kWallAttribute = 6;   // brown block
constexpr TextAttribute kHeadAttribute = 5;   // magenta face
constexpr TextAttribute kLeftAttribute = 0;   // a block the tail has left: black on black, free

// A worm's direction of travel. Player two of the match holds the "2" headings; the order of
// the values is the order in which the match moves its two worms. The game's own names for
// them, in Czech: PRAVO, LEVO, NAHORU, DOLU, and player two's PRAVOa, LEVOa, NAHORUa, DOLUa.
enum class Heading : uint8_t { Right, Right2, Left, Left2, Up, Up2, Down, Down2 };

// The neighbour a heading leads to, one column or one row on.
struct Step {
    int column;
    int row;
};
constexpr Step stepOf(Heading heading) {
    switch (heading) {
        case Heading::Right:
        case Heading::Right2: return {+1, 0};
        case Heading::Left:
        case Heading::Left2: return {-1, 0};
        case Heading::Up:
        case Heading::Up2: return {0, -1};
        case Heading::Down:
        case Heading::Down2: return {0, +1};
    }
    return {0, 0};
}

// One remembered head position of a worm's trail, row first as the game has always kept it.
struct TrailSlot {
    int16_t row = 2;
    int16_t column = 2;
    bool operator==(const TrailSlot&) const = default;
};

// Slots of every trail: far above the longest worm (501 cells on level 10).
constexpr int kTrailSlots = 2500;

// Scores, lengths and time counts stop at the ends of their 16-bit range instead of wrapping
// round: a long game must not turn its time charge into a gift of points.
constexpr int16_t saturated(long value) {
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(value);
}

// The playfield is columns 1..50 of rows 1..50; its free interior is 2..49 by 2..49.
constexpr int kFieldSize = 50;
constexpr int kInteriorFirst = 2;
constexpr int kInteriorLast = kFieldSize - 1;

// Brown blocks in column 1, row 1, column 50 and row 50, each from 1 to 50, in that order.
void drawBorder(Console& console);

// Puts `count` apples on free cells (glyph 32). Each apple draws its row and then its column
// in 2..49 and searches from there to the right, row by row, wrapping to (2, 2) after row 50.
void placeApples(Console& console, int count);

}  // namespace zarb
