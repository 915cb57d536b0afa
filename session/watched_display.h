// The screen as last given to the display, kept so that its check value can be taken at a
// step, and every frame given since the last check as one value: what the recorder writes
// down and the playback compares.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/device_wrappers.h"
#include "session/recording.h"

namespace zarb::recording {

class WatchedDisplay final : public DisplayWrapper {
public:
    explicit WatchedDisplay(Display& inner);
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    FrameCheck check() const { return checkFrame(grid_, column_, row_, mode_); }
    uint32_t lastFrameHash();
    // The frames shown since the last check was taken.
    uint32_t shown();
    void checkTaken();

private:
    // The frames' hashes are taken a few frames at a time: a hash is one long chain of
    // multiplications, and several frames' chains side by side keep the processor busy where
    // one alone would wait on each step. A frame is hashed only from its first row that differs
    // from the frame before; the rows above it hash as they did.
    static constexpr int kBatch = 8;
    struct Pending {
        ScreenGrid grid;
        int firstChangedRow = 0;
        int column = 1;
        int row = 1;
        TextMode mode = TextMode::Text80x25;
    };
    void hashPending();

    // The frame shown last.
    ScreenGrid grid_;
    int column_ = 1;
    int row_ = 1;
    TextMode mode_ = TextMode::Text80x25;
    // The last frame hashed: the hash's state before each of its rows and after its last, and
    // its hash.
    std::array<uint32_t, kRows + 1> beforeRow_{};
    uint32_t hash_ = 0;
    // Frames shown since, not hashed yet, and the order of all that were shown since (an index
    // into pending_, or -1 for the last frame hashed).
    std::array<Pending, kBatch> pending_;
    int pendingCount_ = 0;
    std::vector<int8_t> shows_;
    uint32_t shown_ = kNoFramesShown;
};

}  // namespace zarb::recording
