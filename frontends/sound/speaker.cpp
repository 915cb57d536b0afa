#include "frontends/sound/speaker.h"

#include "console/null_platform.h"
#include "frontends/sound/speaker_measures.h"

#include <unistd.h>

namespace zarb {

bool soundOutputPresent(const std::function<const char*(const char*)>& environment,
                        const std::function<bool(const std::string&)>& exists,
                        const std::function<std::vector<std::string>(const std::string&)>& entries) {
    auto set = [&](const char* name) {
        const char* value = environment(name);
        return value && *value;
    };
    if (set("SDL_AUDIODRIVER") || set("AUDIODEV") || set("PULSE_SERVER")) return true;
    for (const std::string& name : entries("/dev/snd")) {
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;  // pcmC0D0p: a playback device
    }
    for (const std::string& name : entries("/dev/shm")) {
        if (name.rfind("jack", 0) == 0) return true;
    }
    const char* runtime = environment("XDG_RUNTIME_DIR");
    const std::string user = runtime && *runtime ? runtime : "/run/user/" + std::to_string(getuid());
    for (const std::string& path : {user + "/pulse/native", user + "/pipewire-0", std::string("/run/pulse/native"),
                                    std::string("/dev/dsp")}) {
        if (exists(path)) return true;
    }
    return false;
}

}  // namespace zarb

#ifdef ZARB_HAVE_SDL2

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/monotonic_time.h"
#include "console/posix/quiet_stderr.h"
#include "frontends/media/media_library.h"
#include "frontends/sound/timer_pitch.h"
#include "frontends/sound/tone_stream.h"

namespace zarb {
namespace {

constexpr int kSampleRate = 44100;
// About 23 ms. Every callback wakes the audio thread, and a wake-up costs far more than
// rendering the buffer, so fewer, longer buffers; the tones still sound only a buffer and a
// quarter (29 ms) after they were asked for. The audio library wants a power of two; some of
// its drivers change any other size, and it then calls back with more bytes than the buffer
// it handed over.
constexpr int kBufferFrames = 1024;
// After this much silence the device is closed, so that waiting costs nothing; the next tone
// opens it again.
constexpr int64_t kRestAfterSamples = kSampleRate / 2;

int64_t nowNs() { return monotonicNs(); }

// Signs that the machine can play sound at all: a sound card, a sound server of the user or of
// the system, or a driver asked for by name. Without any the media library is not even loaded
// (it would find nothing, and take several megabytes to say so).
bool machineCanPlaySound() {
    return zarb::soundOutputPresent([](const char* name) { return std::getenv(name); },
                              [](const std::string& path) { return access(path.c_str(), F_OK) == 0; },
                              [](const std::string& folder) {
                                  std::vector<std::string> names;
                                  if (DIR* dir = opendir(folder.c_str())) {
                                      while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
                                      closedir(dir);
                                  }
                                  return names;
                              });
}

// kWaiting: no tone yet, the media library not loaded.
enum class State { kWaiting, kOpening, kOpen, kResting, kMissing };

// The audio library lives on a thread of its own, which loads it and opens the device at the
// first tone (the first frame never waits for it), closes it after a silence and opens it again
// at the next tone. The game thread
// only posts events and, while the device rests, wakes that thread.
class SdlSpeaker final : public Speaker {
public:
    // `level` as the synth takes it (ToneSynth::levelFor the player's volume). Where the machine
    // shows no way to play sound, the speaker is silent from the start, with no thread and
    // nothing of the library: the few looks around cost less than starting one.
    explicit SdlSpeaker(double level) : stream_(kSampleRate, level) {
        if (machineCanPlaySound()) host_ = std::thread([this] { run(); });
        else state_.store(State::kMissing);
    }
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    ~SdlSpeaker() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (host_.joinable()) host_.join();
        if (!loadedLibrary_) return;
        std::lock_guard library(mediaLibraryLock());
        if (SDL_WasInit(0) == 0) SDL_Quit();
    }

    void start(int hz) override {
        if (hz <= 0) return;
        // A pitch past the timer clock is far beyond hearing; the synth keeps it silent.
        post({nowNs(), timerPitch(hz)});
    }

    void stop() override { post({nowNs(), 0.0}); }

    SpeakerDevice device() const {
        switch (state_.load()) {
            case State::kWaiting:
            case State::kOpening: return SpeakerDevice::kOpening;
            case State::kOpen: return SpeakerDevice::kOpen;
            case State::kResting: return SpeakerDevice::kResting;
            case State::kMissing: break;
        }
        return SpeakerDevice::kNone;
    }

    SoundCounts counts() const { return stream_.counts(); }

    bool waitUntilOpened() {
        std::unique_lock lock(mutex_);
        wakeAsked_ = true;  // opens it now, before any tone
        wake_.notify_one();
        settled_.wait(lock, [&] { return state_.load() == State::kOpen || state_.load() == State::kMissing; });
        return state_.load() == State::kOpen;
    }

private:
    void post(const ToneEvent& event) {
        if (state_.load(std::memory_order_acquire) == State::kMissing) return;
        stream_.post(event);
        // Pairs with the fence in run(): either the host sees this event before it rests, or
        // this sees it resting and wakes it.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const State state = state_.load(std::memory_order_relaxed);
        if (state == State::kResting || state == State::kWaiting) {
            std::lock_guard lock(mutex_);
            wakeAsked_ = true;
            wake_.notify_one();
        }
    }

    void run() {
        // Signals belong to the game's thread, which they must interrupt.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        if (!waitForFirstTone()) return;
        // Otherwise the library installs its own SIGINT/SIGTERM handlers, which swallow Ctrl+C.
        bool initialised = loadMediaLibrary();
        loadedLibrary_ = initialised;
        if (initialised) {
            std::lock_guard library(mediaLibraryLock());
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            QuietStderr quiet;  // the library's warnings would land among the game's cells
            initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        std::unique_lock lock(mutex_);
        while (initialised && !quit_) {
            lock.unlock();
            bool opened = openDevice();
            lock.lock();
            if (!opened) break;
            state_.store(State::kOpen);
            settled_.notify_all();
            wake_.wait(lock, [&] { return quit_ || restAsked_; });
            lock.unlock();
            closeDevice();
            lock.lock();
            restAsked_ = false;
            if (quit_) break;
            state_.store(State::kResting);
            settled_.notify_all();
            std::atomic_thread_fence(std::memory_order_seq_cst);
            wake_.wait(lock, [&] { return quit_ || wakeAsked_ || stream_.hasWaiting(); });
            wakeAsked_ = false;
            if (!quit_) state_.store(State::kOpening);
        }
        if (!quit_) {  // no device: silent from now on
            state_.store(State::kMissing);
            settled_.notify_all();
        }
        lock.unlock();
        if (!loadedLibrary_) return;  // nothing of the library to let go
        QuietStderr quiet;
        // Only the audio part: a window may still be using the library's video on the game's
        // thread. The rest is let go in the destructor, on the game's thread.
        std::lock_guard library(mediaLibraryLock());
        if (initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // This thread's share of the library's per-thread data; a failed start leaves its
        // error message there too.
        SDL_TLSCleanup();
    }

    // Until the first tone (or a wait for the device) nothing of the media library is touched;
    // false when the speaker ends before.
    bool waitForFirstTone() {
        std::unique_lock lock(mutex_);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        wake_.wait(lock, [&] { return quit_ || wakeAsked_ || stream_.hasWaiting(); });
        wakeAsked_ = false;
        if (quit_) return false;
        state_.store(State::kOpening);
        return true;
    }

    bool openDevice() {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kBufferFrames;
        want.callback = &SdlSpeaker::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Everything stays as asked, the buffer size included: the library converts and
        // re-buffers where the card differs, and the callback always gets what it asked for.
        QuietStderr quiet;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        resting_ = false;
        stream_.begin(kBufferFrames);
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void closeDevice() {
        QuietStderr quiet;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    static void callback(void* userdata, Uint8* stream, int bytes) {
        auto& self = *static_cast<SdlSpeaker*>(userdata);
        if (bytes <= 0) return;
        // Once the rest is asked for, events stay queued for the next opening.
        self.stream_.fill(stream, static_cast<std::size_t>(bytes), nowNs(), !self.resting_);
        if (!self.resting_ && self.stream_.silentSamples() >= kRestAfterSamples) {
            self.resting_ = true;
            std::lock_guard lock(self.mutex_);
            self.restAsked_ = true;
            self.wake_.notify_one();
        }
    }

    ToneStream stream_{kSampleRate};
    std::atomic<State> state_{State::kWaiting};
    SDL_AudioDeviceID device_ = 0;  // host thread only
    bool resting_ = false;          // audio thread, and the host while no callback runs
    bool loadedLibrary_ = false;    // host thread, read once it has ended

    mutable std::mutex mutex_;
    std::condition_variable wake_;              // the host waits for these
    mutable std::condition_variable settled_;  // others wait for the state
    bool quit_ = false;
    bool restAsked_ = false;
    bool wakeAsked_ = false;

    std::thread host_;  // last: it starts once everything above exists (or not at all)
};

}  // namespace

std::unique_ptr<Speaker> openSpeaker(int volume) {
    if (volume <= kSilentVolume) return std::make_unique<NullSpeaker>();
    return std::make_unique<SdlSpeaker>(ToneSynth::levelFor(volume));
}

SpeakerDevice speakerDevice(const Speaker& speaker) {
    auto* real = dynamic_cast<const SdlSpeaker*>(&speaker);
    return real ? real->device() : SpeakerDevice::kNone;
}

bool waitForSpeakerDevice(Speaker& speaker) {
    auto* real = dynamic_cast<SdlSpeaker*>(&speaker);
    return real && real->waitUntilOpened();
}

SoundCounts speakerCounts(const Speaker& speaker) {
    auto* real = dynamic_cast<const SdlSpeaker*>(&speaker);
    return real ? real->counts() : SoundCounts{};
}

}  // namespace zarb

#else  // built without the audio library

namespace zarb {

std::unique_ptr<Speaker> openSpeaker(int) { return std::make_unique<NullSpeaker>(); }
SpeakerDevice speakerDevice(const Speaker&) { return SpeakerDevice::kNone; }
bool waitForSpeakerDevice(Speaker&) { return false; }
SoundCounts speakerCounts(const Speaker&) { return {}; }

}  // namespace zarb

#endif
