// A headless console and a Game for the campaign's scenario tests, with helpers that place the
// apples where a test wants them and read the panel and the playfield back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/campaign/campaign.h"
#include "game/campaign/campaign_state.h"
#include "game/campaign/levels.h"
#include "game/campaign/step_loop.h"
#include "game/game.h"

namespace zarb::campaign_tests {

struct Place {
    int column;
    int row;
};

// One scene: a console on the headless devices, the game and a campaign at level 1.
class CampaignScene {
public:
    CampaignScene() {
        rig.console.setTextMode(TextMode::Text80x50);
        game.delayUnit = 10;  // stepPause 100
    }

    // Queues the random draws that put the first apples of the next set-up on `places`, in
    // order, and the rest of the level's `total` at the far end of row 49.
    void applesAt(std::vector<Place> places, int total) {
        const int given = static_cast<int>(places.size());
        for (int j = 0; j < total - given; ++j) places.push_back({49 - j % 48, 49 - j / 48});
        for (const Place& p : places) rig.random.queue({static_cast<uint32_t>(p.row - 2), static_cast<uint32_t>(p.column - 2)});
    }

    // Sets up an attempt at the campaign's level on the apples given, with an ordinary start key.
    AttemptState startAttempt(std::vector<Place> apples = {}) {
        applesAt(std::move(apples), appleCountOf(campaign.level));
        rig.keys.key(' ');
        return setUpAttempt(game, campaign);
    }

    // Plays one step; nullopt when it was left waiting for a key the script does not have.
    std::optional<bool> step(AttemptState& attempt) {
        std::optional<bool> over;
        headless::runUntilEnd([&] { over = playStep(game, campaign, attempt); });
        return over;
    }

    uint8_t glyph(int column, int row) const { return rig.console.cellGlyph(column, row); }
    TextAttribute attribute(int column, int row) const { return rig.console.cellAttribute(column, row); }
    std::string text(int column, int row, int length) const { return rig.rowText(row, column, column + length - 1); }

    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    Game game{rig.console};
    CampaignState campaign;
};

class CampaignFixture : public ::testing::Test, public CampaignScene {};

}  // namespace zarb::campaign_tests
