// The screen as last given to the display, kept so that its check value can be taken at a
// step, and every frame given since the last check as one value: what the recorder writes
// down and the playback compares.
#pragma once

#include <array>
#include <cstdint>

#include "console/device_wrappers.h"
#include "session/recording.h"

namespace zarb::recording {

class WatchedDisplay final : public DisplayWrapper {
public:
    // `version`: the format version whose check values are taken. Version 1 holds no frames
    // shown, so its frames are hashed only when a check asks; version 2 hashes each changed
    // frame whole; from version 3 only the rows that changed are hashed again.
    explicit WatchedDisplay(Display& inner, uint8_t version = kFormatVersion);
    void rowsWritten(const RowWrites& writes) override;
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    FrameCheck check() const { return checkFrame(grid_, column_, row_, mode_, version_); }
    uint32_t lastFrameHash() const;
    // The frames shown since the last check was taken (from version 2).
    uint32_t shown() const { return shown_; }
    void checkTaken() { shown_ = kNoFramesShown; }

private:
    bool hashesByRows() const { return version_ >= 3; }
    void keep(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode, const RowWrites* told);
    // Copies the row when it differs from the one kept: whether it did.
    bool keepRow(const ScreenGrid& grid, int row);

    ScreenGrid grid_;
    // The rows' writes the Console told for the frame to come, and for the frame kept.
    RowWrites told_;
    bool toldForNext_ = false;
    RowWrites kept_;
    bool keptWithWrites_ = false;
    const ScreenGrid* keptFrom_ = nullptr;
    int column_ = 1;
    int row_ = 1;
    TextMode mode_ = TextMode::Text80x25;
    uint8_t version_;
    std::array<uint64_t, kRows> rowTerms_{};  // from version 3, its hash by rows
    uint64_t rowSum_ = 0;
    mutable uint32_t hash_ = 0;
    mutable bool hashed_ = false;
    uint32_t shown_ = kNoFramesShown;
};

}  // namespace zarb::recording
