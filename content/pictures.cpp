#include "content/pictures.h"

#include <algorithm>

#include "console/screen_grid.h"

namespace zarb {

ColourPicture applePicture() {
    // The screen the menu draws on, then the pieces in the menu's order: a blank of a piece
    // clears the cell, as the menu writes it in black.
    std::vector<int> screen(static_cast<std::size_t>(kColumns) * kRows, -1);
    auto put = [&](int column, int row, std::string_view blocks, int colour) {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            screen[static_cast<std::size_t>(row - 1) * kColumns + column - 1 + static_cast<int>(i)] =
                blocks[i] == '#' ? colour : -1;
    };
    for (std::size_t i = 0; i < kApple.size(); ++i)
        put(kAppleColumn, kAppleTopRow + static_cast<int>(i), kApple[i], kGreen);
    for (const PicturePiece& piece : kAppleStemAndBottom) put(piece.column, piece.row, piece.blocks, kBrown);

    int left = kColumns, right = 0, top = kRows, bottom = 0;
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column)
            if (screen[static_cast<std::size_t>(row - 1) * kColumns + column - 1] >= 0) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
    ColourPicture apple;
    apple.width = right - left + 1;
    apple.height = bottom - top + 1;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            apple.colours.push_back(screen[static_cast<std::size_t>(row - 1) * kColumns + column - 1]);
    return apple;
}

}  // namespace zarb
