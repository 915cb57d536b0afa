// The windows' icon is the main menu's apple as the menu draws it today.
#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "frontends/window/apple_icon.h"
#include "game/game.h"
#include "game/shell/start_up.h"

namespace zarb::window {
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
    const IconPicture icon = appleIcon();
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
                << "cell " << column << "," << row << ": run desktop/make-icons after changing the menu";
        }
}

}  // namespace
}  // namespace zarb::window
