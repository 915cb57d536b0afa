// The keys of a PC keyboard that give more than a typed character, by a neutral name, and the
// key values the game reads for them. Each frontend maps its own key events to these names
// (the window its key symbols, the web page the DOM's key codes); typed text goes through
// code page 437 instead (console/cp437.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/devices.h"

namespace zarb {

enum class NamedKey : uint8_t {
    kUp, kDown, kLeft, kRight,
    kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kEnter, kEscape, kBackspace, kTab,
};


// The key event of a named key: an extended key's scan code, or an ordinary key value for
// Enter 13, Esc 27, Backspace 8 and Tab 9.
KeyEvent keyEventOf(NamedKey key);

// Ctrl with a letter (either case) gives 1..26; anything else gives nothing.
std::optional<KeyEvent> ctrlLetter(char letter);

// The neutral names as text, the same as the DOM's KeyboardEvent.code for these keys:
// "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown",
// "Insert", "Delete", "F1".."F12", "Enter", "Escape", "Backspace", "Tab" ("NumpadEnter" is
// Enter too). Anything else gives nothing.
std::optional<NamedKey> namedKeyOf(std::string_view name);

}  // namespace zarb
