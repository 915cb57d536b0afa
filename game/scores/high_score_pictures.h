// The pictures of the high-score screen: the banner NEJLEPSI ZARBI and the trophy drawn on
// either side of the table. '#' is a full block, anything else a blank (console/picture.h).
#pragma once

#include <array>
#include <string_view>

namespace zarb {

// 8 rows of 79 columns, written from column 1 of rows 1 to 8.
constexpr std::array<std::string_view, 8> kHighScoreBanner = {
    "#   # #####   ### #     ##### ####   #### #####   #####  ###  ####  ####  #####",
    "##  # #         # #     #     #   # #       #         # #   # #   # #   #   #  ",
    "##  # #         # #     #     #   # #       #        #  #   # #   # #   #   #  ",
    "# # # ####      # #     ####  #   #  ###    #        #  #   # ####  ####    #  ",
    "# # # #         # #     #     ####      #   #       #   ##### # #   #   #   #  ",
    "#  ## #     #   # #     #     #         #   #      #    #   # #  #  #   #   #  ",
    "#  ## #     #   # #     #     #         #   #      #    #   # #   # #   #   #  ",
    "#   # #####  ###  ##### ##### #     ####  #####   ##### #   # #   # ####  #####",
};

// Rows 22 to 36, each 10 columns with its blanks, drawn at columns 7 and 62.
constexpr int kTrophyTopRow = 22;
constexpr std::array<std::string_view, 15> kTrophy = {
    "##########",
    "##########",
    " ######## ",
    " ######## ",
    " ######## ",
    " ######## ",
    "  ######  ",
    "  ######  ",
    "  ######  ",
    "   ####   ",
    "    ##    ",
    "    ##    ",
    "    ##    ",
    "    ##    ",
    "  ######  ",
};

static_assert([] {
    for (std::string_view row : kHighScoreBanner) if (row.size() != 79) return false;
    for (std::string_view row : kTrophy) if (row.size() != 10) return false;
    return true;
}(), "banner rows are 79 columns wide, trophy rows 10");

}  // namespace zarb
