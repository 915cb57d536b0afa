#include "frontends/web/browser_keys.h"

#include "console/cp437.h"
#include "console/key_table.h"
#include "console/screen_grid.h"

namespace zarb::web {
namespace {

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

BrowserKey key(uint8_t code) { return BrowserKey{BrowserKey::Kind::kKey, KeyEvent{code, false}}; }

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
            if (auto named = namedKeyOf(name); named && !browsersOwn(name))
                return {BrowserKey::Kind::kKey, keyEventOf(*named)};
            return {};
        }
        if (*character == 'c' || *character == 'C') return {BrowserKey::Kind::kBreak, {}};
        if (*character < 0x80) {
            if (auto control = ctrlLetter(static_cast<char>(*character)))
                return {BrowserKey::Kind::kKey, *control};
        }
        return {BrowserKey::Kind::kDropped, {}};
    }
    if ((modifiers & kModAlt) != 0 && !ctrl) return {};

    if (character) {
        std::optional<uint8_t> glyph = cp437::fromUnicode(*character);
        if (!glyph || *glyph < 32) return {BrowserKey::Kind::kDropped, {}};
        return key(*glyph);
    }
    if (browsersOwn(name)) return {};
    if (auto named = namedKeyOf(name)) return {BrowserKey::Kind::kKey, keyEventOf(*named)};
    return {};
}

void queueBrowserKey(KeyQueue& queue, const BrowserKey& key) {
    if (key.kind == BrowserKey::Kind::kBreak) queue.pressBreak();
    if (key.kind == BrowserKey::Kind::kKey) queue.push(key.event);
}

}  // namespace zarb::web
