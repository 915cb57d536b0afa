// What the game tells those outside it: a scripted session (a campaign given up at its first
// step, ranked into the table; a match in which player one runs into the border; KONEC),
// driven by the events alone, tells them in order with their values. Nothing here reads a
// cell of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "content/high_score_table.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "tests/game/scores/score_files.h"
#include "tests/game/shell/shell_fixture.h"

namespace zarb {
namespace {

using Kind = GameEvent::Kind;

}  // namespace

// An event as a test's message shows it.
void PrintTo(const GameEvent& e, std::ostream* out) {
    *out << "{kind " << static_cast<int>(e.kind) << ", player " << e.player << ", level " << e.level << ", lives "
         << e.lives << ", score " << e.score << "/" << e.otherScore << ", place " << e.place << ", '" << e.name << "'}";
}

namespace {

TEST(GameEvents, AScriptedCampaignAndMatchTellWhatHappenedInOrder) {
    headless::HeadlessRig rig;
    testing::writeFile("zarbset.dat", testing::unitBytes(10));
    // Fourteen results from 140 down to 10 and one below nothing: a score of 0 ranks fifteenth.
    std::vector<ScoreEntry> table;
    for (int16_t score = 140; score >= 10; score = static_cast<int16_t>(score - 10)) table.push_back({"OLD", score, 1});
    table.push_back({"LOW", -5, 1});
    testing::writeScoreFile(table);

    // The keys, each wait answered from the last event told.
    int menus = 0;
    rig.keys.onWait([&] {
        if (rig.keys.pending() > 0 || rig.events.events.empty()) return;
        switch (rig.events.events.back().kind) {
            case Kind::kMainMenu:
                ++menus;
                if (menus == 1) rig.keys.enter();                           // START 1 ZARB
                if (menus == 2) rig.keys.up().up().up().enter();            // NEJLEPSI ZARBI to START VICE ZARBU
                if (menus == 3) rig.keys.up().up().enter();                 // START VICE ZARBU to KONEC
                break;
            case Kind::kAttemptBegan: rig.keys.key('x').esc(); break;       // given up at the first step
            case Kind::kPanelShown: rig.keys.enter().key('x'); break;       // the box, the key after it
            case Kind::kCampaignEnded: rig.keys.enter(); break;             // the table
            case Kind::kMatchBegan: rig.keys.up(); break;                   // player one into the border
            case Kind::kWormCrashed: rig.keys.key('x'); break;              // the crash's key
            default: break;
        }
    });
    ASSERT_EQ(rig.run([](Console& c) {
                  Game game(c);
                  startUp(game);
              }),
              0);

    std::vector<GameEvent> told;
    std::copy_if(rig.events.events.begin(), rig.events.events.end(), std::back_inserter(told),
                 [](const GameEvent& e) { return e.kind != Kind::kPanelShown; });
    // The match's scores depend on where its thousand apples fell: ten an apple, each.
    for (GameEvent& e : told) {
        if (e.kind != Kind::kMatchEnded) continue;
        EXPECT_EQ(e.score % 10, 0);
        EXPECT_EQ(e.otherScore % 10, 0);
        EXPECT_GE(std::min(e.score, e.otherScore), 0);
        e.score = e.otherScore = 0;
    }
    GameEvent began{Kind::kAttemptBegan};
    began.level = 1;
    began.lives = 3;
    GameEvent ranked{Kind::kCampaignEnded};
    ranked.name = "HRAC 1";
    ranked.level = 1;
    ranked.score = 0;
    ranked.place = 15;
    GameEvent crash{Kind::kWormCrashed};
    crash.player = 1;
    const GameEvent menu{Kind::kMainMenu};
    // The menu is told at every pass of its loop: an arrow's two values are two passes.
    const std::vector<GameEvent> expected = {
        menu, began, ranked,
        menu, menu, menu, menu, menu, menu, menu,
        GameEvent{Kind::kMatchBegan}, crash, GameEvent{Kind::kMatchEnded},
        menu, menu, menu, menu, menu,
    };
    EXPECT_EQ(told, expected);

    // The panel tells its level and score at the set-up and at every step.
    std::vector<GameEvent> panel;
    std::copy_if(rig.events.events.begin(), rig.events.events.end(), std::back_inserter(panel),
                 [](const GameEvent& e) { return e.kind == Kind::kPanelShown; });
    ASSERT_EQ(panel.size(), 2u);
    for (const GameEvent& e : panel) {
        EXPECT_EQ(e.level, 1);
        EXPECT_EQ(e.score, 0);
    }
    // The result went where the event says.
    EXPECT_EQ(testing::readScoreFile()[14], (ScoreEntry{"HRAC 1", 0, 1}));
}

}  // namespace
}  // namespace zarb
