#include "session/watched_display.h"

#include <cstring>

namespace zarb::recording {

WatchedDisplay::WatchedDisplay(Display& inner, uint8_t version) : DisplayWrapper(inner), version_(version) {
    if (version_ < 2) return;
    for (int row = 1; row <= kRows; ++row) rowSum_ += rowTerms_[row - 1] = rowTerm(grid_, row);
    hash_ = frameHashOfRowSum(rowSum_, column_, row_, mode_);
    hashed_ = true;
}

void WatchedDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    keep(grid, cursorColumn, cursorRow, mode);
    if (version_ >= 2) shown_ = addShownFrame(shown_, hash_);
    DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
}

uint32_t WatchedDisplay::lastFrameHash() const {
    if (!hashed_) {
        hash_ = frameHash(grid_, column_, row_, mode_, version_);
        hashed_ = true;
    }
    return hash_;
}

// A frame like the last (a menu waiting, the pause after a step's tone) costs one comparison;
// one that changed is copied, and its rows that changed change the sum by their terms.
void WatchedDisplay::keep(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    constexpr std::size_t kRowBytes = kColumns * sizeof(Cell);
    const bool placeKept = cursorColumn == column_ && cursorRow == row_ && mode == mode_;
    if (placeKept && std::memcmp(grid.cells().data(), grid_.cells().data(), sizeof(ScreenGrid)) == 0) return;
    for (int row = 1; row <= kRows; ++row) {
        const Cell* from = &grid.at(1, row);
        Cell* to = &grid_.at(1, row);
        if (std::memcmp(from, to, kRowBytes) == 0) continue;
        std::memcpy(to, from, kRowBytes);
        if (version_ < 2) continue;
        const uint64_t term = rowTerm(grid_, row);
        rowSum_ += term - rowTerms_[row - 1];
        rowTerms_[row - 1] = term;
    }
    column_ = cursorColumn;
    row_ = cursorRow;
    mode_ = mode;
    if (version_ >= 2) {
        hash_ = frameHashOfRowSum(rowSum_, column_, row_, mode_);
    } else {
        hashed_ = false;
    }
}

}  // namespace zarb::recording
