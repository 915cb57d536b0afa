// The worm chosen on "VOLBA ZARBU" is the worm the single-player game then shows: through the
// real main menu, the selection screen and the first attempt's side panel.
#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"

namespace zarb {
namespace {

TEST(SelectionFlow, ChosenNameAndColourReachTheCampaignSidePanel) {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    rig.console.clearScreen();

    rig.keys.down().down().enter();                       // menu: to "VOLBA ZARBU"
    rig.keys.enter().type("EVA").enter();                 // one player, the name
    rig.keys.down().right().right().enter();              // light blue, middle right
    rig.keys.up().up().enter();                           // menu: "START 1 ZARB"
    EXPECT_EQ(headless::runUntilEnd([&] { runMainMenu(game); }), std::nullopt);

    EXPECT_EQ(game.playerName1, "EVA");
    EXPECT_EQ(game.wormColour1, kLightBlue);
    // The first attempt waits for its key with the panel drawn.
    EXPECT_EQ(rig.rowText(3, 61, 64), "EVA ");
    EXPECT_EQ(rig.console.cellGlyph(51, 1), kGlyphBlock);
    EXPECT_EQ(rig.console.cellAttribute(51, 1), kLightBlue);
    EXPECT_EQ(rig.console.cellAttribute(79, 30), kLightBlue);
}

}  // namespace
}  // namespace zarb
