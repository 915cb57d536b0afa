/*
 * Recognises text cells in a picture by matching its pixels against the glyph table and the
 * palette. cell() does the work: it turns 64 sample points into palette indices, splits them into
 * two colours and looks the resulting bitmap up in a table built on first use. rowText() and
 * text() call it for columns 1 to 80 and only choose how to print the outcome. Nothing is cached
 * per picture, so a call to cell() samples the pixels anew.
 */
#include "tests/harness/shot.h"

#include <algorithm>
#include <array>
#include <map>

#include "frontends/pixels/glyphs.h"
#include "frontends/pixels/pixel_format.h"

namespace zarb::pixeltest {
namespace {

// The glyph of each bitmap, printable codes first where several codes look alike (0, 32 and
// 255 are all blank).
const std::map<pixels::GlyphBitmap, uint8_t>& glyphOfBitmap() {
    static const std::map<pixels::GlyphBitmap, uint8_t> table = [] {
        std::map<pixels::GlyphBitmap, uint8_t> t;
        // emplace keeps the first entry for a bitmap, so counting from 32 to 287 modulo 256 leaves
        // codes 0 to 31 for last: a blank stays 32 although 255 and 0 come by later.
        for (int code = 32; code < 256 + 32; ++code) t.emplace(pixels::kGlyphs[code % 256], static_cast<uint8_t>(code % 256));
        return t;
    }();
    return table;
}

// Ignores the top byte, which holds no colour, and wants an exact match; -1 means the pixel is no
// palette colour.
int colourOf(uint32_t pixel) {
    for (int c = 0; c < 16; ++c)
        if (pixels::packPixel(kVgaColours[c], pixels::PixelFormat::kXrgb8888) == (pixel & 0xFFFFFF)) return c;
    return -1;
}

}  // namespace

Shot::Shot(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

CellSeen Shot::cell(int column, int row) const {
    const int s = scale();
    // The width needs no check of its own because the scale is derived from it; a 1280 x 700
    // picture has scale 2 but fewer than the 800 rows that needs, so its cells stay unknown.
    if (s < 1 || column < 1 || column > 80 || row < 1 || row > 50 || height_ < 400 * s) return {};
    std::array<int, 64> colours{};
    int a = -1, b = -1;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Samples near the middle of the s x s block that shows one dot: at scale 3, column 2
            // and x = 0 read pixel 8 * 3 + 1 = 25.
            const int c = colourOf(pixel(((column - 1) * 8 + x) * s + s / 2, ((row - 1) * 8 + y) * s + s / 2));
            if (c < 0) return {};
            colours[y * 8 + x] = c;
            if (a < 0 || a == c) {
                a = c;
            } else if (b < 0 || b == c) {
                b = c;
            } else {
                return {};  // three colours: no glyph
            }
        }
    if (b < 0) return {219, a, a, true, true};  // a block, or a blank on that colour
    const auto bitmapOf = [&](int fore) {
        pixels::GlyphBitmap bits{};
        // The leftmost dot is the top bit: i = 10 is row 1, x = 2, and sets 0x20 in bits[1].
        for (int i = 0; i < 64; ++i)
            if (colours[i] == fore) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return bits;
    };
    const auto& table = glyphOfBitmap();
    CellSeen best;
    for (auto [fore, back] : {std::pair{a, b}, std::pair{b, a}}) {
        auto found = table.find(bitmapOf(fore));
        if (found == table.end()) continue;
        CellSeen seen{found->second, fore, back, true, false};
        // When a bitmap and its inverse are both glyphs, either reading fits the pixels; the one
        // with a background below 8 wins, and otherwise the first found stays.
        if (!best.known || (best.background >= 8 && back < 8)) best = seen;
    }
    if (best.known) return best;
    // The text cursor's underline fills the last two rows in the foreground colour: the
    // glyph is the one whose first six rows these are.
    for (auto [fore, back] : {std::pair{a, b}, std::pair{b, a}}) {
        pixels::GlyphBitmap bits = bitmapOf(fore);
        if (bits[6] != 0xFF || bits[7] != 0xFF) continue;
        for (int code = 32; code < 256 + 32; ++code) {
            const pixels::GlyphBitmap& g = pixels::kGlyphs[code % 256];
            if (std::equal(g.begin(), g.begin() + 6, bits.begin())) {
                CellSeen seen{static_cast<uint8_t>(code % 256), fore, back, true, false};
                seen.underCursor = true;
                return seen;
            }
        }
    }
    return best;
}

std::string Shot::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
        const CellSeen c = cell(column, row);
        text += !c.known ? '?' : c.solid ? ' ' : static_cast<char>(c.glyph);
    }
    return text;
}

// Rows below the picture are dropped, while columns to its right are filled with 0, so the rows
// that remain keep the full width. x and y must not be negative, as pixel() does not check them.
Shot Shot::crop(int x, int y, int width, int height) const {
    std::vector<uint32_t> part;
    for (int row = y; row < y + height && row < height_; ++row)
        for (int column = x; column < x + width; ++column) part.push_back(column < width_ ? pixel(column, row) : 0);
    const int rows = static_cast<int>(part.size()) / std::max(width, 1);
    return Shot(width, rows, std::move(part));
}

std::string Shot::text() const {
    std::string all;
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const CellSeen c = cell(column, row);
            all += !c.known                                          ? '?'
                   : c.solid                                         ? (c.foreground == 0 ? ' ' : '#')
                   : (c.glyph >= 32 && c.glyph < 127)                ? static_cast<char>(c.glyph)
                                                                     : '%';
        }
        all += '\n';
    }
    return all;
}

}  // namespace zarb::pixeltest
