// How tone events travel from the game thread to their samples: the lock-free ring between the
// threads, and the clock that turns time stamps into sample positions under callback jitter,
// clock drift and stalls.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "frontends/sound/event_ring.h"
#include "frontends/sound/sample_clock.h"

namespace zarb {
namespace {

TEST(EventRing, KeepsOrderAndRefusesWhenFull) {
    EventRing<int, 4> ring;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(99));
    int v = -1;
    ASSERT_TRUE(ring.pop(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ring.push(4));  // wraps around
    for (int want = 1; want <= 4; ++want) {
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, want);
    }
    EXPECT_FALSE(ring.pop(v));
}

TEST(EventRing, HandsOverEveryItemInOrderBetweenTwoThreads) {
    struct Item {
        int64_t stamp;
        double hz;
    };
    constexpr int64_t kCount = 200000;
    EventRing<Item, 64> ring;
    std::thread producer([&] {
        for (int64_t i = 0; i < kCount; ++i) {
            while (!ring.push({i, double(i) * 0.5})) std::this_thread::yield();
        }
    });
    int64_t expected = 0;
    bool inOrder = true;
    Item item{};
    while (expected < kCount) {
        if (!ring.pop(item)) continue;
        inOrder = inOrder && item.stamp == expected && item.hz == double(expected) * 0.5;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

constexpr int kRate = 44100;
constexpr int64_t kBuffer = 441;
constexpr int64_t kMs = 1000000;  // nanoseconds

struct Placed {
    int64_t stampNs;
    int64_t sample;
    int64_t position;  // the next sample to render when it was placed
};

// Runs audio callbacks as a device would: one every periodNs (late by up to jitterNs), or, for
// a device with a deep buffer, `burst` of them back to back every burst periods. Events are
// stamped every eventEveryNs; returns where each landed.
struct Simulation {
    int64_t periodNs = 10 * kMs;
    int64_t jitterNs = 0;
    int burst = 1;
    int64_t eventEveryNs = 3700000;
    int64_t runNs = 2000 * kMs;

    std::vector<Placed> run(SampleClock& clock) const {
        std::mt19937 random(7);
        std::uniform_int_distribution<int64_t> jitter(0, jitterNs);
        std::vector<Placed> placed;
        int64_t nextEvent = 0;
        int64_t position = 0;
        for (int64_t ideal = 0; ideal < runNs; ideal += burst * periodNs) {
            int64_t now = ideal + (jitterNs > 0 ? jitter(random) : 0);
            for (int i = 0; i < burst; ++i) {
                clock.observe(now, position);
                for (; nextEvent <= now; nextEvent += eventEveryNs) {
                    placed.push_back({nextEvent, clock.place(nextEvent, position), position});
                }
                position += kBuffer;
            }
        }
        return placed;
    }
};

// The worst difference between the spacing of the samples and the spacing of the stamps.
int64_t worstSpacingError(const std::vector<Placed>& placed, std::size_t from = 1) {
    int64_t worst = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < placed.size(); ++i) {
        double want = double(placed[i].stampNs - placed[i - 1].stampNs) * kRate / 1e9;
        double got = double(placed[i].sample - placed[i - 1].sample);
        worst = std::max<int64_t>(worst, static_cast<int64_t>(std::abs(got - want) + 0.5));
    }
    return worst;
}

TEST(SampleClock, KeepsTheSpacingOfEventsAndNeverPlacesOneTooLate) {
    struct Case {
        const char* what;
        int64_t periodNs;
        int64_t jitterNs;
    };
    for (Case c : {Case{"steady", 10 * kMs, 0}, Case{"jittery callbacks", 10 * kMs, 4 * kMs},
                   Case{"device 1% slow", 10100000, kMs}, Case{"device 1% fast", 9900000, kMs}}) {
        SCOPED_TRACE(c.what);
        SampleClock clock(kRate, 2 * kBuffer, 8 * kBuffer);
        Simulation sim;
        sim.periodNs = c.periodNs;
        sim.jitterNs = c.jitterNs;
        sim.runNs = 120000 * kMs;  // two minutes: drift would have piled up by then
        auto placed = sim.run(clock);
        ASSERT_GT(placed.size(), 1000u);

        // A tone of n milliseconds stays n milliseconds, to a tenth of one once the average
        // has settled (under drift the spacing follows the device's clock, 1% at most), and to
        // one millisecond while it settles in the first 0.3 s.
        const std::size_t settled = 80;
        EXPECT_LE(worstSpacingError(placed, settled), c.periodNs == 10 * kMs ? 4 : 6);
        EXPECT_LE(worstSpacingError(placed), 44);
        EXPECT_EQ(clock.extraDelay(), 0);
        int64_t worstLatency = 0;
        for (const Placed& p : placed) {
            ASSERT_GE(p.sample, p.position) << "an event landed in the past";
            worstLatency = std::max(worstLatency, p.sample - p.position);
        }
        // The delay stays about two buffers (plus what the average lags behind the drift).
        EXPECT_LE(worstLatency, 5 * kBuffer);
    }
}

TEST(SampleClock, OnADeviceWithADeepBufferTheDelayGrowsUntilTonesKeepTheirLength) {
    // Four callbacks at once every 40 ms: an event made just after a burst waits 40 ms, longer
    // than the delay planned for, and the first such events come late.
    SampleClock clock(kRate, 2 * kBuffer, 8 * kBuffer);
    Simulation sim;
    sim.burst = 4;
    sim.eventEveryNs = 4 * kMs;
    auto placed = sim.run(clock);
    EXPECT_GT(clock.extraDelay(), 0);
    EXPECT_LT(clock.extraDelay(), 8 * kBuffer);
    for (const Placed& p : placed) ASSERT_GE(p.sample, p.position);
    // Once the delay has settled, spacing holds again.
    const std::size_t settled = 75;  // 0.3 s
    EXPECT_LE(worstSpacingError(placed, settled), 4);

    // A device far deeper than any delay we would accept: the delay stops growing at its limit.
    SampleClock deep(kRate, 2 * kBuffer, 8 * kBuffer);
    sim.burst = 32;
    sim.run(deep);
    EXPECT_EQ(deep.extraDelay(), 8 * kBuffer);
}

}  // namespace
}  // namespace zarb
