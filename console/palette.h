// The 16 colours of the PC's text screen as red, green and blue, and the two ways a frontend
// packs a pixel: 0x00RRGGBB words (a window's texture) or R, G, B, A bytes (a web canvas).
#pragma once

#include <array>
#include <cstdint>

namespace zarb::pixels {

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

enum class PixelFormat : uint8_t {
    kXrgb8888,  // one 32-bit word 0x00RRGGBB a pixel
    kRgba8888,  // the bytes R, G, B, 255 in memory order, whatever the machine's byte order
};

// The 32-bit value that, stored in memory, gives the pixel in this format.
constexpr uint32_t packPixel(Rgb c, PixelFormat format, bool littleEndian = true) {
    if (format == PixelFormat::kXrgb8888)
        return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
    return littleEndian ? (0xFF000000u | (uint32_t{c.blue} << 16) | (uint32_t{c.green} << 8) | c.red)
                        : ((uint32_t{c.red} << 24) | (uint32_t{c.green} << 16) | (uint32_t{c.blue} << 8) | 0xFFu);
}

}  // namespace zarb::pixels
