// The real speaker end to end, through the audio library's "disk" driver, which writes the
// samples to a file at about real-time pace instead of playing them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/sound/speaker.h"
#include "frontends/sound/speaker_measures.h"
#include "tests/harness/sound_signal.h"

namespace zarb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using soundtest::audibleSpans;
using soundtest::pitchHz;

bool isSilent(Speaker& speaker) { return !waitForSpeakerDevice(speaker); }

#ifdef ZARB_HAVE_SDL2

constexpr int kRate = 44100;

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// File descriptor 2 put on `fd` (which it takes) until restore() or the end of its life.
class StderrOn {
public:
    explicit StderrOn(int fd) : saved_(dup(STDERR_FILENO)) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrOn() { restore(); }
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_;
};

// Whatever reaches file descriptor 2 while one of these lives.
class CapturedStderr {
public:
    CapturedStderr()
        : path_(std::filesystem::absolute("stderr.txt")),
          on_(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    std::string text() {
        on_.restore();
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path path_;
    StderrOn on_;
};

// A pseudo-terminal on file descriptor 2 while one of these lives; text() is what reached it.
class TerminalStderr {
public:
    TerminalStderr() : master_(openMaster()), on_(open(ptsname(master_), O_RDWR | O_NOCTTY)) {}
    ~TerminalStderr() {
        on_.restore();
        close(master_);
    }
    std::string text() {
        on_.restore();
        std::string got;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        char buffer[512];
        for (long n; (n = read(master_, buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
        return got;
    }

private:
    static int openMaster() {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        return master;
    }
    int master_;
    StderrOn on_;
};

std::vector<int16_t> readSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double samplesOf(Clock::duration d) {
    return std::chrono::duration<double>(d).count() * kRate;
}

TEST(Speaker, EachToneSoundsAtItsPitchForAsLongAsItWasOn) {
    const auto file = std::filesystem::absolute("tones.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    auto speaker = openSpeaker();
    ASSERT_FALSE(isSilent(*speaker));

    // Two long tones, one straight after the other, then beeps shorter than an audio buffer.
    // Each length is taken from the clock: sleeps may overrun, the sound must follow them.
    auto t0 = Clock::now();
    speaker->start(400);
    std::this_thread::sleep_for(100ms);
    auto t1 = Clock::now();
    speaker->start(1000);
    std::this_thread::sleep_for(100ms);
    auto t2 = Clock::now();
    speaker->stop();
    std::this_thread::sleep_for(30ms);
    std::vector<Clock::duration> beeps;
    for (int i = 0; i < 4; ++i) {
        auto on = Clock::now();
        speaker->start(2000);
        std::this_thread::sleep_for(4ms);
        speaker->stop();
        beeps.push_back(Clock::now() - on);
        std::this_thread::sleep_for(6ms);
    }
    std::this_thread::sleep_for(100ms);  // the sound runs a couple of buffers behind
    speaker.reset();

    auto samples = readSamples(file);
    auto spans = audibleSpans(samples);
    ASSERT_EQ(spans.size(), 5u) << "the two tones and four beeps";

    // Lengths to a millisecond and a half, plus the 1 ms fade, plus the driver's clock running
    // up to 2% off the system's.
    auto expectLength = [](const soundtest::Span& span, Clock::duration on) {
        double want = samplesOf(on);
        EXPECT_NEAR(double(span.length()), want + 44, 66 + 0.02 * want);
    };
    const soundtest::Span tones = spans[0];
    expectLength(tones, t2 - t0);
    // The tone generator's divisor puts 400 and 1000 Hz at 400.1 and 1000.2 Hz.
    const std::size_t change = tones.begin + std::size_t(samplesOf(t1 - t0));
    EXPECT_NEAR(pitchHz(samples, tones.begin + 100, change - 300, kRate), 400.1, 4);
    EXPECT_NEAR(pitchHz(samples, change + 300, tones.end - 100, kRate), 1000.2, 10);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "beep " << i);
        const soundtest::Span& beep = spans[1 + i];
        expectLength(beep, beeps[i]);
        EXPECT_NEAR(pitchHz(samples, beep.begin, beep.end, kRate), 2001.5, 60);
    }
}

TEST(Speaker, OpeningPrintsNothingOnATerminalAndLeavesTheSignalHandlersAlone) {
    for (const char* name : {"disk", "dummy", "nonexistent"}) {
        SCOPED_TRACE(name);
        ScopedEnv driver("SDL_AUDIODRIVER", name);
        ScopedEnv output("SDL_DISKAUDIOFILE", std::filesystem::absolute("out.raw").string());
        // Ctrl+C and SIGTERM belong to the terminal's handlers, which are in place before this.
        static void (*const ours)(int) = [](int) {};
        struct sigaction mine {};
        mine.sa_handler = ours;
        struct sigaction oldInt {}, oldTerm {};
        sigaction(SIGINT, &mine, &oldInt);
        sigaction(SIGTERM, &mine, &oldTerm);

        TerminalStderr err;
        {
            auto speaker = openSpeaker();
            EXPECT_EQ(isSilent(*speaker), std::string(name) == "nonexistent");
            speaker->start(440);
            std::this_thread::sleep_for(30ms);
            speaker->stop();
        }
        EXPECT_EQ(err.text(), "");

        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, ours);
        sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, ours);
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
}

// A log file keeps what the library says (the sanitizers' reports go the same way).
TEST(Speaker, StderrThatIsAFileIsLeftAlone) {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", std::filesystem::absolute("out.raw").string());
    CapturedStderr err;
    {
        auto speaker = openSpeaker();
        EXPECT_FALSE(isSilent(*speaker));
    }
    EXPECT_NE(err.text(), "") << "the disk driver announces itself";
}

// Every frame size a driver may hand over, with the buffer exactly that long: the opened size
// is a power of two, so nothing is re-sized behind the speaker's back (the dummy driver changes
// any other size).
TEST(Speaker, PlaysOnEveryDriverWithoutTouchingMemoryOutsideItsBuffer) {
    for (const char* name : {"dummy", "disk"}) {
        SCOPED_TRACE(name);
        ScopedEnv driver("SDL_AUDIODRIVER", name);
        ScopedEnv output("SDL_DISKAUDIOFILE", std::filesystem::absolute("out.raw").string());
        auto speaker = openSpeaker();
        ASSERT_FALSE(isSilent(*speaker));
        for (int hz : {400, 1000, 2000}) {
            speaker->start(hz);
            std::this_thread::sleep_for(15ms);
        }
        speaker->stop();
        std::this_thread::sleep_for(40ms);
    }
}

// After a silence the device closes, so that waiting costs nothing, and the next tone opens it
// again and still sounds for as long as it was on.
TEST(Speaker, RestsInSilenceAndTheNextToneStillSoundsWhole) {
    const auto file = std::filesystem::absolute("rest.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    auto speaker = openSpeaker();
    ASSERT_FALSE(isSilent(*speaker));
    speaker->start(500);
    std::this_thread::sleep_for(20ms);
    speaker->stop();
    auto deadline = Clock::now() + 5s;
    while (speakerDevice(*speaker) != SpeakerDevice::kResting && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(speakerDevice(*speaker), SpeakerDevice::kResting);

    auto on = Clock::now();
    speaker->start(1000);
    std::this_thread::sleep_for(60ms);
    speaker->stop();
    auto length = Clock::now() - on;
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(speakerDevice(*speaker), SpeakerDevice::kOpen);
    speaker.reset();

    // The library's disk driver starts its file anew at each opening.
    auto samples = readSamples(file);
    auto spans = audibleSpans(samples);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(double(spans[0].length()), samplesOf(length) + 44, 66 + 0.02 * samplesOf(length));
    EXPECT_NEAR(pitchHz(samples, spans[0].begin, spans[0].end, kRate), 1000.2, 10);
}

// Silence costs nothing: at volume 0 the library is not asked for a device at all (the disk
// driver would make its file at the opening), and tones are taken as before.
TEST(Speaker, AtVolumeZeroNoDeviceIsOpened) {
    const auto file = std::filesystem::absolute("silent.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    {
        auto speaker = openSpeaker(0);
        EXPECT_TRUE(isSilent(*speaker));
        speaker->start(440);
        std::this_thread::sleep_for(30ms);
        speaker->stop();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Speaker, WithoutADeviceTheSilentSpeakerComesAtOnce) {
    ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
    auto begin = Clock::now();
    auto speaker = openSpeaker();
    auto took = Clock::now() - begin;
    EXPECT_TRUE(isSilent(*speaker));
    EXPECT_LT(took, 500ms);
}

#else

TEST(Speaker, BuiltWithoutTheAudioLibraryItIsSilent) { EXPECT_TRUE(isSilent(*openSpeaker())); }

#endif

}  // namespace
}  // namespace zarb
