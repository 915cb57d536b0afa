// Gamepads in the window, with SDL's virtual joysticks standing in for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontends/window/sdl_pads.h"

namespace zarb::window {
namespace {

// Feeds PadPlayers real SDL events from virtual joysticks and compares the keys it returns. The
// fixture starts SDL and hands PadPlayers a temporary file for its notes. A test plugs in a
// joystick and changes a button or axis on it; pump() then passes the pending events through
// take() and collects the keys. The event queue is shared by the pads, so the helpers empty it
// before returning and no leftover key shows up in the next result.
KeyEvent scan(uint8_t code) { return {code, true}; }
KeyEvent key(uint8_t code) { return {code, false}; }

class SdlPads : public testing::Test {
protected:
    void SetUp() override {
        // Set before SDL_Init, because that call starts the joystick drivers.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        notes_ = std::tmpfile();
        pads_ = std::make_unique<PadPlayers>(notes_);
    }
    void TearDown() override {
        // PadPlayers goes first: it writes to notes_ and uses SDL, and both are shut down below.
        pads_.reset();
        for (int index : attached_) SDL_JoystickDetachVirtual(index);
        SDL_Quit();
        std::fclose(notes_);
    }
    // A pad plugged in: its joystick, attached as a game controller.
    SDL_Joystick* plugIn(SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        // With the full controller counts of axes and buttons, the SDL_CONTROLLER_ values serve
        // directly as the joystick's own numbers in press() and tilt().
        const int index = SDL_JoystickAttachVirtual(type, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        attached_.push_back(index);
        // Lets PadPlayers see the arrival, so connected() is up to date when plugIn() returns.
        pump();
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr);
        return joystick;
    }
    // Every key the pending events give.
    std::vector<KeyEvent> pump() {
        // Setting a virtual button or axis only records its state; the update turns the change
        // into events.
        SDL_GameControllerUpdate();
        std::vector<KeyEvent> keys;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            for (KeyEvent k : pads_->take(e)) keys.push_back(k);
        return keys;
    }
    std::vector<KeyEvent> press(SDL_Joystick* pad, SDL_GameControllerButton button) {
        SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
        // Pumped before the release is set: otherwise the update would find the button unchanged
        // and give no event.
        std::vector<KeyEvent> keys = pump();
        SDL_JoystickSetVirtualButton(pad, button, SDL_RELEASED);
        for (KeyEvent k : pump()) keys.push_back(k);
        return keys;
    }
    // The axis stays where it is put, so successive tilts continue one movement.
    std::vector<KeyEvent> tilt(SDL_Joystick* pad, SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(pad, axis, value);
        return pump();
    }
    std::string notes() {
        // Also required by C when a stream turns from writing to reading.
        std::rewind(notes_);
        std::string text;
        for (int c; (c = std::fgetc(notes_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::FILE* notes_ = nullptr;
    std::unique_ptr<PadPlayers> pads_;
    std::vector<int> attached_;
};

using Keys = std::vector<KeyEvent>;

TEST_F(SdlPads, FirstPadGivesTheArrowsEnterAndEsc) {
    SDL_Joystick* pad = plugIn();
    ASSERT_EQ(pads_->connected(), 1u);
    struct Case {
        SDL_GameControllerButton button;
        KeyEvent expected;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, scan(72)},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scan(80)},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scan(75)},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scan(77)},
        {SDL_CONTROLLER_BUTTON_A, key(13)},           {SDL_CONTROLLER_BUTTON_START, key(13)},
        {SDL_CONTROLLER_BUTTON_B, key(27)},           {SDL_CONTROLLER_BUTTON_BACK, key(27)},
    };
    for (const Case& c : cases) EXPECT_EQ(press(pad, c.button), Keys{c.expected}) << "button " << c.button;
    EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_X), Keys{});
}

TEST_F(SdlPads, TheStickGivesOneKeyAPushNotAStream) {
    SDL_Joystick* pad = plugIn();
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 30000), Keys{scan(80)});
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 32000), Keys{});
    // 14000 is too far out to end the push, so the next 30000 still belongs to it and gives
    // nothing.
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 14000), Keys{});  // not let go yet
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 30000), Keys{});
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 0), Keys{});
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000), Keys{scan(75)});
    // From -30000 straight to 30000: the opposite direction is a new push even without a stop at
    // the centre.
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000), Keys{scan(77)});
    EXPECT_EQ(tilt(pad, SDL_CONTROLLER_AXIS_RIGHTX, 30000), Keys{});
}

TEST_F(SdlPads, SecondPadIsPlayerTwoAndPadsComeAndGo) {
    SDL_Joystick* first = plugIn();
    SDL_Joystick* second = plugIn();
    ASSERT_EQ(pads_->connected(), 2u);
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_UP), Keys{key('w')});
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT), Keys{key('a')});
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_DOWN), Keys{key('s')});
    EXPECT_EQ(tilt(second, SDL_CONTROLLER_AXIS_LEFTX, 30000), Keys{key('d')});
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_A), Keys{key(13)});
    EXPECT_EQ(press(first, SDL_CONTROLLER_BUTTON_DPAD_UP), Keys{scan(72)});

    // The first pad pulled out mid-game: the other one goes on, now as the first.
    SDL_JoystickClose(first);
    SDL_JoystickDetachVirtual(attached_.front());
    attached_.erase(attached_.begin());
    pump();
    EXPECT_EQ(pads_->connected(), 1u);
    // The same button gave 'w' above: a pad's keys follow its present place among the connected
    // pads.
    EXPECT_EQ(press(second, SDL_CONTROLLER_BUTTON_DPAD_UP), Keys{scan(72)});
    SDL_JoystickClose(second);
}

TEST_F(SdlPads, ADeviceWithoutALayoutIsNotReadAndSaysSoOnce) {
    SDL_Joystick* wheel = plugIn(SDL_JOYSTICK_TYPE_WHEEL);
    EXPECT_EQ(pads_->connected(), 0u);
    SDL_JoystickSetVirtualButton(wheel, 0, SDL_PRESSED);
    EXPECT_EQ(pump(), Keys{});
    const std::string said = notes();
    EXPECT_NE(said.find("no known layout"), std::string::npos) << said;
    // The first newline is the last character, so there is exactly one line. Empty text would pass
    // too (both sides npos), which the check above rules out.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    SDL_JoystickClose(wheel);
}

}  // namespace
}  // namespace zarb::window
