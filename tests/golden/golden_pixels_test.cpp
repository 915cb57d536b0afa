// The golden replays once more, with every screen the programs present drawn as the window
// and the web page draw it (the shared renderer, 640 x 400) and all 4000 cells read back from
// the pixels, in both blink phases: the picture must show each cell's glyph, as far as pixels
// can tell glyphs apart, in its foreground and background, and the cursor where it is.
// The replays' own tests and scripts are linked in; this file only watches their screens.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "frontends/pixels/glyphs.h"
#include "frontends/pixels/renderer.h"
#include "tests/golden/golden.h"
#include "tests/harness/shot.h"

namespace zarb::pixeltest {
namespace {

using pixels::BlinkPhase;
using pixels::GlyphBitmap;

// A cell as its 64 pixels' colour numbers, row by row: two cells that differ here differ
// on the screen, and two that agree cannot be told apart by looking.
using CellLook = std::array<int, 64>;

CellLook lookOf(const GlyphBitmap& bits, int foreground, int background) {
    CellLook look{};
    for (int i = 0; i < 64; ++i) look[i] = (bits[i / 8] & (0x80 >> (i % 8))) ? foreground : background;
    return look;
}

// What the terminal shows in the cell: its glyph in its colours, no glyph while blinking text
// is in its hidden half, and the underline cursor (its cell's last two pixel rows) on top.
CellLook wanted(Cell cell, bool cursorHere, BlinkPhase phase) {
    GlyphBitmap bits = (blinks(cell.attribute) && !phase.textVisible) ? GlyphBitmap{} : pixels::kGlyphs[cell.glyph];
    if (cursorHere) bits[6] = bits[7] = 0xFF;
    return lookOf(bits, foregroundOf(cell.attribute), backgroundOf(cell.attribute));
}

// What the pixels were read as.
CellLook seenLook(const CellSeen& seen) {
    if (seen.solid) return lookOf(GlyphBitmap{}, seen.background, seen.background);
    GlyphBitmap bits = pixels::kGlyphs[seen.glyph];
    if (seen.underCursor) bits[6] = bits[7] = 0xFF;
    return lookOf(bits, seen.foreground, seen.background);
}

std::string describe(Cell cell) {
    char text[64];
    std::snprintf(text, sizeof text, "glyph %d, foreground %d, background %d%s", cell.glyph,
                  foregroundOf(cell.attribute), backgroundOf(cell.attribute), blinks(cell.attribute) ? ", blinking" : "");
    return text;
}

std::string describe(const CellSeen& seen) {
    if (!seen.known) return "no glyph in any two colours";
    char text[80];
    std::snprintf(text, sizeof text, "glyph %d, foreground %d, background %d%s%s", seen.glyph, seen.foreground,
                  seen.background, seen.solid ? " (one colour)" : "", seen.underCursor ? ", under the cursor" : "");
    return text;
}

// Watches the replays' screens. One renderer keeps its picture from screen to screen, as the
// window's does, so that a cell left stale by a partial redraw shows too. The blink phases
// take turns in both orders, so that the picture meets every change: a screen in the same
// phase as the one before, and a phase change on the same screen.
class PixelWatch {
public:
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test != test_) {  // each replay starts on a fresh window
            test_ = test;
            renderer_ = pixels::Renderer(pixels::PixelFormat::kXrgb8888);
            screens_ = 0;
            failed_ = false;
        }
        ++screens_;
        ++allScreens_;
        if (failed_) return;  // the first wrong picture tells the story
        const bool visibleFirst = screens_ % 2 == 1;
        for (bool visible : {visibleFirst, !visibleFirst}) {
            const BlinkPhase phase{visible, visible};
            renderer_.render({&grid, cursorColumn, cursorRow, phase});
            const uint32_t* p = renderer_.pixels();
            const Shot shot(pixels::kScreenWidth, pixels::kScreenHeight,
                            std::vector<uint32_t>(p, p + pixels::kScreenWidth * pixels::kScreenHeight));
            check(shot, grid, cursorColumn, cursorRow, phase);
            if (failed_) return;
        }
    }

    long allScreens() const { return allScreens_; }

private:
    void check(const Shot& shot, const ScreenGrid& grid, int cursorColumn, int cursorRow, BlinkPhase phase) {
        std::string wrong;
        int count = 0;
        for (int row = 1; row <= kRows; ++row)
            for (int column = 1; column <= kColumns; ++column) {
                const Cell cell = grid.at(column, row);
                const bool cursorHere = phase.cursorVisible && column == cursorColumn && row == cursorRow;
                const CellSeen seen = shot.cell(column, row);
                if (seen.known && seenLook(seen) == wanted(cell, cursorHere, phase)) continue;
                if (++count <= 5)
                    wrong += "\n  cell " + std::to_string(column) + "," + std::to_string(row) + ": " + describe(cell) +
                             (cursorHere ? ", the cursor" : "") + "; the pixels: " + describe(seen);
            }
        if (count == 0) return;
        failed_ = true;
        ADD_FAILURE() << "screen " << screens_ << " presented (cursor " << cursorColumn << "," << cursorRow
                      << "), blinking text " << (phase.textVisible ? "shown" : "hidden") << ": " << count
                      << " cells look wrong" << wrong << "\nthe picture read back:\n"
                      << shot.text();
    }

    const ::testing::TestInfo* test_ = nullptr;
    pixels::Renderer renderer_{pixels::PixelFormat::kXrgb8888};
    int screens_ = 0;
    long allScreens_ = 0;
    bool failed_ = false;
};

PixelWatch& watch() {
    static PixelWatch w;
    return w;
}

// Watches from the start of the run; at its end, a run that drew no screen at all checked
// nothing, and says so.
struct WatchTheReplays : ::testing::Environment {
    void SetUp() override {
        golden::watchPresents([](const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode) {
            watch().present(grid, cursorColumn, cursorRow);
        });
    }
    void TearDown() override {
        golden::watchPresents({});
        if (::testing::UnitTest::GetInstance()->test_to_run_count() > 0) {
            EXPECT_GT(watch().allScreens(), 0) << "the replays presented no screen to check";
        }
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new WatchTheReplays);

}  // namespace
}  // namespace zarb::pixeltest
