// The game's own pictures as data: the title banner ZARB and the main menu's apple, in the
// block-letter form of console/picture.h ('#' a full block, anything else a blank). The
// screens draw them; the window's icon and the desktop's icons are made from the apple.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace zarb {

// The word ZARB, 5 rows of 31 columns: the title of the game, its menu and the setup utility.
inline constexpr std::array<std::string_view, 5> kTitleBanner = {
    "####### ####### ######  ###### ",
    "   ##   ##   ## ##   ## ##   ##",
    "  ##    ####### ######  ###### ",
    " ##     ##   ## ##  ##  ##   ##",
    "####### ##   ## ##   ## ###### ",
};

// The apple, green, rows 14 to 43, each row written from column 12 with its blanks.
inline constexpr int kAppleTopRow = 14;
inline constexpr int kAppleColumn = 12;
inline constexpr std::array<std::string_view, 30> kApple = {
    "    ###################     ####################   ",  // 14
    "   #####################   ######################  ",  // 15
    "  ################################################ ",  // 16
    " ################################################## ",  // 17
    " ################################################## ",  // 18
    "####################################################",  // 19
    "####################################################",  // 20
    "####################################################",  // 21
    "####################################################",  // 22
    "####################################################",  // 23
    "####################################################",  // 24
    "####################################################",  // 25
    "####################################################",  // 26
    "####################################################",  // 27
    "####################################################",  // 28
    "####################################################",  // 29
    "####################################################",  // 30
    "####################################################",  // 31
    "####################################################",  // 32
    "####################################################",  // 33
    "####################################################",  // 34
    "####################################################",  // 35
    "####################################################",  // 36
    "####################################################",  // 37
    "####################################################",  // 38
    " ################################################## ",  // 39
    " ################################################## ",  // 40
    "  ################################################  ",  // 41
    "   ##############################################   ",  // 42
    "    ####################   #####################    ",  // 43
};

// A piece of a picture written at its own place, blanks included.
struct PicturePiece {
    int row;
    int column;
    std::string_view blocks;
};

// The brown stem on top and the bottom of the apple, written over the green apple.
inline constexpr std::array<PicturePiece, 8> kAppleStemAndBottom = {{
    {10, 35, "  ######"},
    {11, 35, "  ######"},
    {12, 35, "  #####"},
    {13, 35, " #####"},
    {14, 35, "#####"},
    {15, 36, "###"},
    {43, 36, "###"},
    {44, 35, "#####"},
}};

// A picture as colours cell by cell, row after row; -1 where it is transparent.
struct ColourPicture {
    int width = 0;
    int height = 0;
    std::vector<int> colours;
    int at(int x, int y) const { return colours[static_cast<std::size_t>(y) * width + x]; }
};

// The apple as the menu shows it, stem and bottom over the green, cut to the cells it covers:
// the menu's words stand on the apple's green, so they leave no hole.
ColourPicture applePicture();

}  // namespace zarb
