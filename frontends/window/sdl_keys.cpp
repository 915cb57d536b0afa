/*
 * Sorts what SDL reports about the keyboard into game keys, breaks and window commands. A
 * keystroke takes one of two paths: translateKeyDown answers for named keys, Ctrl letters and the
 * window's own combinations, and gives kNone for the rest, whose characters arrive as typed text
 * through translateText. A key answered on both paths would reach the game twice. Neither function
 * keeps state between calls.
 */
#include "frontends/window/sdl_keys.h"

#include "console/cp437.h"
#include "console/key_table.h"

namespace zarb::window {
namespace {

std::optional<NamedKey> namedKeyOf(SDL_Keycode key, bool numLock) {
    switch (key) {
        case SDLK_UP: return NamedKey::kUp;
        case SDLK_DOWN: return NamedKey::kDown;
        case SDLK_LEFT: return NamedKey::kLeft;
        case SDLK_RIGHT: return NamedKey::kRight;
        case SDLK_HOME: return NamedKey::kHome;
        case SDLK_END: return NamedKey::kEnd;
        case SDLK_PAGEUP: return NamedKey::kPageUp;
        case SDLK_PAGEDOWN: return NamedKey::kPageDown;
        case SDLK_INSERT: return NamedKey::kInsert;
        case SDLK_DELETE: return NamedKey::kDelete;
        case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return NamedKey::kEnter;
        case SDLK_ESCAPE: return NamedKey::kEscape;
        case SDLK_BACKSPACE: return NamedKey::kBackspace;
        case SDLK_TAB: return NamedKey::kTab;
        default: break;
    }
    // Counts on the function keys being consecutive in both SDL's symbols and NamedKey: F3 is two
    // past SDLK_F1 and so two past kF1.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + (key - SDLK_F1));
    // Without Num Lock the keypad is the PC's second set of cursor keys; with it, its digits
    // come as typed text.
    if (!numLock) {
        switch (key) {
            case SDLK_KP_8: return NamedKey::kUp;
            case SDLK_KP_2: return NamedKey::kDown;
            case SDLK_KP_4: return NamedKey::kLeft;
            case SDLK_KP_6: return NamedKey::kRight;
            case SDLK_KP_7: return NamedKey::kHome;
            case SDLK_KP_1: return NamedKey::kEnd;
            case SDLK_KP_9: return NamedKey::kPageUp;
            case SDLK_KP_3: return NamedKey::kPageDown;
            case SDLK_KP_0: return NamedKey::kInsert;
            case SDLK_KP_PERIOD: return NamedKey::kDelete;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace

KeyPress translateKeyDown(SDL_Keycode key, uint16_t modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // AltGr is Ctrl+Alt on some desktops: with Alt held a Ctrl letter is typed text instead.
    const bool alt = (modifiers & (KMOD_ALT | KMOD_MODE)) != 0;
    // Has to come before the named keys, or Alt+Enter would reach the game as a plain Enter.
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) && !ctrl)
        return {KeyAction::kToggleFullscreen, {}};
    if (key == SDLK_F11 && !ctrl && !alt) return {KeyAction::kToggleFullscreen, {}};
    // Beside full screen; F12 alone is a key of the game's keyboard.
    if (key == SDLK_F12 && (modifiers & KMOD_SHIFT) && !ctrl && !alt) return {KeyAction::kToggleMute, {}};
    // Tested before the letter range below, which would otherwise take Ctrl+C as an ordinary Ctrl
    // letter.
    if (ctrl && !alt && (key == SDLK_c || key == SDLK_PAUSE || key == SDLK_CANCEL)) return {KeyAction::kBreak, {}};
    // SDL's letter symbols are the lower-case ASCII codes, so the cast keeps the letter.
    if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z)
        return {KeyAction::kKey, *ctrlLetter(static_cast<char>(key))};
    if (auto named = namedKeyOf(key, (modifiers & KMOD_NUM) != 0))
        return {KeyAction::kKey, keyEventOf(*named)};
    return {};
}

std::vector<KeyEvent> translateText(std::string_view utf8) {
    std::vector<KeyEvent> keys;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A continuation byte out of place has length 0, and a sequence cut off by the end of the
        // text is too long; either way one byte is skipped.
        if (length == 0 || i + length > utf8.size()) {
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits. For C3 A9 the mask is 1F, leaving 3, and the loop
        // makes (3 << 6) | 29 hex = E9, the letter é.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        bool broken = false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) broken = true;
            c = (c << 6) | (next & 0x3F);
        }
        if (broken) {
            // Moves on by one byte, not by the whole length, so that a good character after the
            // bad lead survives: C3 41 still gives A.
            ++i;
            continue;
        }
        i += length;
        if (c < 0x20 || c == 0x7F) continue;  // controls come as key presses
        if (auto glyph = cp437::fromUnicode(c)) keys.push_back({*glyph, false});
    }
    return keys;
}

}  // namespace zarb::window
