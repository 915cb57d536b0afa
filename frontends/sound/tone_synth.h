// The speaker's sound as pure code: a timeline of (sample, frequency) events turned into 16-bit
// samples of a band-limited square wave. The audio callback is a thin shell over it.
// Header-only, so the benchmark program measures it without linking the sound card library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frontends/sound/volume.h"

namespace zarb {

class ToneSynth {
public:
    // Events waiting for their sample; the audio callback holds at most a few buffers' worth.
    static constexpr std::size_t kQueueCapacity = 1024;
    // About -12 dBFS: loud enough to hear, far from clipping on any mixer.
    static constexpr double kDefaultLevel = 0.2511886;
    // The level at the player's volume (0 to 100): kDefaultLevel itself at full volume.
    static double levelFor(int volume) { return kDefaultLevel * volumeGain(volume); }

    explicit ToneSynth(int sampleRate = 44100, double level = kDefaultLevel)
        : sampleRate_(sampleRate),
          peak_(level * 32767.0),
          fadeStep_(1000.0 / sampleRate),  // a 1 ms fade in and out, so nothing clicks
          maxHz_(0.45 * sampleRate) {}

    // From this sample on, sound hz hertz (0: silence). Events come in time order; one for a
    // sample already rendered takes effect at the next sample, keeping its order. False when
    // the queue is full (the event is dropped).
    bool schedule(int64_t sample, double hz) {
        if (count_ == kQueueCapacity) return false;
        sample = std::max({sample, position_, lastScheduled_});
        lastScheduled_ = sample;
        queue_[(head_ + count_) % kQueueCapacity] = {sample, hz};
        ++count_;
        return true;
    }

    // Renders the next n samples, starting at position().
    void render(int16_t* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            // Apply every event due now, then run up to the next one without looking again.
            while (count_ > 0 && queue_[head_].sample <= position_) {
                apply(queue_[head_].hz);
                head_ = (head_ + 1) % kQueueCapacity;
                --count_;
            }
            std::size_t run = n - done;
            if (count_ > 0) run = std::min<std::size_t>(run, queue_[head_].sample - position_);
            renderRun(out + done, run);
            done += run;
            position_ += static_cast<int64_t>(run);
        }
    }

    // The sample that the next render starts with.
    int64_t position() const { return position_; }
    int sampleRate() const { return sampleRate_; }
    std::size_t pending() const { return count_; }
    // Nothing sounds and nothing is fading.
    bool silent() const { return gain_ == 0.0 && targetGain_ == 0.0; }

private:
    struct Event {
        int64_t sample;
        double hz;
    };

    void apply(double hz) {
        if (hz <= 0.0 || hz > maxHz_) {
            // Above the guard the edges cannot be band-limited; such a pitch is inaudible anyway.
            targetGain_ = 0.0;
            return;
        }
        // From true silence a tone starts on its rising edge; while one is still sounding (or
        // fading out) the phase runs on, so a change of pitch does not jump.
        if (gain_ == 0.0 && targetGain_ == 0.0) phase_ = 0.0;
        step_ = hz / sampleRate_;
        targetGain_ = 1.0;
    }

    void renderRun(int16_t* out, std::size_t n) {
        if (gain_ == 0.0 && targetGain_ == 0.0) {
            std::fill(out, out + n, int16_t{0});
            return;
        }
        std::size_t i = 0;
        while (i < n) {
            // At a steady level, away from the edges, a half period is one value throughout:
            // those samples are written in one go, and only the samples at an edge (or in a
            // fade) are worked out one by one.
            std::size_t flat = gain_ == targetGain_ ? flatSamples(n - i) : 0;
            if (flat > 0) {
                double level = peak_ * gain_;
                std::fill(out + i, out + i + flat, quantise(phase_ < 0.5 ? level : -level));
                phase_ += static_cast<double>(flat) * step_;
                i += flat;
            } else {
                out[i++] = nextSample();
            }
        }
    }

    // How many of the next samples (at most `most`) lie between two edges, where neither edge's
    // smoothing reaches: all of them before the next edge's, rounded down.
    std::size_t flatSamples(std::size_t most) const {
        double end;
        if (phase_ >= step_ && phase_ < 0.5 - step_) {
            end = 0.5 - step_;
        } else if (phase_ >= 0.5 + step_ && phase_ < 1.0 - step_) {
            end = 1.0 - step_;
        } else {
            return 0;
        }
        auto flat = static_cast<std::size_t>((end - phase_) / step_);
        return std::min(flat, most);
    }

    // One sample near an edge or in a fade.
    int16_t nextSample() {
        double wave = phase_ < 0.5 ? 1.0 : -1.0;
        wave += polyBlep(phase_, step_);
        // Taken from the same side as the wave: a phase a hair under a half would otherwise
        // round up to a falling phase of 0, the far side of the edge, and click at twice the peak.
        double falling = phase_ < 0.5 ? phase_ + 0.5 : phase_ - 0.5;
        wave -= polyBlep(falling, step_);
        int16_t sample = quantise(peak_ * gain_ * wave);

        phase_ += step_;
        if (phase_ >= 1.0) phase_ -= 1.0;
        if (gain_ < targetGain_) {
            gain_ = std::min(targetGain_, gain_ + fadeStep_);
        } else if (gain_ > targetGain_) {
            gain_ = std::max(targetGain_, gain_ - fadeStep_);
        }
        return sample;
    }

    static int16_t quantise(double value) {
        value = std::clamp(value, -32767.0, 32767.0);
        // Rounded half away from zero, as lround would, without its library call.
        return static_cast<int16_t>(value + (value < 0.0 ? -0.5 : 0.5));
    }

    // The residual of a unit step smoothed over one sample either side of the edge.
    static double polyBlep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    int sampleRate_;
    double peak_;
    double fadeStep_;
    double maxHz_;

    double phase_ = 0.0;  // 0..1 through one period; the one accumulator of the oscillator
    double step_ = 0.0;   // phase advance per sample
    double gain_ = 0.0;
    double targetGain_ = 0.0;

    int64_t position_ = 0;
    int64_t lastScheduled_ = 0;
    std::array<Event, kQueueCapacity> queue_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace zarb
