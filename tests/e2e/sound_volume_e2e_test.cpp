// The player's volume end to end: zarb on a terminal with the audio library's "disk" driver,
// which writes the samples to a file instead of playing them, at full volume, at half and muted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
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

// Over the stretch from the first tone's start to the last one's end.
double tonesRms(const std::vector<int16_t>& s, const std::vector<soundtest::Span>& tones) {
    double sum = 0;
    for (std::size_t i = tones.front().begin; i < tones.back().end; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(tones.back().end - tones.front().begin));
}

// The three play side by side, so that they share whatever the machine is doing.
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
    const auto deadline = Clock::now() + 30s;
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
        // The intro's last tones (the title's climb; the file starts anew at each opening)
        // have reached the file once the device rests, half a second after them.
        run.session->pump(800ms);
        run.recording = run.session->readFile("sound.raw");
    }

    const auto full = samplesOf(runs[0].recording.value_or(""));
    const auto half = samplesOf(runs[1].recording.value_or(""));
    const auto fullTones = soundtest::audibleSpans(full);
    const auto halfTones = soundtest::audibleSpans(half);
    ASSERT_FALSE(fullTones.empty());
    ASSERT_FALSE(halfTones.empty());
    const double ratio = tonesRms(half, halfTones) / tonesRms(full, fullTones);
    EXPECT_NEAR(20 * std::log10(ratio), -10.0, 0.3) << "half as loud, by a factor of " << ratio;
    const auto length = [](const std::vector<soundtest::Span>& tones) {
        return double(tones.back().end - tones.front().begin);
    };
    EXPECT_NEAR(length(halfTones), length(fullTones), 0.03 * length(fullTones)) << "the same tones, as long";

    EXPECT_EQ(runs[2].recording, std::nullopt) << "a sound device was opened";
    using Ms = std::chrono::milliseconds;
    const auto late = std::chrono::duration_cast<Ms>(*runs[2].toMenu - *runs[0].toMenu);
    EXPECT_LT(std::abs(late.count()), 200) << "the muted game reached the menu " << late.count() << " ms later";
    EXPECT_GT(std::chrono::duration_cast<Ms>(*runs[2].toMenu).count(), 7000) << "every tone takes its time";

    for (Run& run : runs) {
        run.session->sendSignal(SIGTERM);
        EXPECT_EQ(run.session->waitForExit(), 143);
    }
    EXPECT_FALSE(runs[2].session->readFile("sound.raw")) << "not even at the end";
}

}  // namespace
}  // namespace zarb::e2e
