// Gamepads in a real window on a virtual display: SDL's virtual joysticks stand in for the
// pads, plugged in before the window opens and while it is open, and pulled out again; their
// keys come out of the window's keyboard like typed ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frontends/window/window_screen.h"
#include "tests/harness/window_harness.h"

namespace zarb::window {
namespace {

using windowtest::VirtualDesktop;

class WindowPads : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (windowtest::windowToolsPresent()) desktop_ = new VirtualDesktop();
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        if (!desktop_ || !desktop_->running()) GTEST_SKIP() << "no Xvfb to open a window on";
        setenv("DISPLAY", desktop_->name().c_str(), 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();  // for the virtual pads
    }
    void TearDown() override {
        for (SDL_Joystick* pad : pads_) SDL_JoystickClose(pad);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    SDL_Joystick* plugIn() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* pad = SDL_JoystickOpen(index);
        pads_.push_back(pad);
        return pad;
    }
    static void press(SDL_Joystick* pad, SDL_GameControllerButton button) {
        SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
        SDL_JoystickUpdate();
        SDL_JoystickSetVirtualButton(pad, button, SDL_RELEASED);
        SDL_JoystickUpdate();
    }
    // The keys the window has, once it has had a moment to take its events.
    static std::vector<KeyEvent> keysOf(WindowScreen& screen) {
        screen.waitUntil(WindowScreen::nowNs() + 100'000'000);
        std::vector<KeyEvent> keys;
        while (screen.ready()) keys.push_back(screen.next());
        return keys;
    }

    static VirtualDesktop* desktop_;
    std::vector<SDL_Joystick*> pads_;
};
VirtualDesktop* WindowPads::desktop_ = nullptr;

using Keys = std::vector<KeyEvent>;
constexpr KeyEvent scan(uint8_t code) { return {code, true}; }
constexpr KeyEvent key(uint8_t code) { return {code, false}; }

TEST_F(WindowPads, PadsBeforeAndAfterTheWindowOpensGiveTheirPlayersKeys) {
    SDL_Joystick* first = plugIn();  // there before the window
    WindowScreen screen(WindowOptions{});
    keysOf(screen);
    press(first, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(first, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(keysOf(screen), (Keys{scan(80), key(13)})) << "the menu's Down and Enter";

    SDL_Joystick* second = plugIn();  // plugged in while the window is open: player two
    keysOf(screen);
    press(second, SDL_CONTROLLER_BUTTON_DPAD_UP);
    press(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    press(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_EQ(keysOf(screen), (Keys{key('w'), scan(77), key('a')}));

    // The first pad pulled out: the window goes on, the other pad now steers with the arrows.
    SDL_JoystickClose(first);
    pads_.erase(pads_.begin());
    SDL_JoystickDetachVirtual(0);
    keysOf(screen);
    press(second, SDL_CONTROLLER_BUTTON_B);
    press(second, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(keysOf(screen), (Keys{key(27), scan(80)}));
}

}  // namespace
}  // namespace zarb::window
