// The two ways a pixel frontend packs a pixel of the palette: 0x00RRGGBB words (a window's
// texture) or R, G, B, A bytes (a web canvas).
#pragma once

#include <cstdint>

#include "console/palette.h"

namespace zarb::pixels {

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
