// The screen as last given to the display, kept so that its check value can be taken at a
// step, and every frame given since the last check as one value: what the recorder writes
// down and the playback compares.
#pragma once

#include <cstdint>

#include "console/device_wrappers.h"
#include "session/recording.h"

namespace zarb::recording {

class WatchedDisplay final : public DisplayWrapper {
public:
    explicit WatchedDisplay(Display& inner) : DisplayWrapper(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        // A frame like the last (a menu waiting, a pause between steps) hashes as it did.
        if (!(grid == grid_ && cursorColumn == column_ && cursorRow == row_ && mode == mode_)) {
            grid_ = grid;
            column_ = cursorColumn;
            row_ = cursorRow;
            mode_ = mode;
            hash_ = frameHash(grid_, column_, row_, mode_);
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
    uint32_t hash_ = frameHash(grid_, column_, row_, mode_);
    uint32_t shown_ = kNoFramesShown;
};

}  // namespace zarb::recording
