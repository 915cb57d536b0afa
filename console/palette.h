// The 16 colours of the PC's text screen as red, green and blue: the one palette every
// frontend shows (the terminal picks its nearest entries, the window and the web page draw
// with it) and the icons are drawn in.
#pragma once

#include <array>
#include <cstdint>

namespace zarb {

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Colour numbers 0..15 in VGA order: 0 black, 1 blue, ... 6 brown, ... 15 white.
constexpr std::array<Rgb, 16> kVgaColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The VGA colour 0..15 as the PC showed it (only the low four bits count).
constexpr Rgb vgaRgb(int colour) { return kVgaColours[static_cast<std::size_t>(colour & 15)]; }

}  // namespace zarb
