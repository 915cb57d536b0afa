// The window's mute switch in front of a speaker: what reaches the sound card, and when one is
// opened at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontends/sound/mute_switch.h"

namespace zarb {
namespace {

// What the real speaker was asked to do, in order: "open 100", "start 440", "stop".
struct Calls {
    std::vector<std::string> log;
};

class LoggingSpeaker final : public Speaker {
public:
    explicit LoggingSpeaker(Calls& calls) : calls_(calls) {}
    void start(int hz) override { calls_.log.push_back("start " + std::to_string(hz)); }
    void stop() override { calls_.log.push_back("stop"); }

private:
    Calls& calls_;
};

MuteSwitch::Opener openerFor(Calls& calls) {
    return [&calls](int volume) {
        calls.log.push_back("open " + std::to_string(volume));
        return std::make_unique<LoggingSpeaker>(calls);
    };
}

using Log = std::vector<std::string>;

TEST(MuteSwitch, MutingStopsTheToneAndUnmutingBringsBackTheOneTheGameHasOn) {
    Calls calls;
    MuteSwitch sound(50, openerFor(calls));
    EXPECT_FALSE(sound.muted());
    EXPECT_EQ(calls.log, (Log{"open 50"}));  // at once, as the speaker always was

    sound.start(440);
    sound.toggle();     // muted in the middle of the tone
    sound.start(880);   // the game goes on: nothing reaches the card
    sound.stop();
    sound.stop();
    sound.start(150);
    sound.toggle();     // unmuted while 150 Hz is on: it sounds from here
    sound.stop();
    sound.stop();       // a second stop has nothing to stop
    EXPECT_FALSE(sound.muted());
    EXPECT_EQ(calls.log, (Log{"open 50", "start 440", "stop", "start 150", "stop"}));
}

TEST(MuteSwitch, StartedSilentItOpensNothingUntilUnmutedAndThenPlaysAtFullVolume) {
    Calls calls;
    MuteSwitch sound(0, openerFor(calls));
    EXPECT_TRUE(sound.muted());
    sound.start(400);
    sound.stop();
    EXPECT_EQ(sound.opened(), nullptr);
    EXPECT_TRUE(calls.log.empty());

    sound.toggle();
    EXPECT_NE(sound.opened(), nullptr);
    sound.start(400);
    sound.stop();
    sound.toggle();
    sound.toggle();  // opened once only
    EXPECT_EQ(calls.log, (Log{"open 100", "start 400", "stop"}));
}

// Held (the game paused), the sound is silent apart from the player's mute: let go, the tone
// the game has on sounds again, unless the player muted it meanwhile.
TEST(MuteSwitch, AHoldSilencesTheToneUntilLetGoAndKeepsThePlayersMute) {
    Calls calls;
    MuteSwitch sound(100, openerFor(calls));
    sound.start(440);
    sound.hold(true);
    sound.start(880);  // the game's tone changes while held: nothing reaches the card
    sound.hold(false);
    sound.hold(true);
    sound.toggle();    // muted while held
    sound.hold(false);
    EXPECT_TRUE(sound.muted());
    sound.toggle();
    sound.stop();
    EXPECT_EQ(calls.log, (Log{"open 100", "start 440", "stop", "start 880", "stop", "start 880", "stop"}));
}

}  // namespace
}  // namespace zarb
