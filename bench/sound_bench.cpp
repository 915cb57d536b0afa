// What the audio callback costs: one buffer of the tone synth, silent, with a steady tone, and
// with short beeps starting and stopping inside every buffer; and the whole callback (events
// placed on their samples, then rendered). time_per_sample is the figure to hold at 10 ns or less.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "frontends/sound/tone_stream.h"
#include "frontends/sound/tone_synth.h"

namespace {

constexpr std::size_t kBuffer = 1024;  // the speaker's buffer

// Processor time per sample rendered.
void countSamples(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * int64_t(kBuffer));
    state.counters["time_per_sample"] = benchmark::Counter(double(state.iterations()) * double(kBuffer),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
    countSamples(state);
}

void BM_ToneSynthSilentBuffer(benchmark::State& state) { renderBuffers(state, 0); }
void BM_ToneSynthSteadyToneBuffer(benchmark::State& state) { renderBuffers(state, -1); }
void BM_ToneSynthBeepsInEveryBuffer(benchmark::State& state) { renderBuffers(state, 4); }

// The callback of the speaker: a tone change posted by the game every 10 ms, as the sweep does.
void BM_ToneStreamCallbackWithTones(benchmark::State& state) {
    zarb::ToneStream stream(44100);
    stream.begin(int64_t(kBuffer));
    std::array<unsigned char, kBuffer * 2> out{};
    int64_t now = 0;
    const int64_t bufferNs = int64_t(kBuffer) * 1'000'000'000 / 44100;
    int tone = 0;
    for (auto _ : state) {
        stream.post({now, 400.0 + 10 * (tone++ % 69)});
        stream.fill(out.data(), out.size(), now);
        now += bufferNs;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countSamples(state);
}

BENCHMARK(BM_ToneSynthSilentBuffer);
BENCHMARK(BM_ToneStreamCallbackWithTones);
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
