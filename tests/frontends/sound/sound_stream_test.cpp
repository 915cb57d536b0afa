// The audio callback's side of the speaker: whatever number of bytes the device asks for, it
// fills exactly those, and the sound runs on across buffers of any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frontends/sound/tone_stream.h"
#include "tests/harness/sound_signal.h"

namespace zarb {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kMs = 1'000'000;

// One device callback into a buffer with guard bytes either side, which must stay as they were.
std::vector<unsigned char> callBack(ToneStream& stream, std::size_t bytes, int64_t nowNs) {
    constexpr std::size_t kGuard = 64;
    std::vector<unsigned char> guarded(bytes + 2 * kGuard, 0xA5);
    stream.fill(guarded.data() + kGuard, bytes, nowNs);
    stream.fill(guarded.data() + kGuard, 0, nowNs);  // a zero-length call touches nothing
    for (std::size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(guarded[i], 0xA5);
        EXPECT_EQ(guarded[kGuard + bytes + i], 0xA5);
    }
    return {guarded.begin() + kGuard, guarded.end() - kGuard};
}

TEST(ToneStream, FillsExactlyTheBytesEachCallbackAsksForWhateverSizeWasOpened) {
    // Opened for 512 frames; drivers have been seen to hand over other sizes.
    const std::vector<std::size_t> sizes = {1024, 882, 2048, 4096, 2, 1, 1023, 333, 8192, 17};
    ToneStream stream(kRate);
    stream.begin(512);
    stream.post({0, 1000.0});
    int64_t now = 0;
    std::vector<int16_t> sound;
    for (std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        int64_t before = stream.position();
        auto got = callBack(stream, bytes, now);
        EXPECT_EQ(stream.position() - before, int64_t(bytes / 2));
        if (bytes % 2 == 1) {
            EXPECT_EQ(got.back(), 0) << "an odd last byte is silence";
        }
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            int16_t sample;
            std::memcpy(&sample, &got[i], 2);
            sound.push_back(sample);
        }
        now += int64_t(bytes / 2) * 1'000'000'000 / kRate;
    }
    // One unbroken tone across all of them, at its pitch.
    auto spans = soundtest::audibleSpans(sound);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].end, sound.size());
    EXPECT_NEAR(soundtest::pitchHz(sound, spans[0].begin + 100, sound.size(), kRate), 1000.0, 10);
}

// Tones posted while the device was still opening (or resting) sound once it runs, each as long
// as it was on: the whole sound moves later by the wait instead of running them together.
TEST(ToneStream, TonesThatWaitedForTheDeviceKeepTheirSpacing) {
    ToneStream stream(kRate);
    for (int i = 0; i < 20; ++i) {
        stream.post({i * 10 * kMs, 400.0 + 10 * i});
        stream.post({(i + 1) * 10 * kMs, 0.0});
    }
    stream.begin(512);
    int64_t now = 150 * kMs;  // the device came 150 ms after the first tone
    std::vector<int16_t> sound;
    for (int call = 0; call < 80; ++call) {
        auto got = callBack(stream, 1024, now);
        std::vector<int16_t> samples(512);
        std::memcpy(samples.data(), got.data(), 1024);
        sound.insert(sound.end(), samples.begin(), samples.end());
        now += 512 * 1'000'000'000LL / kRate;
    }
    // Stop and start fall on one sample, so the tones run as one: 200 ms of sound in all,
    // rising in 10 ms steps.
    auto spans = soundtest::audibleSpans(sound);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(double(spans[0].length()), 0.2 * kRate + 44, 10);
    for (int i : {0, 7, 19}) {
        SCOPED_TRACE(i);
        std::size_t from = spans[0].begin + std::size_t(i * 441 + 60);
        EXPECT_NEAR(soundtest::pitchHz(sound, from, from + 320, kRate), 400.0 + 10 * i, 25);
    }
}

// The game posts while the device plays, callbacks a buffer apart give or take 1.5 ms: each
// beep keeps its length and spacing (to the half millisecond the clock's average wanders while
// it settles), and sounds a buffer and a quarter after its time stamp.
TEST(ToneStream, LiveBeepsKeepTheirLengthsAndTrailByABufferAndAQuarter) {
    constexpr int64_t kFrames = 1024;
    ToneStream stream(kRate);
    stream.begin(kFrames);
    const int64_t bufferNs = kFrames * 1'000'000'000LL / kRate;
    std::vector<int64_t> stamps;  // on at each, off 30 ms later, 70 ms apart
    for (int i = 0; i < 20; ++i) stamps.push_back(50 * kMs + i * 70 * kMs);
    std::vector<ToneEvent> events;
    for (int64_t at : stamps) {
        events.push_back({at, 700.0});
        events.push_back({at + 30 * kMs, 0.0});
    }
    std::vector<int16_t> sound;
    std::size_t next = 0;
    uint32_t noise = 12345;
    for (int call = 0; call < 80; ++call) {
        noise = noise * 1103515245u + 12345u;
        int64_t now = call * bufferNs + int64_t(noise >> 8) % (3 * kMs) - 3 * kMs / 2;
        while (next < events.size() && events[next].stampNs <= now) stream.post(events[next++]);
        auto got = callBack(stream, kFrames * 2, now);
        std::vector<int16_t> samples(kFrames);
        std::memcpy(samples.data(), got.data(), got.size());
        sound.insert(sound.end(), samples.begin(), samples.end());
    }
    auto spans = soundtest::audibleSpans(sound);
    ASSERT_EQ(spans.size(), stamps.size());
    const double samplesPerMs = kRate / 1000.0;
    EXPECT_NEAR(double(spans[0].begin), 50 * samplesPerMs + kFrames * 5 / 4, 70);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(spans[i].length()), 30 * samplesPerMs + 44, samplesPerMs / 2);
        if (i > 0) {
            EXPECT_NEAR(double(spans[i].begin - spans[i - 1].begin), 70 * samplesPerMs, samplesPerMs / 2);
        }
    }
}

// The counts the measurements read: every event reaches the device a buffer and a quarter after
// its stamp (29 ms at 1024 frames) while the callbacks keep time; an event stamped before a
// sample already gone, and a callback after the samples before it ran out, are each counted.
TEST(ToneStream, CountsEachEventsTrailAndWhatCameLate) {
    constexpr int64_t kFrames = 1024;
    ToneStream stream(kRate);
    stream.begin(kFrames);
    const int64_t bufferNs = kFrames * 1'000'000'000LL / kRate;
    int64_t now = 0;
    auto call = [&](int64_t gapNs) {
        callBack(stream, kFrames * 2, now);
        now += gapNs;
    };
    for (int i = 0; i < 40; ++i) {
        if (i % 4 == 1) stream.post({now - 3 * kMs, i % 8 == 1 ? 500.0 : 0.0});
        call(bufferNs);
    }
    for (int i = 0; i < 4; ++i) call(bufferNs);  // the last event reaches the device
    SoundCounts steady = stream.counts();
    EXPECT_EQ(steady.events, 10);
    EXPECT_EQ(steady.trailWithin(0.0), 29);
    EXPECT_EQ(steady.trailWithin(1.0), 29);
    EXPECT_EQ(steady.lateEvents, 0);
    EXPECT_EQ(steady.callbacks, 44);
    EXPECT_EQ(steady.lateCallbacks, 0);

    call(bufferNs + 5 * kMs);  // this callback is on time; the next comes 5 ms after the samples ran out
    stream.post({now - 100 * kMs, 700.0});
    call(bufferNs);
    for (int i = 0; i < 4; ++i) call(bufferNs);
    SoundCounts later = stream.counts() - steady;
    EXPECT_EQ(later.lateCallbacks, 1);
    EXPECT_EQ(later.lateEvents, 1);
    EXPECT_EQ(later.events, 1);
    EXPECT_GE(later.trailWithin(1.0), 100);
}

TEST(ToneStream, CountsTheSilenceSinceTheLastSound) {
    ToneStream stream(kRate);
    stream.begin(512);
    stream.post({0, 800.0});
    callBack(stream, 1024, 0);
    EXPECT_EQ(stream.silentSamples(), 0);
    stream.post({8 * kMs, 0.0});
    int64_t now = 12 * kMs;
    for (int i = 0; i < 10; ++i, now += 12 * kMs) callBack(stream, 1024, now);
    // The delay and the 1 ms fade come first, then silence to the end.
    EXPECT_GT(stream.silentSamples(), 8 * 512);
    EXPECT_LT(stream.silentSamples(), 10 * 512);
    // Taking no events (the device is about to close) leaves them for the next opening.
    stream.post({now, 800.0});
    auto quiet = callBack(stream, 1024, now);  // takes it
    EXPECT_EQ(stream.silentSamples(), 0);
    EXPECT_FALSE(stream.hasWaiting());
    stream.post({now + kMs, 0.0});
    std::vector<unsigned char> buffer(1024);
    stream.fill(buffer.data(), buffer.size(), now, false);
    EXPECT_TRUE(stream.hasWaiting());
}

}  // namespace
}  // namespace zarb
