// Block-letter pictures written as text: '#' stands for a full block (219), anything else for a
// blank. Pictures are drawn by writing each row as one string, blanks included; lines and
// frames of single blocks are drawn with writeBlockAt.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_grid.h"

namespace zarb {

// One full block at (column, row) in the current colours, written as text: the text cursor
// stands right of it afterwards.
inline void writeBlockAt(Console& console, int column, int row) {
    console.moveCursor(column, row);
    console.writeGlyph(kGlyphBlock);
}

// One picture row as the glyph string the console writes.
inline std::string blockRow(std::string_view row) {
    std::string glyphs(row.size(), static_cast<char>(kGlyphSpace));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '#') glyphs[i] = static_cast<char>(kGlyphBlock);
    }
    return glyphs;
}

}  // namespace zarb
