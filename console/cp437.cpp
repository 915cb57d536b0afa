/*
 * Translates between glyph bytes and Unicode characters through constant tables, and supplies what
 * input and output need around that. Going from glyph to character is a plain index; the way back
 * is a binary search in a sorted copy of the same table, followed by a short list of look-alikes.
 * For locales with other single-byte sets, iconv is asked once per upper-half byte to build a
 * decoding table. Nothing here keeps state between calls.
 */
#include "console/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <string_view>
#include <utility>

namespace zarb::cp437 {
namespace {

// Index: the glyph byte.
constexpr std::array<char16_t, 256> kUnicode = {
    // 0x00: the graphic symbols of the control codes
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades, box pieces and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters people type for a glyph that code page 437 draws with another code point.
constexpr std::array<std::pair<char32_t, uint8_t>, 4> kLookAlikes = {{
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2211, 0xE4},  // n-ary sum for capital sigma
}};

// Sorted (character, glyph) pairs for the way back.
struct ReverseTable {
    // Pairs compare by character first, so sorting them orders the table for the binary search in
    // fromUnicode. The table is built at compile time from kUnicode, so the two directions cannot
    // drift apart.
    std::array<std::pair<char32_t, uint8_t>, 256> entries{};
    constexpr ReverseTable() {
        for (int g = 0; g < 256; ++g) entries[g] = {kUnicode[g], static_cast<uint8_t>(g)};
        std::sort(entries.begin(), entries.end());
    }
};
constexpr ReverseTable kReverse;

// Index: the glyph byte. The ASCII stand-in of every glyph, also used behind line drawing.
constexpr std::string_view kAscii =
    " @@v+++*#o#mfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>:%#|++++++|+++++"
    "++++-++++++++-+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
// fallbackOf indexes with any byte value and no range check, so a missing or extra character in
// the rows above must stop the build.
static_assert(kAscii.size() == 256, "one stand-in per glyph");

}  // namespace

// The table holds 0 for glyph 0, which is no drawable character, so it is replaced by a space. The
// way back from a space still gives glyph 32.
char32_t toUnicode(uint8_t glyph) { return glyph == 0 ? U' ' : kUnicode[glyph]; }

std::optional<uint8_t> fromUnicode(char32_t character) {
    const auto& e = kReverse.entries;
    // Pairing the character with glyph 0, the smallest second value, makes the search land on the
    // first entry for that character, if there is one. U+2588 lands on the entry with glyph 219.
    auto it = std::lower_bound(e.begin(), e.end(), std::pair<char32_t, uint8_t>{character, 0});
    if (it != e.end() && it->first == character) return it->second;
    // Reached only when the table lacks the character, so a look-alike can never override an exact
    // match.
    for (const auto& [look, glyph] : kLookAlikes) {
        if (look == character) return glyph;
    }
    return std::nullopt;
}

Fallback fallbackOf(uint8_t glyph) { return {kAscii[glyph], glyph == 219}; }

std::optional<std::array<char32_t, 128>> upperHalfOf(const char* codeset) {
    if (codeset == nullptr) return std::nullopt;
    const std::string name(codeset);
    // These names are compared exactly. Another spelling goes on to iconv, where a multi-byte set
    // is recognised by its behaviour instead.
    if (name == "UTF-8" || name == "ANSI_X3.4-1968" || name == "ASCII") return std::nullopt;
    // Naming the byte order gives output without a byte order mark and in a fixed layout, so the
    // assembly below works on any host.
    iconv_t convert = iconv_open("UTF-32LE", codeset);
    if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Starts as all zeros, the mark for a byte that is no character; bytes that fail to convert
    // simply keep it.
    std::array<char32_t, 128> table{};
    bool singleByte = true;
    for (int b = 0x80; b <= 0xFF && singleByte; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inPointer = &in;
        auto* outPointer = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(convert, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every byte
        if (iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
            // EINVAL: the byte only starts a character, so the set is not one byte a character.
            if (errno == EINVAL) singleByte = false;
            continue;
        }
        // Accepts exactly one UTF-32 character; a byte that yields none or several stays 0. The
        // euro sign arrives as AC 20 00 00 and is put together as 0x20AC.
        if (sizeof out - outLeft == 4) {
            table[b - 0x80] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        }
    }
    // Closed before the result is judged, so both returns below release the converter.
    iconv_close(convert);
    if (!singleByte) return std::nullopt;
    return table;
}

// The first byte's high bits tell the length, and each further byte carries six bits under 0x80.
// U+00E9 becomes C3 A9, and U+2588 becomes E2 96 88.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace zarb::cp437
