// The screen as last given to the display, kept so that its check value can be taken at a
// step, and every frame given since the last check as one value: what the recorder writes
// down and the playback compares.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "console/device_wrappers.h"
#include "session/recording.h"

namespace zarb::recording {

class WatchedDisplay final : public DisplayWrapper {
public:
    explicit WatchedDisplay(Display& inner) : DisplayWrapper(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        // A frame like the last (a menu waiting, a pause between steps) hashes as it did, and
        // one that changed is hashed again only from its first changed row on (a step of the
        // worm changes a few cells): the hash before each row is kept.
        const Cell* now = grid.cells().data();
        const Cell* before = grid_.cells().data();
        int first = 0;
        while (first < kRows && std::memcmp(now + first * kColumns, before + first * kColumns, sizeof(Cell) * kColumns) == 0)
            ++first;
        if (first < kRows || cursorColumn != column_ || cursorRow != row_ || mode != mode_) {
            if (first < kRows) {
                grid_ = grid;
                for (int row = first; row < kRows; ++row)
                    beforeRow_[row + 1] = hashCells(beforeRow_[row], now + row * kColumns, kColumns);
            }
            column_ = cursorColumn;
            row_ = cursorRow;
            mode_ = mode;
            hash_ = finishFrameHash(beforeRow_[kRows], column_, row_, mode_);
        }
        shown_ = addShownFrame(shown_, hash_);
        DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
    }
    FrameCheck check() const { return checkFrame(grid_, column_, row_, mode_); }
    uint32_t lastFrameHash() const { return hash_; }
    // The frames shown since the last check was taken.
    uint32_t shown() const { return shown_; }
    void checkTaken() { shown_ = kNoFramesShown; }

private:
    ScreenGrid grid_;
    int column_ = 1;
    int row_ = 1;
    TextMode mode_ = TextMode::Text80x25;
    // The hash's state before each row of grid_, and after its last.
    std::array<uint32_t, kRows + 1> beforeRow_ = [this] {
        std::array<uint32_t, kRows + 1> states{};
        states[0] = kFrameHashStart;
        for (int row = 0; row < kRows; ++row)
            states[row + 1] = hashCells(states[row], grid_.cells().data() + row * kColumns, kColumns);
        return states;
    }();
    uint32_t hash_ = finishFrameHash(beforeRow_[kRows], column_, row_, mode_);
    uint32_t shown_ = kNoFramesShown;
};

}  // namespace zarb::recording
