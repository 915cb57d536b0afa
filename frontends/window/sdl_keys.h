// What a key press in the window means to the game: SDL's key symbols and typed text turned
// into the key values the terminal gives (the neutral key table of console/key_table.h), plus the
// window's own keys (Alt+Enter and F11 for full screen, Shift+F12 for mute) and Ctrl+Break.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/devices.h"

namespace zarb::window {

enum class KeyAction : uint8_t {
    kNone,              // not a key of the game: its typed text, if any, comes as text input
    kKey,               // `event` goes to the game
    kBreak,             // Ctrl+C or Ctrl+Break
    kToggleFullscreen,  // Alt+Enter or F11
    kToggleMute,        // Shift+F12: the sound off and on again
};

struct KeyPress {
    KeyAction action = KeyAction::kNone;
    KeyEvent event;
    bool operator==(const KeyPress&) const = default;
};

// A key going down (or repeating), with SDL's modifier state.
KeyPress translateKeyDown(SDL_Keycode key, uint16_t modifiers);

// Typed text (UTF-8) as code page 437 keys; characters it lacks, and broken bytes, are dropped.
std::vector<KeyEvent> translateText(std::string_view utf8);

}  // namespace zarb::window
