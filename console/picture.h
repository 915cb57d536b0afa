// Block-letter pictures written as text: '#' stands for a full block (219), anything else for a
// blank. Pictures are drawn by writing each row as one string, blanks included.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen_grid.h"

namespace zarb {

// One picture row as the glyph string the console writes.
inline std::string blockRow(std::string_view row) {
    std::string glyphs(row.size(), static_cast<char>(kGlyphSpace));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '#') glyphs[i] = static_cast<char>(kGlyphBlock);
    }
    return glyphs;
}

// The word ZARB, 5 rows of 31 columns: the title of the game, its menu and the setup utility.
constexpr std::array<std::string_view, 5> kTitleBanner = {
    "####### ####### ######  ###### ",
    "   ##   ##   ## ##   ## ##   ##",
    "  ##    ####### ######  ###### ",
    " ##     ##   ## ##  ##  ##   ##",
    "####### ##   ## ##   ## ###### ",
};

}  // namespace zarb
