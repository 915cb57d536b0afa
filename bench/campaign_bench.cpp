// What the single-player game costs beside its pauses, on the headless devices: one step of a
// worm of 500 body cells (the panel refresh, the trail and the pupils), and a whole scripted
// attempt at level 1 from its set-up to its end box, played alone and recorded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/campaign/attempt_end.h"
#include "game/campaign/campaign.h"
#include "game/campaign/step_loop.h"
#include "game/game.h"
#include "session/recorder.h"
#include "tests/harness/serpentine_route.h"

namespace {

using namespace zarb;

struct Place {
    int column;
    int row;
};

// A closed route through every interior cell: right along row 2, then row by row over
// columns 3..49 down to row 49, and back up column 2. At 2304 cells it is far longer than
// the worm, so the head never meets its body.
std::vector<Place> closedRoute() {
    std::vector<Place> route;
    for (int c = 2; c <= 49; ++c) route.push_back({c, 2});
    for (int r = 3; r <= 49; ++r) {
        bool leftward = r % 2 == 1;
        for (int i = 0; i < 47; ++i) route.push_back({leftward ? 49 - i : 3 + i, r});
    }
    for (int r = 49; r >= 3; --r) route.push_back({2, r});
    return route;
}

Heading headingToward(Place from, Place to) {
    if (to.column > from.column) return Heading::Right;
    if (to.column < from.column) return Heading::Left;
    return to.row < from.row ? Heading::Up : Heading::Down;
}

void BM_CampaignStepWormOf500(benchmark::State& state) {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    rig.console.setTextMode(TextMode::Text80x50);
    CampaignState campaign;
    rig.keys.key(' ');
    AttemptState attempt = setUpAttempt(game, campaign);
    for (int r = 2; r <= 49; ++r)  // no apples: the worm keeps its length
        for (int c = 2; c <= 49; ++c)
            if (rig.console.cellGlyph(c, r) == kGlyphApple) rig.console.setCellGlyph(c, r, kGlyphSpace);
    attempt.wormLength = 500;

    const std::vector<Place> route = closedRoute();
    std::size_t at = 0;
    auto advance = [&] {
        attempt.heading = headingToward(route[at], route[(at + 1) % route.size()]);
        at = (at + 1) % route.size();
        return playStep(game, campaign, attempt);
    };
    for (int i = 0; i < 600; ++i) advance();  // the body grows out to its 500 cells

    int sinceClear = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(advance());
        if (++sinceClear == 4096) {  // the logs of the headless devices grow with every step
            rig.tones.clear();
            rig.clock.clearSleeps();
            sinceClear = 0;
        }
    }
    if (attempt.crashed) state.SkipWithError("the worm crashed during the run");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CampaignStepWormOf500);

// Level 1 with its ten apples at the ends of rows 2 to 11: the worm sweeps those rows along the
// serpentine route, 479 steps, then the end box and its key.
constexpr int kLevel1Steps = 479;

void scriptLevel1(headless::HeadlessRig& rig) {
    for (int row = 2; row <= 11; ++row) {
        const int column = row % 2 == 0 ? 49 : 2;
        rig.random.queue({static_cast<uint32_t>(row - 2), static_cast<uint32_t>(column - 2)});
    }
    rig.keys.key(' ');
    route::scriptAttempt(rig.keys, 0, 100, kLevel1Steps);
    rig.keys.key('x');
}

// Kept out of line so that a profiler can count exactly one run (bench/campaign_callgrind).
[[gnu::noinline]] bool playLevel1(Game& game, CampaignState& campaign) {
    AttemptState attempt = setUpAttempt(game, campaign);
    runAttempt(game, campaign, attempt);
    return finishAttempt(game, campaign, attempt);
}

void BM_CampaignScriptedLevel1(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<headless::HeadlessRig>();
        Game game(rig->console);
        game.delayUnit = 10;
        rig->console.setTextMode(TextMode::Text80x50);
        scriptLevel1(*rig);
        CampaignState campaign;
        state.ResumeTiming();

        const bool goesOn = playLevel1(game, campaign);

        state.PauseTiming();
        if (!goesOn || campaign.level != 2 || rig->clock.sleeps().size() != kLevel1Steps)
            state.SkipWithError("the scripted run did not complete level 1");
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLevel1Steps);
}
BENCHMARK(BM_CampaignScriptedLevel1)->Unit(benchmark::kMicrosecond);

// The same level recorded as it is played, as the installed game records every session: what
// the recorder adds to a step.
void BM_CampaignScriptedLevel1Recorded(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<headless::HeadlessRig>();
        scriptLevel1(*rig);
        recording::RecorderOptions options;
        options.storeRandomDraws = true;  // the fixed draws that put the apples on the route
        auto recorder = std::make_unique<recording::Recorder>(rig->devices(), options);
        auto console = std::make_unique<Console>(recorder->devices());
        Game game(*console);
        game.delayUnit = 10;
        console->setTextMode(TextMode::Text80x50);
        CampaignState campaign;
        state.ResumeTiming();

        const bool goesOn = playLevel1(game, campaign);

        state.PauseTiming();
        if (!goesOn || campaign.level != 2 || recorder->steps() < kLevel1Steps)
            state.SkipWithError("the scripted run did not complete level 1");
        console.reset();
        recorder.reset();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLevel1Steps);
}
BENCHMARK(BM_CampaignScriptedLevel1Recorded)->Unit(benchmark::kMicrosecond);

}  // namespace
