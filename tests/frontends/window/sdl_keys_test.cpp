// Key presses in the window give the key values the terminal gives.
#include <gtest/gtest.h>

#include "frontends/window/sdl_keys.h"

namespace zarb::window {
namespace {

KeyPress key(uint8_t code) { return {KeyAction::kKey, {code, false}}; }
KeyPress scan(uint8_t code) { return {KeyAction::kKey, {code, true}}; }

TEST(SdlKeys, KeyPressesAsKeyValuesAndScanCodes) {
    struct Case {
        SDL_Keycode key;
        uint16_t modifiers;
        KeyPress expected;
    };
    const KeyPress none{};
    const Case cases[] = {
        {SDLK_UP, KMOD_NONE, scan(72)},
        {SDLK_DOWN, KMOD_NUM, scan(80)},
        {SDLK_LEFT, KMOD_SHIFT, scan(75)},
        {SDLK_RIGHT, KMOD_NONE, scan(77)},
        {SDLK_HOME, KMOD_NONE, scan(71)},
        {SDLK_END, KMOD_NONE, scan(79)},
        {SDLK_PAGEUP, KMOD_NONE, scan(73)},
        {SDLK_PAGEDOWN, KMOD_NONE, scan(81)},
        {SDLK_INSERT, KMOD_NONE, scan(82)},
        {SDLK_DELETE, KMOD_NONE, scan(83)},
        {SDLK_F1, KMOD_NONE, scan(59)},
        {SDLK_F10, KMOD_NONE, scan(68)},
        {SDLK_F12, KMOD_NONE, scan(134)},
        {SDLK_RETURN, KMOD_NONE, key(13)},
        {SDLK_KP_ENTER, KMOD_NUM, key(13)},
        {SDLK_ESCAPE, KMOD_NONE, key(27)},
        {SDLK_BACKSPACE, KMOD_NONE, key(8)},
        {SDLK_TAB, KMOD_NONE, key(9)},
        {SDLK_a, KMOD_LCTRL, key(1)},
        {SDLK_d, KMOD_RCTRL, key(4)},   // the line editor's Ctrl+D
        {SDLK_f, KMOD_LCTRL | KMOD_SHIFT, key(6)},
        {SDLK_z, KMOD_LCTRL, key(26)},
        {SDLK_KP_8, KMOD_NONE, scan(72)},  // the keypad without Num Lock: cursor keys
        {SDLK_KP_3, KMOD_NONE, scan(81)},
        {SDLK_KP_8, KMOD_NUM, none},       // with it: the digit, as typed text
        {SDLK_a, KMOD_NONE, none},         // letters come as typed text
        {SDLK_a, KMOD_LCTRL | KMOD_LALT, none},  // AltGr on some desktops: typed text too
        {SDLK_LSHIFT, KMOD_LSHIFT, none},
        {SDLK_c, KMOD_LCTRL, {KeyAction::kBreak, {}}},
        {SDLK_PAUSE, KMOD_RCTRL, {KeyAction::kBreak, {}}},
        {SDLK_RETURN, KMOD_LALT, {KeyAction::kToggleFullscreen, {}}},
        {SDLK_F11, KMOD_NONE, {KeyAction::kToggleFullscreen, {}}},
        {SDLK_F12, KMOD_LSHIFT, {KeyAction::kToggleMute, {}}},
        {SDLK_F12, KMOD_RSHIFT | KMOD_NUM, {KeyAction::kToggleMute, {}}},
        {SDLK_F12, KMOD_LSHIFT | KMOD_LCTRL, scan(134)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateKeyDown(c.key, c.modifiers), c.expected)
            << SDL_GetKeyName(c.key) << " with modifiers " << c.modifiers;
}

TEST(SdlKeys, TypedTextAsCodePage437) {
    const auto codes = [](std::string_view text) {
        std::vector<int> out;
        for (KeyEvent e : translateText(text)) {
            EXPECT_FALSE(e.extended);
            out.push_back(e.code);
        }
        return out;
    };
    EXPECT_EQ(codes("Ab 1"), (std::vector<int>{'A', 'b', ' ', '1'}));
    EXPECT_EQ(codes("\xC3\xA1"), (std::vector<int>{160}));         // á
    EXPECT_EQ(codes("\xC3\xA9\xC3\xA8"), (std::vector<int>{130, 138}));  // é è
    EXPECT_EQ(codes("\xE2\x82\xAC" "x"), (std::vector<int>{'x'}));  // the euro sign has no glyph
    EXPECT_EQ(codes("\xC3" "x\x7F\x01"), (std::vector<int>{'x'}));  // a broken character and controls
    EXPECT_EQ(codes("\xF0\x9F\x98\x80"), (std::vector<int>{}));
}

}  // namespace
}  // namespace zarb::window
