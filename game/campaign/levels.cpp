#include "game/campaign/levels.h"

#include <array>

#include "console/console.h"
#include "console/picture.h"
#include "game/playfield.h"

namespace zarb {

namespace {

// A straight piece of wall, both ends included: a column from row `from` to row `to`, or a row
// from column `from` to column `to`.
struct WallSegment {
    bool isColumn;
    int16_t line;
    int16_t from;
    int16_t to;
};

constexpr WallSegment column(int16_t c, int16_t fromRow, int16_t toRow) { return {true, c, fromRow, toRow}; }
constexpr WallSegment row(int16_t r, int16_t fromColumn, int16_t toColumn) { return {false, r, fromColumn, toColumn}; }

struct LevelLayout {
    int16_t appleCount;
    int segmentCount;
    std::array<WallSegment, 16> segments;
};

// Index 0 is level 1. Row 2 holds no wall anywhere: the worm's first steps to the right from
// (2, 2) are always free.
constexpr std::array<LevelLayout, kLastLevel> kLevels = {{
    /* 1 */ {10, 0, {}},
    /* 2: a cross meeting at (26, 25) */
    {30, 2, {column(26, 11, 40), row(25, 11, 40)}},
    /* 3: an H */
    {30, 3, {column(11, 11, 40), column(39, 11, 40), row(26, 11, 39)}},
    /* 4: four pillars */
    {30, 4, {column(11, 11, 40), column(21, 11, 40), column(31, 11, 40), column(41, 11, 40)}},
    /* 5: a bar with four legs, open at the bottom */
    {30, 5, {column(4, 4, 47), column(14, 4, 47), column(37, 4, 47), column(47, 4, 47), row(4, 4, 47)}},
    /* 6 */ {200, 0, {}},
    /* 7: sixteen shelves */
    {35, 16, {row(10, 10, 40), row(12, 10, 40), row(14, 10, 40), row(16, 10, 40),
              row(18, 10, 40), row(20, 10, 40), row(22, 10, 40), row(24, 10, 40),
              row(26, 10, 40), row(28, 10, 40), row(30, 10, 40), row(32, 10, 40),
              row(34, 10, 40), row(36, 10, 40), row(38, 10, 40), row(40, 10, 40)}},
    /* 8: two long walls and a bar between them */
    {40, 3, {column(3, 3, 48), column(48, 3, 48), row(26, 11, 39)}},
    /* 9: a box whose only opening is the cell (38, 11) */
    {50, 4, {column(11, 11, 40), column(39, 11, 40), row(11, 11, 37), row(40, 11, 38)}},
    /* 10 */ {500, 0, {}},
}};

const LevelLayout* layoutOf(int16_t level) {
    if (level < 1 || level > kLastLevel) return nullptr;
    return &kLevels[static_cast<std::size_t>(level - 1)];
}

}  // namespace

int16_t appleCountOf(int16_t level) {
    const LevelLayout* layout = layoutOf(level);
    return layout ? layout->appleCount : 0;
}

void drawLevelWalls(Console& console, int16_t level) {
    const LevelLayout* layout = layoutOf(level);
    if (!layout) return;
    for (int s = 0; s < layout->segmentCount; ++s) {
        const WallSegment& segment = layout->segments[static_cast<std::size_t>(s)];
        for (int i = segment.from; i <= segment.to; ++i) {
            console.setTextColour(kBrown);
            if (segment.isColumn)
                writeBlockAt(console, segment.line, i);
            else
                writeBlockAt(console, i, segment.line);
        }
    }
}

}  // namespace zarb
