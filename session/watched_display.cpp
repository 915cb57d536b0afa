#include "session/watched_display.h"

#include <cstring>

namespace zarb::recording {

WatchedDisplay::WatchedDisplay(Display& inner, uint8_t version) : DisplayWrapper(inner), version_(version) {
    if (!hashesByRows()) return;
    for (int row = 1; row <= kRows; ++row) rowSum_ += rowTerms_[row - 1] = rowTerm(grid_, row);
    hash_ = frameHashOfRowSum(rowSum_, column_, row_, mode_);
    hashed_ = true;
}

void WatchedDisplay::rowsWritten(const RowWrites& writes) {
    told_ = writes;
    toldForNext_ = true;
    DisplayWrapper::rowsWritten(writes);
}

void WatchedDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    keep(grid, cursorColumn, cursorRow, mode, toldForNext_ ? &told_ : nullptr);
    toldForNext_ = false;
    if (version_ >= 2) shown_ = addShownFrame(shown_, lastFrameHash());
    DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
}

uint32_t WatchedDisplay::lastFrameHash() const {
    if (!hashed_) {
        hash_ = frameHash(grid_, column_, row_, mode_, version_);
        hashed_ = true;
    }
    return hash_;
}

// A frame of the same Console's grid as the frame kept is looked at in the rows written since
// alone, any other frame whole: a frame like the last (a menu waiting, the pause after a
// step's tone) costs one comparison. The rows that changed are copied and change the sum by
// their terms.
void WatchedDisplay::keep(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode,
                          const RowWrites* told) {
    const bool sameConsole = told && keptWithWrites_ && told->console == kept_.console && &grid == keptFrom_;
    bool changed = cursorColumn != column_ || cursorRow != row_ || mode != mode_;
    if (sameConsole) {
        if (told->rows != kept_.rows)
            for (int row = 1; row <= kRows; ++row)
                if (told->rows[row - 1] != kept_.rows[row - 1]) changed |= keepRow(grid, row);
    } else if (std::memcmp(grid.cells().data(), grid_.cells().data(), sizeof(ScreenGrid)) != 0) {
        for (int row = 1; row <= kRows; ++row) changed |= keepRow(grid, row);
    }
    keptFrom_ = &grid;
    keptWithWrites_ = told != nullptr;
    if (told) kept_ = *told;
    if (!changed) return;
    column_ = cursorColumn;
    row_ = cursorRow;
    mode_ = mode;
    if (hashesByRows()) {
        hash_ = frameHashOfRowSum(rowSum_, column_, row_, mode_);
    } else {
        hashed_ = false;
    }
}

bool WatchedDisplay::keepRow(const ScreenGrid& grid, int row) {
    constexpr std::size_t kRowBytes = kColumns * sizeof(Cell);
    const Cell* from = &grid.at(1, row);
    Cell* to = &grid_.at(1, row);
    if (std::memcmp(from, to, kRowBytes) == 0) return false;
    std::memcpy(to, from, kRowBytes);
    if (hashesByRows()) {
        const uint64_t term = rowTerm(grid_, row);
        rowSum_ += term - rowTerms_[row - 1];
        rowTerms_[row - 1] = term;
    }
    return true;
}

}  // namespace zarb::recording
