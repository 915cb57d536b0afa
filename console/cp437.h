// Code page 437, the glyph set of the game's screen, mapped to and from Unicode: the real
// display shows each glyph byte as its Unicode character, and the keyboard turns typed
// characters back into glyph bytes. Terminals without Unicode get ASCII stand-ins.
#pragma once

#include <array>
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

// How a glyph is drawn where the locale cannot show Unicode: a printable ASCII character
// chosen here, so the screen looks the same on every terminal and never depends on a
// character set the terminal may lack. A solid glyph (the full block) is drawn as a space in
// reverse video where the terminal has reverse video, and as its ASCII character elsewhere.
struct Fallback {
    char ascii;  // always printable ASCII
    bool solid;
};

Fallback fallbackOf(uint8_t glyph);

// The characters of a single-byte character set's upper half (bytes 0x80..0xFF, index byte -
// 0x80; 0 where a byte is no character), for decoding what is typed in a locale without
// UTF-8. Nothing when `codeset` is UTF-8, plain ASCII, unknown, or not one byte a character.
std::optional<std::array<char32_t, 128>> upperHalfOf(const char* codeset);

}  // namespace zarb::cp437
