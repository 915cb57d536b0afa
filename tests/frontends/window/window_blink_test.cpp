// The blink in a real window on a virtual display: while the window waits, blinking text and
// the cursor's underline come and go on the window itself, in the right cells and in one phase.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

#include "frontends/window/window_screen.h"
#include "tests/harness/window_harness.h"

namespace zarb::window {
namespace {

using windowtest::Shot;
using windowtest::VirtualDesktop;

// The picture of the only window on the desktop, as the display server has it.
Shot shotOfTheWindow(::Display* x) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) || count == 0) return {};
    const ::Window window = children[count - 1];
    XFree(children);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes)) return {};
    XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < attributes.height; ++y)
        for (int px = 0; px < attributes.width; ++px) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, px, y)));
    XDestroyImage(image);
    return Shot(attributes.width, attributes.height, std::move(pixels));
}

TEST(WindowBlink, TextAndCursorComeAndGoTogetherOnTheWindowWhileItWaits) {
    if (!windowtest::windowToolsPresent()) GTEST_SKIP() << "no Xvfb to open a window on";
    VirtualDesktop desktop;
    if (!desktop.running()) GTEST_SKIP() << "no Xvfb to open a window on";
    setenv("DISPLAY", desktop.name().c_str(), 1);
    WindowOptions options;
    options.scale = 1;
    WindowScreen screen(options);
    ScreenGrid grid;
    grid.fill({32, 0x07});
    grid.at(10, 10) = {'A', 0x8F};   // blinking white on black
    grid.at(70, 10) = {'Z', 0x9E};   // the same row, further on
    grid.at(30, 40) = {'x', 0x07};   // steady
    screen.present(grid, 20, 20, TextMode::Text80x50);

    // A look every quarter of a half period until both phases have been seen a few times, each
    // whole (however late a look comes, the window is drawn on this thread and waits meanwhile).
    int on = 0, off = 0;
    for (int i = 0; i < 400 && (on < 4 || off < 4); ++i) {
        screen.waitUntil(WindowScreen::nowNs() + pixels::kBlinkHalfPeriodUs * 1000 / 4);
        const Shot shot = shotOfTheWindow(desktop.x());
        ASSERT_EQ(shot.width(), pixels::kScreenWidth);
        const bool textShows = shot.cell(10, 10).glyph == 'A';
        EXPECT_EQ(shot.cell(70, 10).glyph == 'Z', textShows) << "look " << i;
        EXPECT_EQ(shot.cell(20, 20).underCursor, textShows) << "look " << i;
        EXPECT_EQ(shot.cell(30, 40).glyph, 'x') << "look " << i;
        ++(textShows ? on : off);
    }
    EXPECT_GE(on, 4);
    EXPECT_GE(off, 4);
}

}  // namespace
}  // namespace zarb::window
