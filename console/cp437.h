// Code page 437, the glyph set of the game's screen, mapped to and from Unicode: the real
// display shows each glyph byte as its Unicode character, and the keyboard turns typed
// characters back into glyph bytes. Terminals without Unicode get line drawing and ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zarb::cp437 {

// The character shown for a glyph: 1-31 and 127 are the graphic symbols (2 is U+263B, 3 the
// heart), 219 is U+2588, the box pieces are box-drawing characters. 0 shows as a blank.
char32_t toUnicode(uint8_t glyph);

// The glyph for a character, or nothing when code page 437 lacks it. The inverse of
// toUnicode for 1-255; a few look-alikes (Greek beta, micro sign, ohm) are accepted as the
// glyphs people type for them.
std::optional<uint8_t> fromUnicode(char32_t character);

// Appends the UTF-8 bytes of a character.
void appendUtf8(std::string& out, char32_t c);

// How a glyph is drawn where the terminal cannot show Unicode.
enum class LineDrawing : uint8_t {
    kNone,  // use the ASCII stand-in
    kBlock,
    kBoard,         // light shade
    kCheckerBoard,  // medium and dark shades
    kHorizontal,
    kVertical,
    kUpperLeft,
    kUpperRight,
    kLowerLeft,
    kLowerRight,
    kTeeLeft,   // ├: joins to the right
    kTeeRight,  // ┤
    kTeeUp,     // ┴
    kTeeDown,   // ┬
    kCross,
    kDiamond,
    kBullet,
    kDegree,
    kPlusMinus,
    kArrowUp,
    kArrowDown,
    kArrowLeft,
    kArrowRight,
    kLessEqual,
    kGreaterEqual,
    kPi,
    kSterling,
};

struct Fallback {
    LineDrawing lineDrawing;  // kNone: draw `ascii`
    char ascii;               // always printable ASCII; also what stands in for lineDrawing
};

Fallback fallbackOf(uint8_t glyph);

}  // namespace zarb::cp437
