// The layer that seats a second player who is not at the keyboard (the computer).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "frontends/headless/headless.h"
#include "session/second_player_layer.h"

namespace zarb {
namespace {

// Presses 'd' at its second check; notes the screen's first cell at each one.
struct Noted final : SecondPlayer {
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override {
        seen.emplace_back(shown.at(1, 1).glyph, step);
        return step == 1 ? std::optional<KeyEvent>(KeyEvent{'d', false}) : std::nullopt;
    }
    std::vector<std::pair<uint8_t, uint64_t>> seen;
};

TEST(SecondPlayerLayer, AskedAtEveryCheckWithTheScreenShownItsKeysFollowTheKeyboardsAndTheMatchDropsTheKeyboardsWasd) {
    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    rig.keys.key('w', 0).key('q', 50).key('S', 100).key('x', 100);
    Noted player;
    std::string taken;
    Devices devices = rig.devices();
    const int code = runThroughLayer(secondPlayerLayer(player), devices, [&](Console& c) {
        c.setCellGlyph(1, 1, 'A');
        c.keyWaiting();  // the keyboard's w; the player presses nothing
        taken.push_back(static_cast<char>(c.readKey()));
        c.setCellGlyph(1, 1, 'B');
        c.pause(50);
        c.keyWaiting();  // the keyboard's q and the player's d, in that order
        taken.push_back(static_cast<char>(c.readKey()));
        taken.push_back(static_cast<char>(c.readKey()));
        c.tell(GameEvent(GameEvent::Kind::kMatchBegan));
        c.pause(50);
        c.keyWaiting();  // in the match the keyboard's S would steer player two's worm
        taken.push_back(static_cast<char>(c.readKey()));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(taken, "wqdx");
    EXPECT_EQ(player.seen, (std::vector<std::pair<uint8_t, uint64_t>>{{'A', 0}, {'B', 1}, {'B', 2}}));
}

}  // namespace
}  // namespace zarb
