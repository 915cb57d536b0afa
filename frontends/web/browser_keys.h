// Browser key events to the game's key events: the page hands over each keydown's `key`
// string and modifier state, and gets back what the game reads and whether the browser's own
// handling must be stopped (so that keys the game uses never scroll the page or reach the
// browser's shortcuts). Pure code, so that it is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/devices.h"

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

// The keys waiting to be read, in order. Like the terminal's and the window's, it holds at
// most 4096 events; a flood beyond that drops the newest, never the order of the rest.
class KeyQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    // Takes a translated key: queues its event or raises the break.
    void take(const BrowserKey& key);
    bool ready() const { return !events_.empty(); }
    std::optional<KeyEvent> pop();
    bool breakPressed() const { return break_; }
    std::size_t size() const { return events_.size(); }

private:
    std::deque<KeyEvent> events_;
    bool break_ = false;
};

}  // namespace zarb::web
