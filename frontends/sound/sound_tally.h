// What the speaker's audio callback counts while it plays, for the measurements: how long after
// its time stamp each event reached the device (its trail), the events that came too late for
// their place, and the callbacks that came after the samples before them had run out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zarb {

// A copy of the counts at one moment; two copies subtracted give the counts in between.
struct SoundCounts {
    static constexpr int kTrailBins = 128;  // one a millisecond; the last one holds all beyond

    std::array<int64_t, kTrailBins> trail{};  // events by their trail in whole milliseconds
    int64_t events = 0;                        // events that reached the device
    int64_t lateEvents = 0;                    // their sample had passed: the delay grew
    int64_t callbacks = 0;
    int64_t lateCallbacks = 0;  // came after the samples of the one before had run out

    SoundCounts operator-(const SoundCounts& since) const {
        SoundCounts d;
        for (int i = 0; i < kTrailBins; ++i) d.trail[i] = trail[i] - since.trail[i];
        d.events = events - since.events;
        d.lateEvents = lateEvents - since.lateEvents;
        d.callbacks = callbacks - since.callbacks;
        d.lateCallbacks = lateCallbacks - since.lateCallbacks;
        return d;
    }

    // The trail (ms, rounded down) that share `part` (0 to 1) of the events stay within; -1
    // without events.
    int trailWithin(double part) const {
        int64_t total = 0;
        for (int64_t n : trail) total += n;
        if (total == 0) return -1;
        int64_t seen = 0;
        for (int i = 0; i < kTrailBins; ++i) {
            seen += trail[i];
            if (seen > 0 && static_cast<double>(seen) >= part * static_cast<double>(total)) return i;
        }
        return kTrailBins - 1;
    }
};

// Written by the audio thread alone, read by any (each count on its own; a reading taken while
// it plays may be one event apart between counts).
class SoundTally {
public:
    void trail(int64_t ns) {
        int64_t ms = ns < 0 ? 0 : ns / 1'000'000;
        bump(trail_[ms < SoundCounts::kTrailBins ? ms : SoundCounts::kTrailBins - 1]);
        bump(events_);
    }
    void lateEvent() { bump(lateEvents_); }
    void callback(bool late) {
        bump(callbacks_);
        if (late) bump(lateCallbacks_);
    }

    SoundCounts counts() const {
        SoundCounts c;
        for (int i = 0; i < SoundCounts::kTrailBins; ++i) c.trail[i] = trail_[i].load(std::memory_order_relaxed);
        c.events = events_.load(std::memory_order_relaxed);
        c.lateEvents = lateEvents_.load(std::memory_order_relaxed);
        c.callbacks = callbacks_.load(std::memory_order_relaxed);
        c.lateCallbacks = lateCallbacks_.load(std::memory_order_relaxed);
        return c;
    }

private:
    // One writer: a plain load and store, no locked instruction in the callback.
    static void bump(std::atomic<int64_t>& n) { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    std::array<std::atomic<int64_t>, SoundCounts::kTrailBins> trail_{};
    std::atomic<int64_t> events_{0};
    std::atomic<int64_t> lateEvents_{0};
    std::atomic<int64_t> callbacks_{0};
    std::atomic<int64_t> lateCallbacks_{0};
};

}  // namespace zarb
