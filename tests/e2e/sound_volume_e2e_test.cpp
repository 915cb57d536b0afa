// The player's volume end to end: zarb on a terminal with the audio library's "disk" driver,
// which writes the samples to a file instead of playing them, at full volume, at half and muted.
// Held: the level, and that no game, muted or not, skips the time its tones take; how long each
// tone sounds is the device's business (a busy machine's disk driver falls behind the clock).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"
#include "tests/harness/sound_signal.h"

namespace zarb::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Over the tones alone, the quiet between them left out: a level the device's pace cannot move.
double tonesRms(const std::vector<int16_t>& s, const std::vector<soundtest::Span>& tones) {
    double sum = 0;
    std::size_t count = 0;
    for (const soundtest::Span& tone : tones) {
        for (std::size_t i = tone.begin; i < tone.end; ++i) sum += double(s[i]) * s[i];
        count += tone.length();
    }
    return std::sqrt(sum / double(count));
}

// Whether the process holds `path` open (the audio library's disk driver holds its file while
// the device is open).
bool holdsOpen(pid_t pid, const std::filesystem::path& path) {
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        std::error_code unreadable;
        if (std::filesystem::equivalent(fd.path(), path, unreadable)) return true;
    }
    return false;
}

// The intro's pauses at delay unit 10: the sweep's 69 units, 5 s, 60 units, the title's 22
// climbs of 5 units. No game reaches the menu sooner, however fast the machine; a muted game
// that skipped a tone's pause would.
constexpr int kIntroMs = 5000 + (69 + 60 + 22 * 5) * 10;

// The three play side by side.
TEST(SoundVolumeE2e, HalfVolumeIsTenDecibelsDownAndMutedOpensNoDeviceAndKeepsThePace) {
    struct Run {
        std::vector<std::string> arguments;
        std::unique_ptr<PtySession> session;
        Clock::time_point started;
        std::optional<Clock::duration> toMenu;
        std::optional<std::string> recording;
    };
    Run runs[3];
    runs[1].arguments = {"--volume", "50"};
    runs[2].arguments = {"--mute"};
    for (Run& run : runs) {
        run.session = std::make_unique<PtySession>();
        run.session->writeFile("zarbset.dat", settingsFor(10));
        run.started = Clock::now();
        run.session->start(ZARB_PATH, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=sound.raw"}, run.arguments);
    }
    const auto deadline = Clock::now() + 2 * kDefaultTimeout;
    for (bool waiting = true; waiting && Clock::now() < deadline;) {
        waiting = false;
        for (Run& run : runs) {
            if (run.toMenu) continue;
            if (run.session->waitUntil([&] { return menuCursorOn(*run.session, 23); }, 5ms)) {
                run.toMenu = Clock::now() - run.started;
            } else {
                waiting = true;
            }
        }
    }
    for (Run& run : runs) {
        ASSERT_TRUE(run.toMenu) << run.session->screenText();
        if (run.arguments == std::vector<std::string>{"--mute"}) continue;
        // The intro's last tones, the title's climb to 2500 Hz (the file starts anew at each
        // opening), are all in the file once the device rests after them and has closed it.
        const std::filesystem::path file = run.session->folder() / "sound.raw";
        EXPECT_TRUE(run.session->waitUntil([&] {
            if (holdsOpen(run.session->pid(), file)) return false;
            const auto samples = samplesOf(run.session->readFile("sound.raw").value_or(""));
            const auto tones = soundtest::audibleSpans(samples);
            return !tones.empty() &&
                   soundtest::pitchHz(samples, tones.back().end - 400, tones.back().end - 40, 44100) > 2000;
        })) << "the title's climb recorded";
    }
    for (Run& run : runs) run.recording = run.session->readFile("sound.raw");

    const auto full = samplesOf(runs[0].recording.value_or(""));
    const auto half = samplesOf(runs[1].recording.value_or(""));
    const auto fullTones = soundtest::audibleSpans(full);
    const auto halfTones = soundtest::audibleSpans(half);
    ASSERT_FALSE(fullTones.empty());
    ASSERT_FALSE(halfTones.empty());
    const double ratio = tonesRms(half, halfTones) / tonesRms(full, fullTones);
    EXPECT_NEAR(20 * std::log10(ratio), -10.0, 0.3) << "half as loud, by a factor of " << ratio;

    EXPECT_EQ(runs[2].recording, std::nullopt) << "a sound device was opened";
    using Ms = std::chrono::milliseconds;
    for (const Run& run : runs) {
        EXPECT_GE(std::chrono::duration_cast<Ms>(*run.toMenu).count(), kIntroMs) << "every tone takes its time";
    }

    for (Run& run : runs) {
        run.session->sendSignal(SIGTERM);
        EXPECT_EQ(run.session->waitForExit(), 143);
    }
    EXPECT_FALSE(runs[2].session->readFile("sound.raw")) << "not even at the end";
}

}  // namespace
}  // namespace zarb::e2e
