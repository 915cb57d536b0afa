#include "game/playfield.h"

#include "console/console.h"
#include "console/picture.h"

namespace zarb {

void drawBorder(Console& console) {
    console.setTextColour(kBrown);
    for (int i = 1; i <= kFieldSize; ++i) writeBlockAt(console, 1, i);
    for (int i = 1; i <= kFieldSize; ++i) writeBlockAt(console, i, 1);
    for (int i = 1; i <= kFieldSize; ++i) writeBlockAt(console, kFieldSize, i);
    for (int i = 1; i <= kFieldSize; ++i) writeBlockAt(console, i, kFieldSize);
}

void placeApples(Console& console, int count) {
    for (int apple = 0; apple < count; ++apple) {
        int row = console.randomBelow(48) + 2;
        int column = console.randomBelow(48) + 2;
        // Only the glyph tells a free cell; the search passes over the border cells of
        // column 50 and row 50 like any taken cell.
        while (console.cellGlyph(column, row) != kGlyphSpace) {
            if (++column > kFieldSize) {
                column = 2;
                if (++row > kFieldSize) row = 2;
            }
        }
        console.setCellGlyph(column, row, kGlyphApple);
        console.setCellAttribute(column, row, kAppleAttribute);
    }
}

}  // namespace zarb
