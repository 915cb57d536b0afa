// The real speaker end to end, through the audio library's "disk" driver, which writes the
// samples to a file at about real-time pace instead of playing them. On a busy machine that
// driver falls behind the clock, so what is held here is what it cannot change: which tones
// sound, apart or together, at what pitch, and the device's rest. How long each sounds against
// the time it was on is a figure of the benchmarks (bench/sound/wake_bench.cpp); the stream's
// own tests hold it on a clock of their own.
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

// Until every one of `events` tone events has been played out by the device, and one buffer
// after that for the last fade.
bool playedOut(Speaker& speaker, int64_t events) {
    const auto played = [&](int64_t callbacks) {
        for (int looks = 0; looks < 3000; ++looks) {
            const SoundCounts counts = speakerCounts(speaker);
            if (counts.events >= events && counts.callbacks >= callbacks) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    return played(0) && played(speakerCounts(speaker).callbacks + 1);
}

// The pitch of the first and of the last quarter of a span.
double pitchAtTheStart(const std::vector<int16_t>& samples, const soundtest::Span& span) {
    return pitchHz(samples, span.begin + 50, span.begin + span.length() / 4, kRate);
}
double pitchAtTheEnd(const std::vector<int16_t>& samples, const soundtest::Span& span) {
    return pitchHz(samples, span.end - span.length() / 4, span.end - 50, kRate);
}

TEST(Speaker, EachToneSoundsAtItsPitchAndTheBeepsApart) {
    const auto file = std::filesystem::absolute("tones.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    auto speaker = openSpeaker();
    ASSERT_FALSE(isSilent(*speaker));

    // Two long tones, one straight after the other, then beeps shorter than an audio buffer,
    // far enough apart that no lateness of the device's callbacks joins them.
    speaker->start(400);
    std::this_thread::sleep_for(100ms);
    speaker->start(1000);
    std::this_thread::sleep_for(100ms);
    speaker->stop();
    std::this_thread::sleep_for(40ms);
    for (int i = 0; i < 4; ++i) {
        speaker->start(2000);
        std::this_thread::sleep_for(4ms);
        speaker->stop();
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_TRUE(playedOut(*speaker, 11));
    speaker.reset();

    auto samples = readSamples(file);
    auto spans = audibleSpans(samples);
    ASSERT_EQ(spans.size(), 5u) << "the two tones as one sound, and four beeps";
    // The tone generator's divisor puts 400 and 1000 Hz at 400.1 and 1000.2 Hz.
    EXPECT_NEAR(pitchAtTheStart(samples, spans[0]), 400.1, 4);
    EXPECT_NEAR(pitchAtTheEnd(samples, spans[0]), 1000.2, 10);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "beep " << i);
        const soundtest::Span& beep = spans[1 + i];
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
// again and still sounds whole: one sound at its pitch from its start to its end.
TEST(Speaker, RestsInSilenceAndTheNextToneStillSoundsWhole) {
    const auto file = std::filesystem::absolute("rest.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    auto speaker = openSpeaker();
    ASSERT_FALSE(isSilent(*speaker));
    const auto waitFor = [&](SpeakerDevice state) {
        for (int looks = 0; looks < 3000 && speakerDevice(*speaker) != state; ++looks)
            std::this_thread::sleep_for(10ms);
        return speakerDevice(*speaker) == state;
    };
    speaker->start(500);
    std::this_thread::sleep_for(20ms);
    speaker->stop();
    ASSERT_TRUE(waitFor(SpeakerDevice::kResting));

    speaker->start(1000);
    std::this_thread::sleep_for(60ms);
    speaker->stop();
    EXPECT_TRUE(waitFor(SpeakerDevice::kOpen)) << "the tone opened the device again";
    ASSERT_TRUE(playedOut(*speaker, 4));
    speaker.reset();

    // The library's disk driver starts its file anew at each opening.
    auto samples = readSamples(file);
    auto spans = audibleSpans(samples);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_GT(spans[0].length(), 200u) << "more than the fades";
    EXPECT_NEAR(pitchAtTheStart(samples, spans[0]), 1000.2, 10) << "from its start";
    EXPECT_NEAR(pitchAtTheEnd(samples, spans[0]), 1000.2, 10);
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

// The device is looked for beside the game, never while it waits: openSpeaker returns before
// the look has even begun, and the speaker is silent once it has found none.
TEST(Speaker, WithoutADeviceTheSilentSpeakerComesAtOnce) {
    ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
    auto speaker = openSpeaker();
    EXPECT_EQ(speakerDevice(*speaker), SpeakerDevice::kOpening) << "returned before any look at a device";
    EXPECT_TRUE(isSilent(*speaker));
}

#else

TEST(Speaker, BuiltWithoutTheAudioLibraryItIsSilent) { EXPECT_TRUE(isSilent(*openSpeaker())); }

#endif

}  // namespace
}  // namespace zarb
