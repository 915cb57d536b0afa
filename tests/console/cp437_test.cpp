// Code page 437 to Unicode and back, and the stand-ins for terminals without Unicode.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace zarb::cp437 {
namespace {

TEST(Cp437, EveryGlyphRoundTripsThroughUnicode) {
    std::set<char32_t> seen;
    // Starts at 1 because glyph 0 shows as a space, like glyph 32, and so cannot come back as
    // itself.
    for (int g = 1; g < 256; ++g) {
        char32_t c = toUnicode(static_cast<uint8_t>(g));
        // The insert fails if an earlier glyph already gave this character, which would make the
        // way back ambiguous.
        EXPECT_TRUE(seen.insert(c).second) << "glyph " << g << " shares its character";
        EXPECT_EQ(fromUnicode(c), std::optional<uint8_t>(g)) << "glyph " << g;
    }
}

TEST(Cp437, GlyphsOfTheGameShowAsTheirSymbols) {
    struct { uint8_t glyph; char32_t shown; } cases[] = {
        {0, U' '},       {1, U'\u263A'}, {2, U'\u263B'}, {3, U'\u2665'}, {24, U'\u2191'},
        {25, U'\u2193'}, {26, U'\u2192'}, {27, U'\u2190'}, {79, U'O'},   {127, U'\u2302'},
        {132, U'\u00E4'}, {179, U'\u2502'}, {191, U'\u2510'}, {192, U'\u2514'}, {196, U'\u2500'},
        {217, U'\u2518'}, {218, U'\u250C'}, {185, U'\u2563'}, {186, U'\u2551'}, {187, U'\u2557'},
        {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'}, {206, U'\u256C'},
        {219, U'\u2588'}, {225, U'\u00DF'}, {255, U'\u00A0'},
    };
    for (auto c : cases) EXPECT_EQ(toUnicode(c.glyph), c.shown) << "glyph " << int(c.glyph);
}

TEST(Cp437, CharactersItLacksHaveNoGlyphAndLookAlikesDo) {
    EXPECT_FALSE(fromUnicode(U'\u20AC'));      // euro sign
    EXPECT_FALSE(fromUnicode(U'\u010D'));      // c with caron
    EXPECT_FALSE(fromUnicode(U'\U0001F600'));  // an emoji
    // This works one way only: glyph 225 itself turns into the sharp s, never into beta.
    EXPECT_EQ(fromUnicode(U'\u03B2'), std::optional<uint8_t>(225));  // beta for sharp s
}

TEST(Cp437, EveryGlyphHasAPlainStandInOfOurOwn) {
    for (int g = 0; g < 256; ++g) {
        const auto glyph = static_cast<uint8_t>(g);
        const Fallback f = fallbackOf(glyph);
        EXPECT_TRUE(f.ascii >= 32 && f.ascii <= 126) << "glyph " << g;
        // Only the full block, 219, is marked solid.
        EXPECT_EQ(f.solid, g == 219) << "glyph " << g;
        // Printable ASCII has to stand for itself, or ordinary text would change on a plain
        // terminal.
        if (g >= 32 && g <= 126) {
            EXPECT_EQ(f.ascii, g);
        }
        // Box pieces: lines as '-' and '|', every corner, tee and cross as '+'.
        const char32_t c = toUnicode(glyph);
        // The Unicode box drawing range. 0x2500 and 0x2550 are the single and double horizontal
        // lines, 0x2502 and 0x2551 the vertical ones; whatever else is in the range must be '+'.
        // The full block lies outside it, at 0x2588.
        if (c >= 0x2500 && c <= 0x257F) {
            const char want = (c == 0x2500 || c == 0x2550) ? '-' : (c == 0x2502 || c == 0x2551) ? '|' : '+';
            EXPECT_EQ(f.ascii, want) << "glyph " << g;
        }
    }
    struct { uint8_t glyph; char shown; } roles[] = {
        {219, '#'}, {2, '@'}, {1, '@'}, {3, 'v'}, {79, 'O'}, {32, ' '}, {24, '^'}, {25, 'v'}, {26, '>'}, {27, '<'},
    };
    for (auto r : roles) EXPECT_EQ(fallbackOf(r.glyph).ascii, r.shown) << "glyph " << int(r.glyph);
}

TEST(Cp437, SingleByteCharsetsGiveTheirUpperHalfAndOthersNothing) {
    auto latin2 = upperHalfOf("ISO-8859-2");
    ASSERT_TRUE(latin2);
    // The table starts at byte 0x80, so a byte's place is its value less 0x80: 0xE1 is entry 0x61.
    EXPECT_EQ((*latin2)[0xE1 - 0x80], U'\u00E1');  // a with acute
    EXPECT_EQ((*latin2)[0xE8 - 0x80], U'\u010D');  // c with caron
    auto latin1 = upperHalfOf("ISO-8859-1");
    ASSERT_TRUE(latin1);
    EXPECT_EQ((*latin1)[0xFC - 0x80], U'\u00FC');
    // Multibyte sets, plain ASCII and unknown names have no such table; the result is empty, not a
    // guess.
    for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "EUC-JP", "no-such-charset"}) {
        EXPECT_FALSE(upperHalfOf(codeset)) << codeset;
    }
}

}  // namespace
}  // namespace zarb::cp437
