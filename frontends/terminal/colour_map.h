// The 16 VGA colours and how a terminal shows them: the nearest entry of the fixed part of the
// 256-colour palette, or the ANSI colour in VGA order where a terminal has only 16 or 8.
#pragma once

#include <array>
#include <cstdint>

#include "console/palette.h"

namespace zarb::terminal {

// An entry of the 256-colour palette: 0..15 the ANSI colours in their usual xterm shades
// (users' themes often change these), 16..231 the 6 x 6 x 6 cube, 232..255 the grey ramp.
Rgb xtermRgb(int index);

// The palette entry 16..255 nearest to a VGA colour. The first 16 are left out on purpose:
// themes change them, the cube and the ramp stay put.
int nearestXterm256(int colour);

// The ANSI colour 0..15 in VGA order: VGA 1 (blue) is ANSI 4, VGA 6 (brown) ANSI 3, ...
// The same swap of bits 0 and 2 maps back.
constexpr int ansiOf(int colour) {
    return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2);
}
constexpr int vgaOfAnsi(int ansi) { return ansiOf(ansi); }

// How a foreground and background (VGA 0..15 and 0..7) are drawn where a terminal has only the
// 8 basic colours: ANSI colour numbers, and bold for the bright half. A bright foreground on
// its own dark colour (light green on green) would be one colour twice wherever bold does not
// brighten, so its text takes the colour that reads best on that background instead.
struct EightColours {
    int foreground;  // ANSI 0..7
    int background;
    bool bold;
    bool operator==(const EightColours&) const = default;
};
EightColours eightColoursOf(int foreground, int background);

// The VGA colour nearest to an arbitrary colour (for reading a screen back).
int nearestVga(Rgb colour);

}  // namespace zarb::terminal
