// The speaker's two threads meet here: the game thread posts time-stamped tone events, the
// audio callback turns them into exactly the samples the device asks for. Pure code, so the
// tests and the benchmark drive the callback with any buffer size and any clock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "frontends/sound/event_ring.h"
#include "frontends/sound/sample_clock.h"
#include "frontends/sound/sound_tally.h"
#include "frontends/sound/tone_synth.h"

namespace zarb {

struct ToneEvent {
    int64_t stampNs = 0;
    double hz = 0.0;  // 0: silence
};

class ToneStream {
public:
    // `level` is the synth's: ToneSynth::levelFor the player's volume.
    explicit ToneStream(int sampleRate = 44100, double level = ToneSynth::kDefaultLevel)
        : synth_(sampleRate, level) {}

    // Game thread. Never blocks. Should the callback have stalled long enough to fill the ring,
    // the newest event waits here and goes first next time, so the last state asked for is kept.
    void post(const ToneEvent& event) {
        if (waiting_ && ring_.push(*waiting_)) waiting_.reset();
        if (waiting_ || !ring_.push(event)) waiting_ = event;
    }

    // Before the device's first callback, each time it is opened: buffer is the frame count
    // it was opened with. Events that waited for the device sound in their spacing, the whole
    // sound shifted by the wait.
    //
    // An event waits at most one buffer for the next callback, so the delay is that buffer and
    // a quarter more for the callbacks' jitter; where they come later still, the clock's extra
    // delay grows to cover it (up to four buffers more).
    void begin(int64_t bufferFrames) {
        clock_.emplace(synth_.sampleRate(), bufferFrames + bufferFrames / 4, 4 * bufferFrames);
        settleAfter_ = 4 * bufferFrames;
        fresh_ = true;
        lastCallbackNs_.reset();  // a device just opened is late for nothing
    }

    // Audio thread: fills exactly `bytes` bytes at `stream` with 16-bit samples, whatever
    // size the device was opened with (an odd last byte is silence). With take false the
    // events stay queued and only silence comes (the device is about to close).
    void fill(unsigned char* stream, std::size_t bytes, int64_t nowNs, bool take = true) {
        // Nothing asked for is no moment of the device's clock either: observing it would pull
        // the average a whole buffer off.
        if (bytes == 0) return;
        std::size_t samples = bytes / sizeof(int16_t);
        if (bytes % sizeof(int16_t) != 0) stream[bytes - 1] = 0;
        if (!clock_) begin(static_cast<int64_t>(samples > 0 ? samples : 1));
        const int64_t start = synth_.position();
        countCallback(nowNs, samples);
        clock_->observe(nowNs, start);
        ToneEvent event;
        while (take && synth_.pending() < ToneSynth::kQueueCapacity && ring_.pop(event)) {
            if (fresh_) clock_->catchUp(event.stampNs, start);
            fresh_ = false;
            const int64_t late = clock_->lateEvents();
            // Kept in order as the synth keeps them, so that the trail counted is the one heard.
            const int64_t sample = std::max(clock_->place(event.stampNs, start), lastPlaced_);
            if (clock_->lateEvents() != late) tally_.lateEvent();
            synth_.schedule(sample, event.hz);
            lastPlaced_ = sample;
            if (placed_.size() < kPlacedCapacity) placed_.push({sample, event.stampNs});
        }
        fresh_ = false;
        countTrails(nowNs, start, static_cast<int64_t>(samples));
        // The samples go through a buffer of our own: the device's may be unaligned.
        while (samples > 0) {
            std::size_t run = samples < kChunk ? samples : kChunk;
            synth_.render(chunk_, run);
            std::memcpy(stream, chunk_, run * sizeof(int16_t));
            stream += run * sizeof(int16_t);
            samples -= run;
            if (synth_.silent() && synth_.pending() == 0) {
                silentSamples_ += static_cast<int64_t>(run);
            } else {
                silentSamples_ = 0;
            }
        }
        // After a while of silence the delay that late events made grow goes back to its
        // start: nothing sounds that could jump.
        if (silentSamples_ >= settleAfter_) clock_->settle();
    }

    // Samples rendered since the last audible one (or the last event waiting for its sample).
    int64_t silentSamples() const { return silentSamples_; }
    // Whether events wait in the ring; only while no callback runs.
    bool hasWaiting() const { return !ring_.empty(); }
    int64_t position() const { return synth_.position(); }
    int sampleRate() const { return synth_.sampleRate(); }
    // From any thread.
    SoundCounts counts() const { return tally_.counts(); }

private:
    static constexpr std::size_t kChunk = 256;
    static constexpr std::size_t kPlacedCapacity = 256;

    // A callback hands its buffer to the device as it returns, and a device playing one buffer
    // runs out when the next one comes later than that buffer's length (1 ms of grace).
    void countCallback(int64_t nowNs, std::size_t samples) {
        bool late = lastCallbackNs_ && nowNs - *lastCallbackNs_ > nanoseconds(lastSamples_) + 1'000'000;
        tally_.callback(late);
        lastCallbackNs_ = nowNs;
        lastSamples_ = static_cast<int64_t>(samples);
    }

    // Each event placed in this buffer reaches the device with it: its trail is the moment
    // its sample leaves, less its time stamp.
    void countTrails(int64_t nowNs, int64_t start, int64_t samples) {
        while (!placed_.empty() && placed_.front().sample < start + samples) {
            tally_.trail(nowNs + nanoseconds(placed_.front().sample - start) - placed_.front().stampNs);
            placed_.pop();
        }
    }

    int64_t nanoseconds(int64_t samples) const { return samples * 1'000'000'000 / synth_.sampleRate(); }

    struct Placed {
        int64_t sample;
        int64_t stampNs;
    };
    // Events placed but not yet rendered, in order; the audio thread's alone.
    class PlacedQueue {
    public:
        bool empty() const { return count_ == 0; }
        std::size_t size() const { return count_; }
        const Placed& front() const { return slots_[head_]; }
        void push(const Placed& p) { slots_[(head_ + count_++) % kPlacedCapacity] = p; }
        void pop() {
            head_ = (head_ + 1) % kPlacedCapacity;
            --count_;
        }

    private:
        std::array<Placed, kPlacedCapacity> slots_{};
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    EventRing<ToneEvent, 1024> ring_;
    std::optional<ToneEvent> waiting_;  // game thread only
    // Audio thread only.
    ToneSynth synth_;
    std::optional<SampleClock> clock_;
    int64_t settleAfter_ = 0;
    int64_t silentSamples_ = 0;
    bool fresh_ = true;
    int16_t chunk_[kChunk] = {};
    int64_t lastPlaced_ = 0;
    PlacedQueue placed_;
    std::optional<int64_t> lastCallbackNs_;
    int64_t lastSamples_ = 0;
    SoundTally tally_;
};

}  // namespace zarb
