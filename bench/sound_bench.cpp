// What the audio callback costs: one 10 ms buffer of the tone synth, silent, with a steady tone,
// and with short beeps starting and stopping inside every buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "console/sound/tone_synth.h"

namespace {

constexpr std::size_t kBuffer = 441;

void renderBuffers(benchmark::State& state, int eventsPerBuffer) {
    zarb::ToneSynth synth(44100);
    std::array<int16_t, kBuffer> out{};
    if (eventsPerBuffer < 0) synth.schedule(0, 1000);  // one tone throughout
    for (auto _ : state) {
        for (int i = 0; i < eventsPerBuffer; ++i) {
            int64_t at = synth.position() + int64_t(i) * int64_t(kBuffer) / eventsPerBuffer;
            synth.schedule(at, i % 2 == 0 ? 2000.0 : 0.0);
        }
        synth.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBuffer));
}

void BM_ToneSynthSilentBuffer(benchmark::State& state) { renderBuffers(state, 0); }
void BM_ToneSynthSteadyToneBuffer(benchmark::State& state) { renderBuffers(state, -1); }
void BM_ToneSynthBeepsInEveryBuffer(benchmark::State& state) { renderBuffers(state, 4); }

BENCHMARK(BM_ToneSynthSilentBuffer);
BENCHMARK(BM_ToneSynthSteadyToneBuffer);
BENCHMARK(BM_ToneSynthBeepsInEveryBuffer);

}  // namespace

// The benchmark program's entry point, weak so that a main of the bench folder's own takes over.
__attribute__((weak)) int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
