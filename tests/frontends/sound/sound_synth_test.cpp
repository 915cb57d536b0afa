// The tone synth on its own: timed events in, samples out, no sound device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "frontends/sound/timer_pitch.h"
#include "frontends/sound/tone_synth.h"
#include "tests/harness/sound_signal.h"

namespace zarb {
namespace {

using soundtest::audibleSpans;
using soundtest::pitchHz;
using soundtest::zeroCrossings;

constexpr int kRate = 44100;
constexpr double kPeak = ToneSynth::kDefaultLevel * 32767.0;

struct Ev {
    int64_t sample;
    double hz;
};

std::vector<int16_t> renderTimeline(const std::vector<Ev>& events, std::size_t total,
                                    std::size_t chunk = 441, double level = ToneSynth::kDefaultLevel) {
    ToneSynth synth(kRate, level);
    for (const Ev& e : events) EXPECT_TRUE(synth.schedule(e.sample, e.hz));
    std::vector<int16_t> out(total);
    for (std::size_t at = 0; at < total; at += chunk) {
        synth.render(out.data() + at, std::min(chunk, total - at));
    }
    return out;
}

int64_t ms(double milliseconds) { return static_cast<int64_t>(milliseconds * kRate / 1000.0); }

TEST(ToneSynth, EachToneSoundsAtItsPitchForExactlyItsLength) {
    struct Case {
        double hz;
        double lengthMs;
    };
    for (Case c : {Case{150, 30}, Case{400, 100}, Case{1000, 3}, Case{3000, 50}, Case{19, 200}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz for " << c.lengthMs << " ms");
        const int64_t begin = 1000;
        const int64_t end = begin + ms(c.lengthMs);
        auto out = renderTimeline({{begin, c.hz}, {end, 0}}, end + 4000);

        auto spans = audibleSpans(out);
        ASSERT_EQ(spans.size(), 1u);
        // It starts on its sample and ends with a fade of about 1 ms after the stop.
        EXPECT_NEAR(double(spans[0].begin), double(begin), 2);
        EXPECT_GE(int64_t(spans[0].end), end);
        EXPECT_LE(int64_t(spans[0].end), end + 50);
        // Two crossings a period until the stop: a 150 Hz tone of 30 ms crosses zero 9 times.
        double expectedCrossings = 2.0 * c.hz * c.lengthMs / 1000.0;
        EXPECT_NEAR(zeroCrossings(out, begin, end), expectedCrossings, 1.0);
        if (expectedCrossings >= 6) {
            EXPECT_NEAR(pitchHz(out, spans[0].begin, spans[0].end, kRate), c.hz, c.hz * 0.02);
        }
    }
}

TEST(ToneSynth, ShortTonesAreNeitherDroppedNorFused) {
    // Three-millisecond beeps, shorter than one audio buffer, back to back or with a short rest.
    for (double restMs : {0.0, 3.0}) {
        SCOPED_TRACE(testing::Message() << "rest " << restMs << " ms");
        const int64_t a = 500;
        const int64_t aEnd = a + ms(3);
        const int64_t b = aEnd + ms(restMs);
        const int64_t bEnd = b + ms(3);
        auto out = renderTimeline({{a, 1000}, {aEnd, 0}, {b, 3000}, {bEnd, 0}}, 2000);

        // 3 ms of 1000 Hz is 6 crossings, of 3000 Hz 18: each beep at its own pitch.
        EXPECT_NEAR(zeroCrossings(out, a, aEnd), 6, 1);
        EXPECT_NEAR(zeroCrossings(out, b + 2, bEnd), 18, 1);
        auto spans = audibleSpans(out);
        if (restMs > 0) {
            ASSERT_EQ(spans.size(), 2u);
            EXPECT_NEAR(double(spans[1].begin), double(b), 2);
        } else {
            ASSERT_EQ(spans.size(), 1u);
        }
        EXPECT_LE(int64_t(spans.back().end), bEnd + 50);
    }
}

TEST(ToneSynth, TheTimelineDoesNotDependOnHowTheBuffersFall) {
    std::vector<Ev> events{{300, 523}, {333, 0}, {350, 1046}, {900, 2000}, {1500, 0}, {1501, 700},
                           {2400, 0}};
    auto whole = renderTimeline(events, 3000, 3000);
    for (std::size_t chunk : {1u, 7u, 441u, 512u}) {
        EXPECT_EQ(renderTimeline(events, 3000, chunk), whole) << "chunks of " << chunk;
    }
}

TEST(ToneSynth, PhaseRunsOnAcrossAPitchChange) {
    // 441 Hz is 100 samples a period. At sample 10025 the wave stands a quarter into its period,
    // in its high half; at twice the pitch it falls 12.5 samples later, with no jump at the change.
    auto out = renderTimeline({{0, 441}, {10025, 882}}, 10200);
    for (std::size_t i = 10015; i < 10036; ++i) {
        EXPECT_GT(out[i], 0.9 * kPeak) << i;
        EXPECT_LT(std::abs(out[i + 1] - out[i]), 0.05 * kPeak) << i;
    }
    std::size_t fall = 10025;
    while (out[fall] > 0) ++fall;
    EXPECT_NEAR(double(fall), 10025 + 12.5, 1.0);
}

TEST(ToneSynth, PhaseStartsAfreshOnlyFromSilence) {
    // A start from true silence begins on its rising edge: the first fall comes half a period in.
    auto fromSilence = renderTimeline({{0, 441}, {1020, 0}, {5000, 441}}, 5200);
    std::size_t fall = 5000;
    while (fromSilence[fall] >= 0) ++fall;
    EXPECT_NEAR(double(fall), 5050, 1.0);

    // A start while the stop still fades out keeps the running phase: at 1030 the wave stood 30
    // samples into its period, so it falls 20 samples later, not 50.
    auto duringFade = renderTimeline({{0, 441}, {1020, 0}, {1030, 441}}, 1200);
    fall = 1030;
    while (duringFade[fall] >= 0) ++fall;
    EXPECT_NEAR(double(fall), 1050, 1.0);
}

TEST(ToneSynth, FadesInAndOutWithoutAClick) {
    const int64_t begin = 2000;
    const int64_t end = begin + ms(40);
    auto out = renderTimeline({{begin, 600}, {end, 0}}, end + 2000);
    auto spans = audibleSpans(out, 0, 5);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_LT(std::abs(out[spans[0].begin]), 0.05 * kPeak);
    EXPECT_LT(std::abs(out[spans[0].end - 1]), 0.05 * kPeak);
    // The envelope takes about a millisecond each way, not one sample and not ten milliseconds.
    EXPECT_LT(std::abs(out[begin + 10]), 0.4 * kPeak);
    EXPECT_GT(std::abs(out[begin + 60]), 0.9 * kPeak);
    EXPECT_GT(std::abs(out[end - 5]), 0.9 * kPeak);
    EXPECT_LT(std::abs(out[end + 40]), 0.2 * kPeak);
}

TEST(ToneSynth, PlaysAtMinusTwelveDbfs) {
    // (High pitches lose a little more to the band limit: 5 kHz is about 1 dB softer.)
    for (double hz : {150.0, 1000.0, 2500.0}) {
        auto out = renderTimeline({{0, hz}}, kRate);
        EXPECT_NEAR(soundtest::rmsDbfs(out, 1000, out.size()), -12.0, 1.0) << hz << " Hz";
    }
}

// An edge that falls on a sample (19 Hz: half a period is 1160.5 samples) must not click.
TEST(ToneSynth, NoSampleGoesBeyondThePeak) {
    for (double hz : {19.0, 150.0, 441.0, 1000.0, 2205.0, 4410.0}) {
        auto out = renderTimeline({{0, hz}}, kRate);
        int16_t loudest = 0;
        for (int16_t s : out) loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
        EXPECT_LE(loudest, int16_t(kPeak + 1)) << hz << " Hz";
    }
}

TEST(ToneSynth, StaysSilentAfterStopAndForUnplayablePitches) {
    ToneSynth synth(kRate);
    synth.schedule(100, 800);
    synth.schedule(600, 0);
    synth.schedule(3000, 30000);  // above what the sample rate can carry: silent, not aliased
    std::vector<int16_t> out(441);
    for (int buffer = 0; buffer < 20; ++buffer) {
        synth.render(out.data(), out.size());
        if (buffer < 2) continue;  // the tone and its fade
        for (int16_t s : out) ASSERT_EQ(s, 0) << "buffer " << buffer;
    }
}

// The player's volume scales every sample by its curve and changes nothing else: the same
// edges and fades, the same length, the same pitch. 100 is the level the game always had.
TEST(ToneSynth, TheVolumeScalesTheSamplesAndNothingElse) {
    const std::vector<Ev> tones{{1000, 150}, {1000 + ms(30), 0}, {3000, 1000}, {3000 + ms(3), 2000},
                                {3000 + ms(6), 0}};
    const std::size_t total = 4000 + ms(30);
    const auto full = renderTimeline(tones, total);
    EXPECT_EQ(renderTimeline(tones, total, 441, ToneSynth::levelFor(100)), full);
    // Half as loud is 10 dB less: 50 is -10 dB, 25 is -20 dB.
    EXPECT_NEAR(20 * std::log10(volumeGain(50)), -10.0, 0.001);
    EXPECT_NEAR(20 * std::log10(volumeGain(25)), -20.0, 0.001);

    struct Case {
        int volume;
        double gain;
    };
    for (Case c : {Case{0, 0.0}, Case{1, 0.000476}, Case{50, 0.316228}, Case{99, 0.983447}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        EXPECT_NEAR(volumeGain(c.volume), c.gain, 0.00001);
        const auto out = renderTimeline(tones, total, 441, ToneSynth::levelFor(c.volume));
        int worst = 0;
        for (std::size_t i = 0; i < total; ++i) {
            // Within the rounding of both to whole samples.
            if (std::abs(out[i] - full[i] * c.gain) > 1.0) ++worst;
        }
        EXPECT_EQ(worst, 0) << "samples off the curve";
        if (c.volume < 50) continue;  // too quiet for the crossings to tell
        EXPECT_EQ(zeroCrossings(out, 0, total), zeroCrossings(full, 0, total));
        // Each tone fades in and out over its millisecond: no click at either edge.
        for (const auto& span : audibleSpans(out, 0, 5)) {
            EXPECT_LT(std::abs(out[span.begin]), 0.05 * kPeak * c.gain);
            EXPECT_LT(std::abs(out[span.end - 1]), 0.05 * kPeak * c.gain);
            EXPECT_LT(std::abs(out[span.begin + 10]), 0.4 * kPeak * c.gain);
        }
    }
}

}  // namespace
}  // namespace zarb

// The pitch every speaker plays, the desktop's and the page's: the timer clock divided by the
// whole divisor the tone generator is given.
TEST(TimerPitch, IsTheTimerClockOverTheWholeDivisor) {
    struct Case {
        int hz;
        double pitch;
    };
    const Case cases[] = {
        {150, 1193181.0 / 7954},   // the menu's beep: 150.010
        {400, 1193181.0 / 2982},   // 400.128
        {1000, 1193181.0 / 1193},  // 1000.152
        {2000, 1193181.0 / 596},   // 2001.981
        {19, 1193181.0 / 62799},   // the lowest the console lets through: 19.000
        {1193181, 1.0 * 1193181},  // a divisor of 1
        {1193182, 1193182.0},      // past the clock: as asked
        {0, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(zarb::timerPitch(c.hz), c.pitch) << c.hz << " Hz";
}
