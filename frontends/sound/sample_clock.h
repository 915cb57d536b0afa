// Places the game's monotonic time stamps onto the samples of the audio stream, a fixed delay
// later, so that the time between two tone events becomes exactly as many samples: a tone
// shorter than one audio buffer keeps its length instead of being dropped or merged.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zarb {

class SampleClock {
public:
    // delay: how far behind its time stamp an event sounds; it must cover the time an event can
    // wait for the next audio callback (one buffer) plus that callback's jitter. maxExtraDelay:
    // how much further the delay may grow when events still arrive too late.
    SampleClock(int sampleRate, int64_t delay, int64_t maxExtraDelay)
        : rate_(sampleRate), delay_(delay), maxExtra_(maxExtraDelay) {}

    // At the start of each audio callback: at time nowNs, position is the next sample to render.
    void observe(int64_t nowNs, int64_t position) {
        if (!started_) {
            started_ = true;
            originNs_ = nowNs;
            offset_ = static_cast<double>(position);
            return;
        }
        double seen = static_cast<double>(position) - seconds(nowNs) * rate_;
        // Callbacks come with jitter and the device's clock drifts slowly from the system's:
        // follow the average, never one callback. The plain mean of the first ones settles it
        // quickly; after that an average over the last 64 follows the drift.
        if (observed_ < 64) ++observed_;
        offset_ += (seen - offset_) / observed_;
    }

    // The sample at which an event stamped stampNs sounds; position is the next sample to render.
    // An event that would land in the past comes at once and makes the delay grow by its lateness
    // (up to the limit), so that the events after it keep their spacing.
    int64_t place(int64_t stampNs, int64_t position) {
        if (!started_) return position;
        double exact = seconds(stampNs) * rate_ + offset_ + static_cast<double>(delay_ + extra_);
        auto sample = static_cast<int64_t>(std::llround(exact));
        if (sample < position) {
            extra_ = std::min(maxExtra_, extra_ + (position - sample));
            sample = position;
            ++late_;
        }
        return sample;
    }

    // For the first event after the stream started: when it waited for the device longer than
    // the delay covers, the whole sound moves later by that wait (beyond maxExtraDelay), so it
    // and the events queued behind it keep their spacing.
    void catchUp(int64_t stampNs, int64_t position) {
        if (!started_) return;
        double exact = seconds(stampNs) * rate_ + offset_ + static_cast<double>(delay_ + extra_);
        auto sample = static_cast<int64_t>(std::llround(exact));
        if (sample < position) extra_ += position - sample;
    }

    // Back to the plain delay; for a silence, when no event is waiting for its sample.
    void settle() { extra_ = 0; }

    int64_t extraDelay() const { return extra_; }
    // Events placed so far that came after their sample had passed.
    int64_t lateEvents() const { return late_; }

private:
    double seconds(int64_t ns) const { return static_cast<double>(ns - originNs_) * 1e-9; }

    int rate_;
    int64_t delay_;
    int64_t maxExtra_;
    int64_t extra_ = 0;
    int64_t late_ = 0;
    bool started_ = false;
    int64_t originNs_ = 0;
    double offset_ = 0.0;  // sample position minus elapsed time in samples, averaged
    int observed_ = 1;     // callbacks averaged so far, up to 64
};

}  // namespace zarb
