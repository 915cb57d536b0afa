// Draws the 80 x 50 screen grid as the PC's text screen did: 640 x 400 pixels, every cell 8 x 8
// from the glyph table, in the 16 colours, with blinking text and the blinking underline cursor.
// Plain portable code (no window system, no files), shared by the window and the web page.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "frontends/pixels/pixel_format.h"
#include "console/screen_grid.h"

namespace zarb::pixels {

constexpr int kCellPixels = 8;
constexpr int kScreenWidth = kColumns * kCellPixels;  // 640
constexpr int kScreenHeight = kRows * kCellPixels;    // 400

// Text with the blink bit shows for 16 frames and hides for 16 at the VGA's 70 Hz, about
// 457 ms a period; the cursor blinks with the same half period.
constexpr int64_t kBlinkHalfPeriodUs = 16 * 1000000LL / 70;  // 228571 us

// Which halves of the blink are showing.
struct BlinkPhase {
    bool textVisible = true;    // cells with the blink bit show their foreground
    bool cursorVisible = true;  // the underline cursor is drawn
    bool operator==(const BlinkPhase&) const = default;
};

// The phase at a time on any steady clock, counted from the moment blinking started.
constexpr BlinkPhase blinkPhaseAt(int64_t elapsedUs) {
    const bool on = elapsedUs < 0 || (elapsedUs / kBlinkHalfPeriodUs) % 2 == 0;
    return {on, on};
}
// Microseconds from `elapsedUs` to the next change of phase.
constexpr int64_t untilNextBlinkUs(int64_t elapsedUs) {
    if (elapsedUs < 0) return -elapsedUs;
    return kBlinkHalfPeriodUs - elapsedUs % kBlinkHalfPeriodUs;
}

// The blink of a screen on a frontend's steady clock, in microseconds, counted from the moment
// the screen started: the phase to draw at a moment, and the moment a wait must end at to draw
// the next phase on time.
class BlinkClock {
public:
    explicit BlinkClock(int64_t startUs = 0) : startUs_(startUs) {}
    BlinkPhase phaseAt(int64_t nowUs) const { return blinkPhaseAt(nowUs - startUs_); }
    int64_t nextChangeUs(int64_t nowUs) const { return nowUs + untilNextBlinkUs(nowUs - startUs_); }

private:
    int64_t startUs_;
};

// Everything a frame is drawn from. Cursor column 1..80 and row 1..50; outside that no cursor.
struct Frame {
    const ScreenGrid* grid = nullptr;
    int cursorColumn = 1;
    int cursorRow = 1;
    BlinkPhase phase;
};

// A rectangle of pixels in the 640 x 400 picture.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Draws one cell into a 640 x 400 buffer of 32-bit pixels, row by row with no padding. The
// pure core of the renderer: the cell's pixels depend only on these arguments.
void drawCell(uint32_t* pixels, PixelFormat format, int column, int row, Cell cell, bool cursorHere,
              BlinkPhase phase);

// Keeps the picture and what each cell was last drawn as, so that a frame redraws only the
// cells whose look changed (glyph, attribute, the cursor, or the blink phase of a blinking
// cell) and tells the frontend which rectangles to upload.
class Renderer {
public:
    explicit Renderer(PixelFormat format);

    // Brings the picture up to this frame. Returns the changed areas: one rectangle for each
    // row of cells that changed, from its first to its last changed cell; empty when nothing
    // changed. The first frame, and the first after invalidate(), redraws every cell.
    const std::vector<PixelRect>& render(const Frame& frame);
    // The same for a frame whose grid is the one last rendered, looking at these cells only
    // (indices into the grid, in ascending order): a blink changes no other. Everything, as
    // render() does, when nothing was drawn yet.
    const std::vector<PixelRect>& renderCells(const Frame& frame, const std::vector<uint16_t>& cells);
    // The next render redraws everything (after a lost texture, say).
    void invalidate() { valid_ = false; }

    // True when some cell on the screen looks different in the other blink phase, so a
    // frontend knows whether it needs a timer at all.
    bool anythingBlinks(const Frame& frame) const;
    // The same answer, in the one look at the grid, with the cells whose look goes with the
    // phase (grid indices, ascending: the blinking ones and the cursor's) in `cells`: all
    // that a blink can change, for renderCells.
    bool blinkingCells(const Frame& frame, std::vector<uint16_t>& cells) const;

    const uint32_t* pixels() const { return pixels_.data(); }
    PixelFormat format() const { return format_; }
    static constexpr int pitchBytes() { return kScreenWidth * 4; }

private:
    // How one cell looked when drawn; cells compare equal when their pixels are the same.
    struct Look {
        Cell cell;
        uint8_t marks = 0;  // bit 0 cursor drawn, bit 1 blinking foreground hidden
        bool operator==(const Look&) const = default;
    };
    static Look lookOf(Cell cell, bool cursorHere, BlinkPhase phase);
    // Redraws the cell when its look changed; true when it did.
    bool update(const Frame& frame, int column, int row);

    PixelFormat format_;
    std::vector<uint32_t> pixels_;
    std::array<Look, kColumns * kRows> drawn_{};
    bool valid_ = false;
    std::vector<PixelRect> changed_;
};

// Where the 640 x 400 picture goes in a window of this many pixels: the largest whole scale
// that fits (at least 1), centred; with `fourByThree` each picture pixel is 1.2 times as tall
// as wide, the picture as a 4:3 monitor showed it (640 x 480 at scale 1), whole scales first
// and the largest 4:3 size that fits when no whole one does.
struct Placement {
    int x = 0, y = 0, width = kScreenWidth, height = kScreenHeight;
    int scale = 1;  // 0 when the window is too small for scale 1 and the picture shrinks
    bool operator==(const Placement&) const = default;
};
Placement placePicture(int windowWidth, int windowHeight, bool fourByThree);

// The size of the picture at a whole scale.
constexpr int pictureWidth(int scale) { return kScreenWidth * scale; }
constexpr int pictureHeight(int scale, bool fourByThree) {
    return fourByThree ? kScreenHeight * scale * 6 / 5 : kScreenHeight * scale;
}

}  // namespace zarb::pixels
