// The speaker's two threads meet here: the game thread posts time-stamped tone events, the
// audio callback turns them into exactly the samples the device asks for. Pure code, so the
// tests and the benchmark drive the callback with any buffer size and any clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "frontends/sound/event_ring.h"
#include "frontends/sound/sample_clock.h"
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
        clock_->observe(nowNs, synth_.position());
        ToneEvent event;
        while (take && synth_.pending() < ToneSynth::kQueueCapacity && ring_.pop(event)) {
            if (fresh_) clock_->catchUp(event.stampNs, synth_.position());
            fresh_ = false;
            synth_.schedule(clock_->place(event.stampNs, synth_.position()), event.hz);
        }
        fresh_ = false;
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

private:
    static constexpr std::size_t kChunk = 256;

    EventRing<ToneEvent, 1024> ring_;
    std::optional<ToneEvent> waiting_;  // game thread only
    // Audio thread only.
    ToneSynth synth_;
    std::optional<SampleClock> clock_;
    int64_t settleAfter_ = 0;
    int64_t silentSamples_ = 0;
    bool fresh_ = true;
    int16_t chunk_[kChunk] = {};
};

}  // namespace zarb
