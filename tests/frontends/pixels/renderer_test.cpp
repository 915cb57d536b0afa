// The renderer draws the grid as the PC's text screen: glyph pixels in the foreground colour,
// the rest in the background, blinking text and the underline cursor in their phases, and
// redraws only cells whose look changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontends/pixels/renderer.h"

namespace zarb::pixels {
namespace {

constexpr uint32_t xrgb(int colour) { return packPixel(kVgaColours[colour], PixelFormat::kXrgb8888); }

uint32_t pixelAt(const Renderer& r, int x, int y) { return r.pixels()[y * kScreenWidth + x]; }

// The cell as text: '#' foreground, '.' background, '?' anything else.
std::string cellPicture(const Renderer& r, int column, int row, uint32_t fore, uint32_t back) {
    std::string out;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = pixelAt(r, (column - 1) * 8 + x, (row - 1) * 8 + y);
            out += p == fore ? '#' : p == back ? '.' : '?';
        }
        out += '\n';
    }
    return out;
}

struct RendererTest : ::testing::Test {
    ScreenGrid grid;
    Renderer renderer{PixelFormat::kXrgb8888};
    RendererTest() { grid.fill({32, 0x07}); }
    const std::vector<PixelRect>& draw(int cursorColumn = 0, int cursorRow = 0, BlinkPhase phase = {}) {
        return renderer.render({&grid, cursorColumn, cursorRow, phase});
    }
};

TEST_F(RendererTest, ABlockInEachColourFillsExactlyItsCell) {
    for (int colour = 0; colour < 16; ++colour) grid.at(1 + 2 * colour, 3) = {219, uint8_t(colour | 0x40)};
    draw();
    for (int colour = 0; colour < 16; ++colour) {
        const int x0 = 2 * colour * 8, y0 = 2 * 8;
        for (int y = y0 - 1; y <= y0 + 8; ++y)
            for (int x = x0 - 1; x <= x0 + 8; ++x) {
                if (x < 0) continue;
                const bool inside = x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8;
                ASSERT_EQ(pixelAt(renderer, x, y), inside ? xrgb(colour) : xrgb(0))
                    << "colour " << colour << " at " << x << "," << y;
            }
    }
}

TEST_F(RendererTest, ALetterInForegroundOnBackground) {
    grid.at(80, 50) = {'A', 0x1E};  // yellow on blue, in the last cell
    draw();
    EXPECT_EQ(cellPicture(renderer, 80, 50, xrgb(14), xrgb(1)),
              "..##....\n"
              ".####...\n"
              "##..##..\n"
              "##..##..\n"
              "######..\n"
              "##..##..\n"
              "##..##..\n"
              "........\n");
}

TEST_F(RendererTest, BlinkingForegroundHidesInItsOffPhaseBackgroundStays) {
    grid.at(5, 5) = {219, 0x8C};  // light red on black, blinking
    grid.at(6, 5) = {219, 0x0C};  // the same without blink
    draw(0, 0, {true, true});
    EXPECT_EQ(pixelAt(renderer, 4 * 8 + 3, 4 * 8 + 3), xrgb(12));
    draw(0, 0, {false, true});
    EXPECT_EQ(pixelAt(renderer, 4 * 8 + 3, 4 * 8 + 3), xrgb(0));
    EXPECT_EQ(pixelAt(renderer, 5 * 8 + 3, 4 * 8 + 3), xrgb(12));
    // Blink uses bit 7 only: the background is bits 4-6, never bright.
    grid.at(5, 5) = {32, 0xF0};
    draw(0, 0, {false, true});
    EXPECT_EQ(pixelAt(renderer, 4 * 8, 4 * 8), xrgb(7));
}

TEST_F(RendererTest, CursorIsTheLastTwoRowsInTheForegroundColour) {
    grid.at(10, 20) = {'A', 0x1E};
    draw(10, 20, {true, true});
    EXPECT_EQ(cellPicture(renderer, 10, 20, xrgb(14), xrgb(1)),
              "..##....\n"
              ".####...\n"
              "##..##..\n"
              "##..##..\n"
              "######..\n"
              "##..##..\n"
              "########\n"
              "########\n");
    draw(10, 20, {true, false});
    EXPECT_EQ(cellPicture(renderer, 10, 20, xrgb(14), xrgb(1)).substr(6 * 9), "##..##..\n........\n");
}

TEST_F(RendererTest, RedrawsOnlyWhatChangedAndReportsItRowByRow) {
    EXPECT_EQ(draw().size(), 50u);  // the first frame draws everything
    EXPECT_TRUE(draw().empty());

    grid.at(3, 2) = {'x', 0x07};
    grid.at(7, 2) = {'y', 0x07};
    grid.at(1, 9).attribute = 0x17;
    EXPECT_EQ(draw(), (std::vector<PixelRect>{{16, 8, 40, 8}, {0, 64, 8, 8}}));

    // The cursor moving redraws the cell it leaves and the one it enters.
    draw(1, 1);
    EXPECT_EQ(draw(2, 1), (std::vector<PixelRect>{{0, 0, 16, 8}}));

    // A phase change redraws the cursor cell and the blinking cells, nothing else.
    grid.at(40, 30) = {'B', 0x84};
    draw(2, 1);
    EXPECT_EQ(draw(2, 1, {false, false}), (std::vector<PixelRect>{{8, 0, 8, 8}, {39 * 8, 29 * 8, 8, 8}}));

    renderer.invalidate();
    EXPECT_EQ(draw(2, 1, {false, false}).size(), 50u);
}

// A blink looked at through its few cells gives the picture and the areas a whole render
// gives; before anything is drawn it draws everything.
TEST_F(RendererTest, ABlinkThroughItsCellsDrawsWhatAWholeRenderDraws) {
    const std::vector<uint16_t> cells = {ScreenGrid::indexOf(5, 3), ScreenGrid::indexOf(70, 3),
                                         ScreenGrid::indexOf(9, 40)};
    EXPECT_EQ(renderer.renderCells({&grid, 9, 40, {}}, cells).size(), 50u);

    grid.at(5, 3) = {'A', 0x8F};
    grid.at(70, 3) = {'Z', 0x9E};
    grid.at(9, 40) = {'_', 0x07};  // the cursor's cell
    Renderer whole{PixelFormat::kXrgb8888};
    for (Renderer* r : {&renderer, &whole}) r->render({&grid, 9, 40, {}});
    for (BlinkPhase phase : {BlinkPhase{false, false}, BlinkPhase{true, true}, BlinkPhase{false, false}}) {
        const Frame frame{&grid, 9, 40, phase};
        const std::vector<PixelRect> few = renderer.renderCells(frame, cells);
        EXPECT_EQ(few, whole.render(frame));
        EXPECT_EQ(few, (std::vector<PixelRect>{{4 * 8, 2 * 8, 66 * 8, 8}, {8 * 8, 39 * 8, 8, 8}}));
        EXPECT_TRUE(std::equal(renderer.pixels(), renderer.pixels() + kScreenWidth * kScreenHeight, whole.pixels()));
    }
}

TEST_F(RendererTest, RgbaBytesAreRedGreenBlueOpaque) {
    Renderer rgba(PixelFormat::kRgba8888);
    grid.at(1, 1) = {219, 0x06};  // brown
    rgba.render({&grid, 0, 0, {}});
    const auto* bytes = reinterpret_cast<const uint8_t*>(rgba.pixels());
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0xAA, 0x55, 0x00, 0xFF}));
}

TEST_F(RendererTest, AnythingBlinksOnlyWhenAPhaseWouldShowADifference) {
    EXPECT_FALSE(renderer.anythingBlinks({&grid, 0, 0, {}}));
    EXPECT_TRUE(renderer.anythingBlinks({&grid, 1, 1, {}}));  // the cursor in light grey on black
    grid.at(5, 5) = {32, 0x87};  // a blinking blank shows nothing different
    grid.at(6, 5) = {219, 0x88 | 0x00};
    grid.at(6, 5).attribute = 0x80;  // black on black
    EXPECT_FALSE(renderer.anythingBlinks({&grid, 0, 0, {}}));
    grid.at(7, 5) = {'a', 0x8F};
    EXPECT_TRUE(renderer.anythingBlinks({&grid, 0, 0, {}}));
    grid.at(7, 5) = {'a', 0x0F};
    // The cursor on a glyph whose bottom rows are full shows nothing different; on the smiling
    // face (its last row open at the corners), or where that glyph blinks, it does.
    const struct {
        uint8_t glyph, attribute;
        bool blinks;
    } under[] = {{219, 0x07, false}, {220, 0x0E, false}, {219, 0x87, true}, {2, 0x05, true}, {'_', 0x07, true}};
    for (const auto& c : under) {
        grid.at(3, 3) = {c.glyph, c.attribute};
        EXPECT_EQ(renderer.anythingBlinks({&grid, 3, 3, {}}), c.blinks) << int(c.glyph);
        std::vector<uint16_t> cells;
        EXPECT_EQ(renderer.blinkingCells({&grid, 3, 3, {}}, cells), c.blinks) << int(c.glyph);
        EXPECT_EQ(cells, (std::vector<uint16_t>{uint16_t(ScreenGrid::indexOf(3, 3)), uint16_t(ScreenGrid::indexOf(5, 5)),
                                                uint16_t(ScreenGrid::indexOf(6, 5))}))
            << "every cell whose look goes with the phase, in order";
    }
}

TEST(BlinkPhase, SixteenFramesOnSixteenOffAtSeventyHertz) {
    EXPECT_EQ(blinkPhaseAt(0), (BlinkPhase{true, true}));
    EXPECT_EQ(blinkPhaseAt(228570), (BlinkPhase{true, true}));
    EXPECT_EQ(blinkPhaseAt(228571), (BlinkPhase{false, false}));
    EXPECT_EQ(blinkPhaseAt(457142), (BlinkPhase{true, true}));
    EXPECT_EQ(untilNextBlinkUs(0), 228571);
    EXPECT_EQ(untilNextBlinkUs(228570), 1);
    EXPECT_EQ(untilNextBlinkUs(228571), 228571);
}

TEST(BlinkClock, CountsFromTheScreensStartAndWakesExactlyAtEachChange) {
    // Started at a moment far into the frontend's clock, as a real one is.
    const int64_t start = 5'000'000'123;
    const BlinkClock blink(start);
    EXPECT_EQ(blink.phaseAt(start), (BlinkPhase{true, true}));
    EXPECT_EQ(blink.phaseAt(start + kBlinkHalfPeriodUs - 1), (BlinkPhase{true, true}));
    EXPECT_EQ(blink.phaseAt(start + kBlinkHalfPeriodUs), (BlinkPhase{false, false}));
    int64_t now = start + 1000;
    for (int change = 1; change <= 4; ++change) {
        const int64_t next = blink.nextChangeUs(now);
        EXPECT_EQ(next, start + change * kBlinkHalfPeriodUs);
        EXPECT_NE(blink.phaseAt(next), blink.phaseAt(next - 1));
        now = next;
    }
}

TEST(PlacePicture, WholeScalesCentredOnBlackThenTheLargestThatFits) {
    struct Case {
        int width, height;
        bool fourByThree;
        Placement expected;
    };
    const Case cases[] = {
        {640, 400, false, {0, 0, 640, 400, 1}},
        {1280, 800, false, {0, 0, 1280, 800, 2}},
        {1300, 900, false, {10, 50, 1280, 800, 2}},
        {1920, 1200, false, {0, 0, 1920, 1200, 3}},
        {1920, 1080, false, {320, 140, 1280, 800, 2}},  // 3 would be 1200 tall
        {640, 480, true, {0, 0, 640, 480, 1}},          // 4:3: each pixel 1.2 times as tall
        {1920, 1440, true, {0, 0, 1920, 1440, 3}},
        {1920, 1080, true, {320, 60, 1280, 960, 2}},
        {320, 400, false, {0, 100, 320, 200, 0}},  // too small for scale 1: shrunk, same shape
        {640, 240, true, {160, 0, 320, 240, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placePicture(c.width, c.height, c.fourByThree), c.expected)
            << c.width << "x" << c.height << (c.fourByThree ? " 4:3" : "");
}

}  // namespace
}  // namespace zarb::pixels
