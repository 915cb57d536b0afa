#include "console/sound/speaker.h"

#ifdef ZARB_HAVE_SDL2

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/sound/event_ring.h"
#include "console/sound/sample_clock.h"
#include "console/sound/tone_synth.h"

namespace zarb {
namespace {

constexpr int kSampleRate = 44100;
constexpr int kBufferFrames = 441;  // 10 ms: short enough for a small, steady delay
// The PC's tone generator counts down from this clock by an integer divisor, so a tone sounds
// at the clock divided by that divisor, not at exactly the asked frequency.
constexpr int kTimerClock = 1193181;

// The audio library prints warnings on stderr, which is the game's screen: send them to
// /dev/null for as long as one of these lives.
class QuietStderr {
public:
    QuietStderr() {
        saved_ = dup(STDERR_FILENO);
        int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
        if (sink >= 0) close(sink);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ToneEvent {
    int64_t stampNs = 0;
    double hz = 0.0;  // 0: silence
};

// Owns SDL's audio subsystem from its construction on (the subsystem is initialised already)
// and the device once open() succeeded; gives both back in its destructor.
class SdlSpeaker final : public Speaker {
public:
    SdlSpeaker() = default;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    ~SdlSpeaker() override {
        QuietStderr quiet;
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_Quit();
    }

    // Opens the default device and starts it; false when there is none.
    bool open() {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBufferFrames;
        want.callback = &SdlSpeaker::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Rate, format and channels stay as asked (SDL converts if the card differs); only the
        // buffer size may change, and the delay follows it.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0) return false;
        int64_t buffer = have.samples > 0 ? have.samples : kBufferFrames;
        clock_.emplace(kSampleRate, 2 * buffer, 8 * buffer);
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void start(int hz) override {
        if (hz <= 0) return;
        int divisor = kTimerClock / hz;
        // Past the timer clock the divisor would be 0; such a pitch is far beyond hearing and
        // the synth keeps it silent.
        send({nowNs(), divisor > 0 ? static_cast<double>(kTimerClock) / divisor : double(hz)});
    }

    void stop() override { send({nowNs(), 0.0}); }

private:
    // Never blocks. Should the callback have stalled long enough to fill the ring, the newest
    // event waits here and goes first next time, so the last state asked for is not lost.
    void send(const ToneEvent& event) {
        if (waiting_ && ring_.push(*waiting_)) waiting_.reset();
        if (waiting_ || !ring_.push(event)) waiting_ = event;
    }

    static void callback(void* userdata, Uint8* stream, int bytes) {
        auto& self = *static_cast<SdlSpeaker*>(userdata);
        self.clock_->observe(nowNs(), self.synth_.position());
        ToneEvent event;
        while (self.synth_.pending() < ToneSynth::kQueueCapacity && self.ring_.pop(event)) {
            self.synth_.schedule(self.clock_->place(event.stampNs, self.synth_.position()), event.hz);
        }
        self.synth_.render(reinterpret_cast<int16_t*>(stream),
                           static_cast<std::size_t>(bytes) / sizeof(int16_t));
    }

    SDL_AudioDeviceID device_ = 0;
    EventRing<ToneEvent, 1024> ring_;
    std::optional<ToneEvent> waiting_;  // game thread only
    // Audio thread only, once the device runs.
    ToneSynth synth_{kSampleRate};
    std::optional<SampleClock> clock_;
};

}  // namespace

std::unique_ptr<Speaker> openSpeaker() {
    // SDL would otherwise install its own SIGINT/SIGTERM handlers, which swallow Ctrl+C; the
    // terminal installs ours.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SDL_Quit();
        return std::make_unique<SilentSpeaker>();
    }
    auto speaker = std::make_unique<SdlSpeaker>();
    if (!speaker->open()) {
        speaker.reset();  // quits SDL again
        return std::make_unique<SilentSpeaker>();
    }
    return speaker;
}

}  // namespace zarb

#else  // built without the audio library

namespace zarb {

std::unique_ptr<Speaker> openSpeaker() { return std::make_unique<SilentSpeaker>(); }

}  // namespace zarb

#endif
