// Draws the desktop's icons from the main menu's apple (content/pictures.h):
//   desktop/icons/hicolor/NxN/apps/zarb.png         the icon files, N = 16 32 48 64 128 256
//   desktop/icons/hicolor/scalable/apps/zarb.svg    the same apple as squares, at any size
//   frontends/web/page/icons/apple-N.png             the web page's icons, N = 192 512
//   frontends/web/page/icons/apple-maskable-N.png    the same for a shape of the phone's own
//   make_icons SOURCE_DIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "console/palette.h"
#include "content/pictures.h"

namespace {

using Apple = zarb::ColourPicture;

// --- a PNG writer small enough to keep here: stored (uncompressed) deflate blocks ---------
uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    png += typed;
    put32(png, crc32(typed));
}

void writePng(const std::filesystem::path& path, int side, const std::vector<uint8_t>& rgba) {
    std::string raw;
    for (int y = 0; y < side; ++y) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y) * side * 4]), side * 4);
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>((~n >> 8) & 0xFF);
        zlib.append(raw, at, n);
        at += n;
        if (n == 0) break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<uint32_t>(side));
    put32(header, static_cast<uint32_t>(side));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << png;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The apple centred in a square, each icon pixel the average of the picture it covers, so
// that the small sizes keep the round shape.
std::vector<uint8_t> iconPixels(const Apple& apple, int side) {
    const int square = std::max(apple.width, apple.height);
    const double left = (square - apple.width) / 2.0, top = (square - apple.height) / 2.0;
    constexpr int kSamples = 8;  // per icon pixel and axis
    std::vector<uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0, alpha = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = (x + (sx + 0.5) / kSamples) * square / side - left;
                    const double py = (y + (sy + 0.5) / kSamples) * square / side - top;
                    if (px < 0 || py < 0 || px >= apple.width || py >= apple.height) continue;
                    const int c = apple.colours[static_cast<std::size_t>(py) * apple.width + static_cast<int>(px)];
                    if (c < 0) continue;
                    const zarb::Rgb rgb = zarb::kVgaColours[c];
                    r += rgb.red;
                    g += rgb.green;
                    b += rgb.blue;
                    alpha += 1;
                }
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            if (alpha > 0) {
                p[0] = static_cast<uint8_t>(r / alpha + 0.5);
                p[1] = static_cast<uint8_t>(g / alpha + 0.5);
                p[2] = static_cast<uint8_t>(b / alpha + 0.5);
            }
            p[3] = static_cast<uint8_t>(255.0 * alpha / (kSamples * kSamples) + 0.5);
        }
    return rgba;
}

// The apple on black for a phone that crops its icons to a shape of its own (a circle, a
// rounded square): every pixel opaque, and the apple within the middle circle of 80 % of the
// side that every such shape keeps, its bounding box's corners a little inside it.
std::vector<uint8_t> maskableIconPixels(const Apple& apple, int side) {
    constexpr double kSafeDiameter = 0.8, kMargin = 0.97;
    const double diagonal = std::hypot(double(apple.width), double(apple.height));
    const double cellsPerPixel = diagonal / (kSafeDiameter * kMargin * side);
    constexpr int kSamples = 8;
    std::vector<uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = (x + (sx + 0.5) / kSamples - side / 2.0) * cellsPerPixel + apple.width / 2.0;
                    const double py = (y + (sy + 0.5) / kSamples - side / 2.0) * cellsPerPixel + apple.height / 2.0;
                    if (px < 0 || py < 0 || px >= apple.width || py >= apple.height) continue;
                    const int c = apple.colours[static_cast<std::size_t>(py) * apple.width + static_cast<int>(px)];
                    if (c < 0) continue;
                    const zarb::Rgb rgb = zarb::kVgaColours[c];
                    r += rgb.red;
                    g += rgb.green;
                    b += rgb.blue;
                }
            constexpr double kAll = kSamples * kSamples;
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = static_cast<uint8_t>(r / kAll + 0.5);
            p[1] = static_cast<uint8_t>(g / kAll + 0.5);
            p[2] = static_cast<uint8_t>(b / kAll + 0.5);
            p[3] = 255;
        }
    return rgba;
}

// The apple as an SVG picture: one square a cell, each row's runs of one colour as one
// rectangle, centred in a square like the PNG icons.
void writeSvg(const Apple& apple, const std::filesystem::path& path) {
    const int square = std::max(apple.width, apple.height);
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Generated by desktop/make_icons from the main menu's drawing; do not edit. -->\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\""
        << -(square - apple.width) / 2.0 << ' ' << -(square - apple.height) / 2.0 << ' ' << square << ' ' << square
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < apple.height; ++y)
        for (int x = 0; x < apple.width;) {
            const int c = apple.colours[static_cast<std::size_t>(y) * apple.width + x];
            int end = x + 1;
            while (end < apple.width && apple.colours[static_cast<std::size_t>(y) * apple.width + end] == c) ++end;
            if (c >= 0) {
                const zarb::Rgb rgb = zarb::kVgaColours[c];
                svg << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"#" << std::hex << std::setfill('0') << std::setw(2) << int{rgb.red}
                    << std::setw(2) << int{rgb.green} << std::setw(2) << int{rgb.blue} << std::dec << "\"/>\n";
            }
            x = end;
        }
    svg << "</svg>\n";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << svg.str();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons SOURCE_DIR\n");
        return 64;
    }
    try {
        const std::filesystem::path source = argv[1];
        const Apple apple = zarb::applePicture();
        for (int side : {16, 32, 48, 64, 128, 256}) {
            const std::string size = std::to_string(side) + "x" + std::to_string(side);
            writePng(source / "desktop/icons/hicolor" / size / "apps/zarb.png", side, iconPixels(apple, side));
        }
        writeSvg(apple, source / "desktop/icons/hicolor/scalable/apps/zarb.svg");
        // The sizes a phone asks of an installed page: its home screen and its start picture.
        for (int side : {192, 512}) {
            const std::string size = std::to_string(side) + ".png";
            writePng(source / "frontends/web/page/icons" / ("apple-" + size), side, iconPixels(apple, side));
            writePng(source / "frontends/web/page/icons" / ("apple-maskable-" + size), side, maskableIconPixels(apple, side));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
