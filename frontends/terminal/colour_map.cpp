/*
 * Matches colours by weighted squared distance: a VGA number becomes RGB and is compared with
 * palette entries 16 to 255, and an arbitrary RGB with the sixteen VGA colours. Both searches keep
 * the first minimum, so a tie goes to the lower index. The eight-colour path needs no search, only
 * a bit swap and a check for text matching its background.
 */
#include "frontends/terminal/colour_map.h"

#include <limits>

namespace zarb::terminal {
namespace {

// xterm's shades of the 16 ANSI colours.
constexpr std::array<Rgb, 16> kAnsi = {{
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00},
    {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD}, {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5},
    {0x7F, 0x7F, 0x7F}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

constexpr std::array<uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

long distance(Rgb a, Rgb b) {
    // Weighted so that the eye's sensitivity to green counts.
    long dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
    // No square root is taken, since only the order of distances matters.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

Rgb xtermRgb(int index) {
    index &= 255;
    if (index < 16) return kAnsi[index];
    if (index < 232) {
        int i = index - 16;
        // Base-6 digits, red first: index 110 gives i = 94, digits 2, 3, 4, so (135, 175, 215).
        return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
    }
    auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

int nearestXterm256(int colour) {
    const Rgb want = vgaRgb(colour);
    int best = 16;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 16; i < 256; ++i) {
        long d = distance(want, xtermRgb(i));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

EightColours eightColoursOf(int foreground, int background) {
    foreground &= 15;
    background &= 7;
    EightColours c{ansiOf(foreground & 7), ansiOf(background), foreground >= 8};
    // Compared in VGA numbering, before the swap: 12 on 4 matches and gets grey text.
    if (c.bold && (foreground & 7) == background) {
        // Green, cyan, brown and grey are light enough for black text; the others take grey.
        const bool light = background == 2 || background == 3 || background == 6 || background == 7;
        // 0 and 7 are the same number in VGA and ANSI order, so they need no ansiOf.
        c.foreground = light ? 0 : 7;
    }
    return c;
}

int nearestVga(Rgb colour) {
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < 16; ++i) {
        long d = distance(colour, kVgaColours[i]);
        // An exact match has distance 0, which no later entry can beat.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace zarb::terminal
