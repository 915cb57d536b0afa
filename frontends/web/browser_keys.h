// Browser key events to the game's key events: the page hands over each keydown's `key`
// string and modifier state, and gets back what the game reads and whether the browser's own
// handling must be stopped (so that keys the game uses never scroll the page or reach the
// browser's shortcuts). Pure code, so that it is tested natively.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/devices.h"
#include "console/key_queue.h"

namespace zarb::web {

// Modifier bits as the page packs them.
enum Modifier : unsigned {
    kModShift = 1,
    kModCtrl = 2,
    kModAlt = 4,
    kModMeta = 8,
};

struct BrowserKey {
    enum class Kind : uint8_t {
        kIgnored,  // not the game's (a lone modifier, an Alt or Meta shortcut)
        kDropped,  // the game's, but it reads nothing from it (a character code page 437 lacks)
        kKey,      // `event` goes to the game
        kBreak,    // Ctrl+Break (Ctrl+C and the Pause/Break key)
    };
    Kind kind = Kind::kIgnored;
    KeyEvent event{};
    // True when the page must call preventDefault.
    bool consumed() const { return kind != Kind::kIgnored; }
    bool operator==(const BrowserKey&) const = default;
};

BrowserKey translateBrowserKey(std::string_view key, unsigned modifiers);

// Hands a translated key to the key queue: its event, or the break.
void queueBrowserKey(KeyQueue& queue, const BrowserKey& key);

}  // namespace zarb::web
