/*
 * Keeps a running value over the frames shown while passing each one on to the inner display. A
 * frame that differs from the last goes into a small batch, a repeat only adds to the order of
 * showing, and hashPending later hashes the batch and folds the frames into the value in that
 * order. Whatever reads or resets a hash must call hashPending first, or frames still waiting
 * would be left out.
 */
#include "session/watched_display.h"

#include <cstring>

namespace zarb::recording {

namespace {

// Rows of `N` frames hashed side by side: `states` in, each frame's state after its row out.
template <int N>
void hashRows(uint32_t* states, const Cell* const* rows) {
    // Worked on in local copies, since byte pointers may alias the states and would force a reload
    // at each step.
    uint32_t s[N];
    const uint8_t* bytes[N];
    for (int j = 0; j < N; ++j) {
        s[j] = states[j];
        bytes[j] = reinterpret_cast<const uint8_t*>(rows[j]);
    }
    for (int i = 0; i < kColumns * 2; ++i)
        for (int j = 0; j < N; ++j) s[j] = (s[j] ^ bytes[j][i]) * kFrameHashPrime;
    for (int j = 0; j < N; ++j) states[j] = s[j];
}

// Turns the run-time count into a compile-time one, so that each width gets its own fixed inner
// loop. A count of 0, when no frame needs this row, does nothing.
void hashRowsOf(int n, uint32_t* states, const Cell* const* rows) {
    switch (n) {
        case 1: return hashRows<1>(states, rows);
        case 2: return hashRows<2>(states, rows);
        case 3: return hashRows<3>(states, rows);
        case 4: return hashRows<4>(states, rows);
        case 5: return hashRows<5>(states, rows);
        case 6: return hashRows<6>(states, rows);
        case 7: return hashRows<7>(states, rows);
        case 8: return hashRows<8>(states, rows);
        default: return;
    }
}

}  // namespace

// Hashes the initial grid, so that beforeRow_ and hash_ match grid_ before the first frame comes
// and a first frame equal to it counts as a repeat.
WatchedDisplay::WatchedDisplay(Display& inner) : DisplayWrapper(inner) {
    beforeRow_[0] = kFrameHashStart;
    for (int row = 0; row < kRows; ++row)
        beforeRow_[row + 1] = hashCells(beforeRow_[row], grid_.cells().data() + row * kColumns, kColumns);
    hash_ = finishFrameHash(beforeRow_[kRows], column_, row_, mode_);
}

void WatchedDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    // A frame like the last (a menu waiting, a pause between steps) hashes as it did.
    const Cell* now = grid.cells().data();
    const Cell* before = grid_.cells().data();
    // Ends as kRows when no cell differs; a frame with only a new cursor or mode then reuses all
    // row states and just its finish is computed.
    int first = 0;
    while (first < kRows && std::memcmp(now + first * kColumns, before + first * kColumns, sizeof(Cell) * kColumns) == 0)
        ++first;
    if (first < kRows || cursorColumn != column_ || cursorRow != row_ || mode != mode_) {
        if (pendingCount_ == kBatch) hashPending();
        Pending& p = pending_[pendingCount_];
        p.grid = grid;
        p.firstChangedRow = first;
        p.column = cursorColumn;
        p.row = cursorRow;
        p.mode = mode;
        // Frames A, A, B shown after a flush leave 0, 0, 1 here.
        shows_.push_back(static_cast<int8_t>(pendingCount_++));
        if (first < kRows) grid_ = grid;
        column_ = cursorColumn;
        row_ = cursorRow;
        mode_ = mode;
    } else if (pendingCount_ == 0) {
        // With nothing pending, hash_ is already this frame's hash and can be added at once.
        shown_ = addShownFrame(shown_, hash_);
    } else {
        shows_.push_back(static_cast<int8_t>(pendingCount_ - 1));
        // Bounds the list when one picture is repeated for long after a change.
        if (shows_.size() >= 4096) hashPending();
    }
    DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
}

uint32_t WatchedDisplay::lastFrameHash() {
    hashPending();
    return hash_;
}

uint32_t WatchedDisplay::shown() {
    hashPending();
    return shown_;
}

void WatchedDisplay::checkTaken() {
    hashPending();
    shown_ = kNoFramesShown;
}

void WatchedDisplay::hashPending() {
    const int n = pendingCount_;
    // No pending frame means shows_ is empty too, since repeats are then added directly.
    if (n == 0) return;
    // states[k][r]: frame k's state before its row r. The rows above a frame's first change
    // are the frame before's; from there on each frame hashes its own, all of a row's at once.
    std::array<std::array<uint32_t, kRows + 1>, kBatch> states;
    for (int k = 0; k < n; ++k) states[k][0] = kFrameHashStart;
    for (int r = 0; r < kRows; ++r) {
        uint32_t into[kBatch];
        const Cell* rows[kBatch];
        int active[kBatch];
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (pending_[k].firstChangedRow <= r) {
                into[count] = states[k][r];
                rows[count] = pending_[k].grid.cells().data() + r * kColumns;
                active[count++] = k;
            }
        hashRowsOf(count, into, rows);
        for (int j = 0; j < count; ++j) states[active[j]][r + 1] = into[j];
        // Goes upward in k because a frame may copy the state just set for the one before it. If
        // frame 1 first changes in row 10, its states up to the one before row 10 come from frame
        // 0, and its own hashing starts there.
        for (int k = 0; k < n; ++k)
            if (pending_[k].firstChangedRow > r) states[k][r + 1] = k == 0 ? beforeRow_[r + 1] : states[k - 1][r + 1];
    }
    uint32_t hashes[kBatch];
    for (int k = 0; k < n; ++k)
        hashes[k] = finishFrameHash(states[k][kRows], pending_[k].column, pending_[k].row, pending_[k].mode);
    for (int8_t show : shows_) shown_ = addShownFrame(shown_, show < 0 ? hash_ : hashes[show]);
    shows_.clear();
    // The batch's last frame has the same cells as grid_, so it becomes the base that the next
    // batch's unchanged rows build on.
    beforeRow_ = states[n - 1];
    hash_ = hashes[n - 1];
    pendingCount_ = 0;
}

}  // namespace zarb::recording
