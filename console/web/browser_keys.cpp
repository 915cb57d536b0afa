#include "console/web/browser_keys.h"

#include <array>
#include <utility>

#include "console/cp437.h"
#include "console/screen_grid.h"

namespace zarb::web {
namespace {

struct NamedKey {
    std::string_view name;  // KeyboardEvent.key
    uint8_t code;
    bool extended;
};

// The keys a browser names rather than spells: PC key values and extended scan codes.
constexpr std::array kNamedKeys{
    NamedKey{"Enter", kKeyEnter, false},    NamedKey{"Escape", kKeyEsc, false},
    NamedKey{"Backspace", kKeyBackspace, false}, NamedKey{"Tab", 9, false},
    NamedKey{"ArrowUp", kKeyUp, true},      NamedKey{"ArrowDown", kKeyDown, true},
    NamedKey{"ArrowLeft", kKeyLeft, true},  NamedKey{"ArrowRight", kKeyRight, true},
    NamedKey{"Home", 71, true},             NamedKey{"End", 79, true},
    NamedKey{"PageUp", 73, true},           NamedKey{"PageDown", 81, true},
    NamedKey{"Insert", 82, true},           NamedKey{"Delete", 83, true},
    NamedKey{"F1", 59, true},  NamedKey{"F2", 60, true},  NamedKey{"F3", 61, true},
    NamedKey{"F4", 62, true},  NamedKey{"F5", 63, true},  NamedKey{"F6", 64, true},
    NamedKey{"F7", 65, true},  NamedKey{"F8", 66, true},  NamedKey{"F9", 67, true},
    NamedKey{"F10", 68, true}, NamedKey{"F11", 133, true}, NamedKey{"F12", 134, true},
};

// Keys whose browser action a player expects even on the game's page (reload, full screen,
// the developer tools); the game reads nothing from function keys anyway.
bool browsersOwn(std::string_view key) { return key == "F5" || key == "F11" || key == "F12"; }

// The one code point of `text`, or nothing when it holds more (a named key) or bad UTF-8.
std::optional<char32_t> singleCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || text.size() != length) return std::nullopt;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

BrowserKey key(uint8_t code, bool extended = false) {
    return BrowserKey{BrowserKey::Kind::kKey, KeyEvent{code, extended}};
}

}  // namespace

BrowserKey translateBrowserKey(std::string_view name, unsigned modifiers) {
    const bool ctrl = (modifiers & kModCtrl) != 0;
    // Alt and Meta chords are the browser's and the desktop's (AltGr arrives as Ctrl+Alt on
    // some systems and spells its character in `key`, so it is taken below).
    if ((modifiers & kModMeta) != 0) return {};
    if (name == "Pause" || name == "Cancel") return {BrowserKey::Kind::kBreak, {}};

    std::optional<char32_t> character = singleCodePoint(name);
    if (ctrl && (modifiers & kModAlt) == 0) {
        if (!character) {
            // Ctrl with a named key: the game sees the key itself, as on the PC.
            for (const NamedKey& k : kNamedKeys) {
                if (k.name == name) return key(k.code, k.extended);
            }
            return {};
        }
        char32_t c = *character;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c == 'c') return {BrowserKey::Kind::kBreak, {}};
        if (c >= 'a' && c <= 'z') return key(static_cast<uint8_t>(c - 'a' + 1));
        return {BrowserKey::Kind::kDropped, {}};
    }
    if ((modifiers & kModAlt) != 0 && !ctrl) return {};

    if (character) {
        std::optional<uint8_t> glyph = cp437::fromUnicode(*character);
        if (!glyph || *glyph < 32) return {BrowserKey::Kind::kDropped, {}};
        return key(*glyph);
    }
    if (browsersOwn(name)) return {};
    for (const NamedKey& k : kNamedKeys) {
        if (k.name == name) return key(k.code, k.extended);
    }
    return {};
}

void KeyQueue::take(const BrowserKey& key) {
    if (key.kind == BrowserKey::Kind::kBreak) break_ = true;
    if (key.kind != BrowserKey::Kind::kKey) return;
    if (events_.size() >= kCapacity) return;
    events_.push_back(key.event);
}

std::optional<KeyEvent> KeyQueue::pop() {
    if (events_.empty()) return std::nullopt;
    KeyEvent event = events_.front();
    events_.pop_front();
    return event;
}

}  // namespace zarb::web
