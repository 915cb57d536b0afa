// The windows' icon is the main menu's apple as the menu draws it today.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "console/palette.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "programs/apple_icon.h"

namespace zarb {
namespace {

TEST(AppleIcon, IsTheMenusAppleCellForCell) {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.menuColumn = 1;
    rig.console.setTextMode(TextMode::Text80x50);
    try {
        runMainMenu(game);
    } catch (const headless::ScriptEnded&) {
    }
    const window::IconPicture icon = appleIcon();
    ASSERT_EQ(icon.width, 52);
    ASSERT_EQ(icon.height, 35);
    // The apple stands from column 12, its stem from row 10.
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            const int column = 12 + x, row = 10 + y;
            const uint8_t glyph = rig.console.cellGlyph(column, row);
            const TextAttribute a = rig.console.cellAttribute(column, row);
            const int expected = glyph == kGlyphBlock ? foregroundOf(a) : backgroundOf(a) != 0 ? backgroundOf(a) : -1;
            ASSERT_EQ(icon.colours[static_cast<std::size_t>(y) * icon.width + x], expected)
                << "cell " << column << "," << row << ": run desktop/make-icons after changing the apple";
        }
}

// The scalable icon that desktop/make-icons writes beside the PNG ones is the same apple: its
// squares, read back cell by cell, give the window's icon.
TEST(AppleIcon, TheScalableIconIsTheSameAppleSquareForSquare) {
    std::ifstream in(ZARB_SOURCE_DIR "/desktop/icons/hicolor/scalable/apps/zarb.svg");
    ASSERT_TRUE(in) << "no scalable icon: run desktop/make-icons";
    const std::string svg(std::istreambuf_iterator<char>(in), {});
    const window::IconPicture icon = appleIcon();
    std::vector<int> seen(icon.colours.size(), -1);
    const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="1" fill="#([0-9a-f]{6})"/>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), width = std::stoi((*it)[3]);
        const unsigned long rgb = std::stoul((*it)[4], nullptr, 16);
        int colour = -1;
        for (int c = 0; c < 16; ++c) {
            const Rgb v = kVgaColours[c];
            if ((static_cast<unsigned long>(v.red) << 16 | v.green << 8 | v.blue) == rgb) colour = c;
        }
        ASSERT_GE(colour, 0) << it->str() << " is not a VGA colour";
        ASSERT_TRUE(y < icon.height && x + width <= icon.width) << it->str();
        for (int i = x; i < x + width; ++i) seen[static_cast<std::size_t>(y) * icon.width + i] = colour;
    }
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            ASSERT_EQ(seen[static_cast<std::size_t>(y) * icon.width + x], icon.colours[static_cast<std::size_t>(y) * icon.width + x])
                << "cell " << x << "," << y << ": run desktop/make-icons after changing the menu";
    // Square, with the apple in the middle, as the PNG icons have it.
    EXPECT_NE(svg.find("viewBox=\"0 -8.5 52 52\""), std::string::npos);
}

}  // namespace
}  // namespace zarb
