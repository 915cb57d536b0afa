// What the terminal is sent to take its screen and to give it back, for a few types.
#include "frontends/terminal/terminal_session.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/frontends/terminal/terminal_types.h"

namespace zarb::terminal {
namespace {

using testing::vt100;
using testing::vt52;
using testing::xterm256;

// The xterm entry with one flag changed, so a difference in the bytes comes from autoMargins
// alone: the expected string has rmam's ?7l where xterm's has smam's ?7h.
Capabilities wrappingOff() {
    Capabilities c = xterm256();
    c.autoMargins = false;
    return c;
}

// A capability the entry leaves empty adds no bytes, which is why vt52 gets just its rmkx and
// clear strings.
TEST(TerminalSession, TheTakeOverIsTheAlternateScreenTheWholeScrollingRegionPlainDrawingAndAClearScreen) {
    const struct {
        const char* what;
        Capabilities capabilities;
        std::string bytes;
    } cases[] = {
        {"xterm-256color", xterm256(),
         "\x1b[?1049h\x1b[22;0;0t\x1b[1;50r\x1b(B\x1b[m\x1b[4l\x1b[?7h\x1b[?1l\x1b>\x1b[?12l\x1b[?25h\x1b[H\x1b[2J"},
        {"no automatic margins: wrapping stays off", wrappingOff(),
         "\x1b[?1049h\x1b[22;0;0t\x1b[1;50r\x1b(B\x1b[m\x1b[4l\x1b[?7l\x1b[?1l\x1b>\x1b[?12l\x1b[?25h\x1b[H\x1b[2J"},
        {"vt100: no alternate screen, the character sets", vt100(),
         "\x1b(B\x1b)0\x1b[1;50r\x1b[m\x0f\x1b[?7h\x1b[?1l\x1b>\x1b[H\x1b[J"},
        {"vt52: hardly anything", vt52(), "\x1b>\x1bH\x1bJ"},
    };
    // The 50 rows passed in set the scrolling region, not the entry's typeRows of 24: csr's %i
    // raises the zero-based 0 and 49 to 1;50.
    for (const auto& c : cases) EXPECT_EQ(takeOverBytes(c.capabilities, 50), c.bytes) << c.what;
}

TEST(TerminalSession, TheGiveBackLeavesTheCursorOnTheBottomLineOfTheNormalScreen) {
    EXPECT_EQ(giveBackBytes(xterm256(), 50), "\x1b[50;1H\x1b[?1049l\x1b[23;0;0t\r\x1b[?1l\x1b>");
    // With 0 rows there is no bottom line to address, so the cursor move is left out and the rest
    // stays the same.
    EXPECT_EQ(giveBackBytes(xterm256(), 0), "\x1b[?1049l\x1b[23;0;0t\r\x1b[?1l\x1b>") << "no size known";
    // vt52 sends each zero-based coordinate as one character offset by 32: row 23, column 0 become
    // '7' and a space.
    EXPECT_EQ(giveBackBytes(vt52(), 24), std::string("\x1bY") + char(32 + 23) + char(32) + "\r\x1b>");
}

}  // namespace
}  // namespace zarb::terminal
