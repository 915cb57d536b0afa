// Recorded sessions: the size of a recorded ten-level campaign and of a 1000-step match, as a
// file and as a link, and what checking the campaign's recording costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "content/delivered_table.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/match/match.h"
#include "session/layers.h"
#include "session/recorder.h"
#include "session/recording_link.h"
#include "tests/harness/recorded_campaign.h"

namespace {

using namespace zarb;

// The static local is recorded on the first call and kept for the rest of the program. The
// benchmark library may call the benchmark function several times, and all of those calls share
// this one recording.
const recording::Recording& campaign() {
    static const recording::Recording rec = recorded_campaign::record(deliveredTable());
    return rec;
}

// The same ten levels played long: the worm sweeps most of the field on three of them, and
// the checks come every 1024 steps, as the game records them.
const recording::Recording& longCampaign() {
    static const recording::Recording rec =
        recorded_campaign::record(deliveredTable(), 1024, recorded_campaign::farApples);
    return rec;
}

// A whole session's --check as the world's table runs it on every submission: the bytes
// decoded, the session played with no screen, the verdict.
void checkCampaign(benchmark::State& state, const recording::Recording& rec) {
    const std::vector<uint8_t> bytes = recording::encode(rec);
    uint64_t steps = 0;
    for (auto _ : state) {
        const LoadedRecording loaded = loadRecording(bytes, recording::Program::kZarb);
        const Verdict verdict =
            checkSession({recording::Program::kZarb, &deliveredTable()}, loaded, recorded_campaign::playGame);
        if (verdict.kind != Verdict::Kind::kRecordedSession) state.SkipWithError("the campaign's playback differs");
        steps = verdict.steps;
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["link_bytes"] = static_cast<double>(recordingLink("index.html", bytes).size());
}

// The ten levels, the high scores, KONEC.
void BM_CheckTenLevelCampaign(benchmark::State& state) { checkCampaign(state, campaign()); }
BENCHMARK(BM_CheckTenLevelCampaign)->Unit(benchmark::kMillisecond);

void BM_CheckLongTenLevelCampaign(benchmark::State& state) { checkCampaign(state, longCampaign()); }
BENCHMARK(BM_CheckLongTenLevelCampaign)->Unit(benchmark::kMillisecond);

// Two worms circling squares of their own for a thousand steps and more, then one turns into
// the other's path... or the wall; what the match recording holds per step.
recording::Recording recordMatch() {
    headless::HeadlessRig rig;
    Game game(rig.console);
    game.delayUnit = 10;
    rig.console.setTextMode(TextMode::Text80x50);
    // The apples away from both squares: rows 22..48 of columns 2..29, then rows 2..20 of 22..49.
    std::vector<uint32_t> draws;
    for (int row = 22; row <= 48 && draws.size() < 2 * kMatchApples; ++row)
        for (int column = 2; column <= 29 && draws.size() < 2 * kMatchApples; ++column)
            draws.insert(draws.end(), {static_cast<uint32_t>(row - 2), static_cast<uint32_t>(column - 2)});
    for (int row = 2; row <= 20 && draws.size() < 2 * kMatchApples; ++row)
        for (int column = 22; column <= 49 && draws.size() < 2 * kMatchApples; ++column)
            draws.insert(draws.end(), {static_cast<uint32_t>(row - 2), static_cast<uint32_t>(column - 2)});
    rig.random.queue(draws);

    rig.keys.key(' ');
    constexpr uint64_t kStep = 100;
    for (int lap = 0; lap < 16; ++lap) {
        const uint64_t at = kStep * 72 * lap;
        rig.keys.extended(kKeyDown, at + kStep * 18).key('w', at + kStep * 18 + 1);
        rig.keys.extended(kKeyLeft, at + kStep * 36).key('d', at + kStep * 36 + 1);
        rig.keys.extended(kKeyUp, at + kStep * 54).key('s', at + kStep * 54 + 1);
        rig.keys.extended(kKeyRight, at + kStep * 72).key('a', at + kStep * 72 + 1);
    }
    recording::RecorderOptions options;
    options.storeRandomDraws = true;
    recording::Recorder recorder(rig.devices(), options);
    const Devices d = recorder.devices();
    Console console(d.display, d.keyboard, rig.tones, rig.clock, d.random, rig.files);
    Game recorded(console);
    recorded.delayUnit = 10;
    console.setTextMode(TextMode::Text80x50);
    uint32_t end = 0;
    try {
        runTwoPlayerMatch(recorded);
    } catch (const headless::ScriptEnded&) {
        end = recording::kEndedWaiting;
    } catch (const ProgramEnd& e) {
        end = static_cast<uint32_t>(e.exitCode);
    }
    return recorder.finish(end);
}

void BM_MatchRecordingSize(benchmark::State& state) {
    static const recording::Recording rec = recordMatch();
    // Declared outside the loop so that the last encoding is still there for the size counters.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes = recording::encode(rec);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Steps are counted from the keyboard events: kNoKey adds its value, the three key kinds add
    // one each. A kNoKey of 17 followed by one kKey makes 18.
    uint64_t steps = 0;
    for (const recording::Event& e : rec.events) {
        if (e.kind == recording::Event::Kind::kNoKey) steps += e.value;
        if (e.kind == recording::Event::Kind::kKeyReady || e.kind == recording::Event::Kind::kKey ||
            e.kind == recording::Event::Kind::kExtended)
            ++steps;
    }
    if (steps < 1000) state.SkipWithError("the match ended before its thousandth step");
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["link_bytes"] = static_cast<double>(recordingLink("index.html", bytes).size());
}
BENCHMARK(BM_MatchRecordingSize)->Unit(benchmark::kMicrosecond);

}  // namespace
