// Where the sound's processor time goes on this machine, one wake of the audio thread at a time:
// a bare thread that only sleeps a buffer's length (what any wake costs here), the synthesis of
// one buffer alone, the media library's dummy and disk devices at several buffer sizes with our
// callback or with its queue fed from the game's side, and the speaker itself through emulated
// steps of the game (a tone each step, 100 ms apart) with the trail of its events and what came
// late; and how long the speaker's tones sound through the disk device against the time they
// were on (a busy machine's disk device falls behind the clock, so this is a figure here, not
// a test). Prints one line per figure; bench/run calls it. Usage: sound_wake_bench
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/monotonic_time.h"
#include "frontends/sound/speaker.h"
#include "frontends/sound/speaker_measures.h"
#include "tests/harness/sound_signal.h"
#include "frontends/sound/timer_pitch.h"
#include "frontends/sound/tone_stream.h"

#ifdef ZARB_HAVE_SDL2
#include <SDL.h>

#include "frontends/media/media_library.h"
#endif

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;
constexpr int kStepMs = 100;  // ten steps a second, the pace the targets are set at

int64_t nowNs() { return zarb::monotonicNs(); }

// Run time and times run of every thread of this process but the calling one, from
// /proc/self/task/*/schedstat; a thread's times run are its wakes.
struct ThreadTime {
    long long ns = 0;
    long long wakes = 0;
};

ThreadTime othersTime() {
    ThreadTime total;
    const std::string self = std::to_string(gettid());
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return total;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || self == e->d_name) continue;
        std::ifstream s(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        long long run = 0, waited = 0, slices = 0;
        if (s >> run >> waited >> slices) {
            total.ns += run;
            total.wakes += slices;
        }
    }
    closedir(dir);
    return total;
}

// What the other threads used over `seconds` while `during` runs on this one (or it sleeps).
struct Use {
    double usPerWake;
    double wakesPerSecond;
    double usPerStep;
};

template <typename During>
Use measure(double seconds, During during) {
    ThreadTime before = othersTime();
    int64_t begin = nowNs();
    during(seconds);
    ThreadTime after = othersTime();
    double elapsed = double(nowNs() - begin) / 1e9;
    double ns = double(after.ns - before.ns);
    double wakes = double(after.wakes - before.wakes);
    return {wakes > 0 ? ns / wakes / 1e3 : 0.0, wakes / elapsed, ns / 1e3 / (elapsed * 1000.0 / kStepMs)};
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void print(const std::string& what, const Use& use) {
    std::printf("  %-58s %7.1f us a wake, %5.1f wakes/s, %6.1f us a step\n", what.c_str(), use.usPerWake,
                use.wakesPerSecond, use.usPerStep);
}

// The floor: a thread that does nothing but sleep one buffer's length, again and again.
void bareThread(int frames) {
    std::atomic<bool> quit{false};
    std::thread sleeper([&] {
        const auto period = std::chrono::nanoseconds(int64_t(frames) * 1'000'000'000 / kRate);
        while (!quit.load()) std::this_thread::sleep_for(period);
    });
    sleepFor(0.2);
    Use use = measure(3.0, sleepFor);
    quit = true;
    sleeper.join();
    print("a bare thread sleeping " + std::to_string(frames) + " frames' time", use);
}

// The synthesis of one buffer, a step's tone sounding throughout, on this thread alone.
void synthesis(int frames) {
    zarb::ToneStream stream(kRate);
    stream.begin(frames);
    stream.post({0, zarb::timerPitch(500)});
    std::vector<unsigned char> buffer(std::size_t(frames) * 2);
    const int64_t bufferNs = int64_t(frames) * 1'000'000'000 / kRate;
    int64_t clock = 0;
    for (int i = 0; i < 100; ++i, clock += bufferNs) stream.fill(buffer.data(), buffer.size(), clock);
    const int rounds = 20000;
    int64_t begin = nowNs();
    for (int i = 0; i < rounds; ++i, clock += bufferNs) stream.fill(buffer.data(), buffer.size(), clock);
    double us = double(nowNs() - begin) / 1e3 / rounds;
    std::printf("  %-58s %7.2f us a buffer (%.1f ns a sample)\n",
                ("the synthesis of one " + std::to_string(frames) + "-frame buffer at a tone").c_str(), us,
                us * 1e3 / frames);
}

#ifdef ZARB_HAVE_SDL2

const auto kRecording = std::filesystem::temp_directory_path() / ("zarb-wake-" + std::to_string(getpid()) + ".raw");

// Picks the media library's driver; the audio part starts afresh for each.
bool useDriver(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", kRecording.c_str(), 1);
    if (!zarb::loadMediaLibrary()) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void leaveDriver() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::filesystem::remove(kRecording);
}

zarb::ToneStream* gStream = nullptr;
void toneCallback(void*, Uint8* stream, int bytes) { gStream->fill(stream, std::size_t(bytes), nowNs()); }
void clearCallback(void*, Uint8* stream, int bytes) { std::memset(stream, 0, std::size_t(bytes)); }

enum class Feed { kTone, kClear, kQueue };

// A device of the media library as the speaker opens it, fed by our callback (at a tone, or only
// cleared) or, with no callback, through the library's queue from this thread once a step.
void device(const char* driver, int frames, Feed feed) {
    if (!useDriver(driver)) {
        std::printf("  %s driver: no audio (%s)\n", driver, SDL_GetError());
        return;
    }
    zarb::ToneStream stream(kRate);
    stream.begin(frames);
    stream.post({nowNs(), zarb::timerPitch(500)});
    gStream = &stream;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = Uint16(frames);
    want.callback = feed == Feed::kTone ? toneCallback : feed == Feed::kClear ? clearCallback : nullptr;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        std::printf("  %s driver: no device (%s)\n", driver, SDL_GetError());
        leaveDriver();
        return;
    }
    using Queue = int(SDLCALL*)(SDL_AudioDeviceID, const void*, Uint32);
    Queue queue = nullptr;
    if (feed == Feed::kQueue) {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (library) queue = reinterpret_cast<Queue>(dlsym(library, "SDL_QueueAudio"));
    }
    // One step's samples a step, a step ahead, as the game's own wake would write them.
    std::vector<unsigned char> step(std::size_t(kRate) * kStepMs / 1000 * 2);
    auto fillStep = [&] {
        for (std::size_t at = 0; at < step.size(); at += 2048) {
            std::size_t bytes = std::min<std::size_t>(2048, step.size() - at);
            stream.fill(step.data() + at, bytes, nowNs());
        }
    };
    if (queue) {
        fillStep();
        queue(id, step.data(), Uint32(step.size()));
    }
    SDL_PauseAudioDevice(id, 0);
    sleepFor(0.3);
    Use use = measure(3.0, [&](double seconds) {
        if (!queue) return sleepFor(seconds);
        for (int i = 0; i < int(seconds * 1000 / kStepMs); ++i) {
            fillStep();
            queue(id, step.data(), Uint32(step.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        }
    });
    SDL_CloseAudioDevice(id);
    gStream = nullptr;
    leaveDriver();
    const char* how = feed == Feed::kTone ? "our callback" : feed == Feed::kClear ? "a callback that clears" : "queued a step at a time";
    char what[128];
    std::snprintf(what, sizeof what, "%s, %d frames, %s", driver, frames, how);
    print(what, use);
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels ||
        have.samples != want.samples) {
        std::printf("  %-58s obtained %d Hz, format %#x, %d channels, %d frames: converted\n", "", have.freq,
                    have.format, have.channels, have.samples);
    }
}

// The speaker as the game drives it: each step's tone starts as the step is shown and stops
// after its pause, when the next one starts.
void speakerSteps(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", kRecording.c_str(), 1);
    auto speaker = zarb::openSpeaker();
    if (!zarb::waitForSpeakerDevice(*speaker)) {
        std::printf("  %s driver: the speaker found no device\n", driver);
        return;
    }
    int tone = 800;
    auto step = [&] {
        speaker->stop();
        speaker->start(tone);
        tone = tone == 250 ? 800 : tone - 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    };
    for (int i = 0; i < 10; ++i) step();  // the clock settles
    zarb::SoundCounts before = zarb::speakerCounts(*speaker);
    Use use = measure(5.0, [&](double seconds) {
        for (int i = 0; i < int(seconds * 1000 / kStepMs); ++i) step();
    });
    zarb::SoundCounts counts = zarb::speakerCounts(*speaker) - before;
    speaker->stop();
    speaker.reset();
    std::filesystem::remove(kRecording);
    print(std::string("the speaker, ") + driver + ", a tone each step", use);
    std::printf("  %-58s trail %d ms (all within %d ms) of %lld events, %lld late; %lld of %lld callbacks late\n", "",
                counts.trailWithin(0.5), counts.trailWithin(1.0), (long long)counts.events,
                (long long)counts.lateEvents, (long long)counts.lateCallbacks, (long long)counts.callbacks);
}

std::vector<int16_t> recorded() {
    std::ifstream in(kRecording, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// How far a heard tone's length is off the time it was on, in ms, the 1 ms fade left out; the
// target is 1.5 ms and 2 % of the tone (the driver's clock may run that far off the system's).
struct LengthError {
    double worstMs = 0;
    bool met = true;
    void add(const zarb::soundtest::Span& span, int64_t onNs) {
        const double want = double(onNs) * 1e-9 * kRate;
        const double off = std::abs(double(span.length()) - 44 - want);
        worstMs = std::max(worstMs, off * 1000 / kRate);
        met = met && off <= 66 + 0.02 * want;
    }
};

void printLength(const char* what, const LengthError& error, std::size_t spans, std::size_t expected) {
    if (spans != expected) {
        std::printf("  %-58s %zu sounds heard, not %zu\n", what, spans, expected);
        return;
    }
    std::printf("  %-58s %7.2f ms off at most (target 1.5 ms + 2%%) %s\n", what, error.worstMs, error.met ? "ok" : "MISSED");
}

// Two tones straight after each other, then four beeps shorter than a buffer; and a tone that
// opens the device again after it rested.
void toneLengths() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", kRecording.c_str(), 1);
    {
        auto speaker = zarb::openSpeaker();
        if (!zarb::waitForSpeakerDevice(*speaker)) {
            std::printf("  disk driver: the speaker found no device\n");
            return;
        }
        const int64_t t0 = nowNs();
        speaker->start(400);
        std::this_thread::sleep_for(100ms);
        speaker->start(1000);
        std::this_thread::sleep_for(100ms);
        speaker->stop();
        const int64_t tones = nowNs() - t0;
        std::this_thread::sleep_for(30ms);
        std::vector<int64_t> beeps;
        for (int i = 0; i < 4; ++i) {
            const int64_t on = nowNs();
            speaker->start(2000);
            std::this_thread::sleep_for(4ms);
            speaker->stop();
            beeps.push_back(nowNs() - on);
            std::this_thread::sleep_for(40ms);
        }
        std::this_thread::sleep_for(100ms);
        speaker.reset();
        const auto spans = zarb::soundtest::audibleSpans(recorded());
        LengthError error;
        if (spans.size() == 5) {
            error.add(spans[0], tones);
            for (int i = 0; i < 4; ++i) error.add(spans[std::size_t(1 + i)], beeps[std::size_t(i)]);
        }
        printLength("tone lengths against the clock, disk device", error, spans.size(), 5);
    }
    {
        auto speaker = zarb::openSpeaker();
        if (!zarb::waitForSpeakerDevice(*speaker)) return;
        speaker->start(500);
        std::this_thread::sleep_for(20ms);
        speaker->stop();
        for (int i = 0; i < 1000 && zarb::speakerDevice(*speaker) != zarb::SpeakerDevice::kResting; ++i)
            std::this_thread::sleep_for(10ms);
        const int64_t on = nowNs();
        speaker->start(1000);
        std::this_thread::sleep_for(60ms);
        speaker->stop();
        const int64_t length = nowNs() - on;
        std::this_thread::sleep_for(200ms);
        speaker.reset();
        const auto spans = zarb::soundtest::audibleSpans(recorded());  // the file starts anew at each opening
        LengthError error;
        if (spans.size() == 1) error.add(spans[0], length);
        printLength("a tone that opens the rested device, its length", error, spans.size(), 1);
    }
    std::filesystem::remove(kRecording);
}

#endif

}  // namespace

int main() {
    std::printf("sound wake measurements (processor time of the threads that play)\n");
    for (int frames : {1024, 2048}) bareThread(frames);
    synthesis(1024);
#ifdef ZARB_HAVE_SDL2
    device("dummy", 1024, Feed::kClear);
    for (int frames : {1024, 2048, 4096}) device("dummy", frames, Feed::kTone);
    device("dummy", 1024, Feed::kQueue);
    device("disk", 1024, Feed::kClear);
    device("disk", 1024, Feed::kTone);
    speakerSteps("dummy");
    speakerSteps("disk");
    toneLengths();
#else
    std::printf("  built without the media library: no devices to measure\n");
#endif
    return 0;
}
