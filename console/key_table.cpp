/*
 * Turns named keys and Ctrl letters into the key events the game reads. One table ties each named
 * key's enum value to its text and its event: keyEventOf indexes it by the enum value, namedKeyOf
 * searches it by the text. A frontend that has only a text name goes through namedKeyOf first and
 * passes the result to keyEventOf.
 */
#include "console/key_table.h"

#include <array>

namespace zarb {
namespace {

struct Entry {
    NamedKey key;
    std::string_view name;
    KeyEvent event;
};

// A scan code and an ordinary key value can be the same number; the flag keeps them apart.
constexpr KeyEvent scan(uint8_t code) { return {code, true}; }
constexpr KeyEvent plain(uint8_t code) { return {code, false}; }

// In the order of NamedKey.
constexpr std::array<Entry, 26> kKeys = {{
    {NamedKey::kUp, "ArrowUp", scan(kScanUp)},
    {NamedKey::kDown, "ArrowDown", scan(kScanDown)},
    {NamedKey::kLeft, "ArrowLeft", scan(kScanLeft)},
    {NamedKey::kRight, "ArrowRight", scan(kScanRight)},
    {NamedKey::kHome, "Home", scan(kScanHome)},
    {NamedKey::kEnd, "End", scan(kScanEnd)},
    {NamedKey::kPageUp, "PageUp", scan(kScanPageUp)},
    {NamedKey::kPageDown, "PageDown", scan(kScanPageDown)},
    {NamedKey::kInsert, "Insert", scan(kScanInsert)},
    {NamedKey::kDelete, "Delete", scan(kScanDelete)},
    {NamedKey::kF1, "F1", scan(kScanF1)},
    {NamedKey::kF2, "F2", scan(kScanF1 + 1)},
    {NamedKey::kF3, "F3", scan(kScanF1 + 2)},
    {NamedKey::kF4, "F4", scan(kScanF1 + 3)},
    {NamedKey::kF5, "F5", scan(kScanF1 + 4)},
    {NamedKey::kF6, "F6", scan(kScanF1 + 5)},
    {NamedKey::kF7, "F7", scan(kScanF1 + 6)},
    {NamedKey::kF8, "F8", scan(kScanF1 + 7)},
    {NamedKey::kF9, "F9", scan(kScanF1 + 8)},
    {NamedKey::kF10, "F10", scan(kScanF1 + 9)},
    {NamedKey::kF11, "F11", scan(kScanF11)},
    {NamedKey::kF12, "F12", scan(kScanF12)},
    {NamedKey::kEnter, "Enter", plain(kKeyEnter)},
    {NamedKey::kEscape, "Escape", plain(kKeyEsc)},
    {NamedKey::kBackspace, "Backspace", plain(kKeyBackspace)},
    {NamedKey::kTab, "Tab", plain(9)},
}};

constexpr bool inEnumOrder() {
    // Two swapped rows stop the build here. So does a row left out, as the array then ends in a
    // zeroed entry whose key is 0.
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
    return true;
}
static_assert(inEnumOrder(), "kKeys is indexed by NamedKey");

}  // namespace

KeyEvent keyEventOf(NamedKey key) { return kKeys[static_cast<std::size_t>(key)].event; }

std::optional<KeyEvent> ctrlLetter(char letter) {
    // 'c' gives 99 - 97 + 1 = 3, the control code of Ctrl-C.
    if (letter >= 'a' && letter <= 'z') return plain(static_cast<uint8_t>(letter - 'a' + 1));
    if (letter >= 'A' && letter <= 'Z') return plain(static_cast<uint8_t>(letter - 'A' + 1));
    return std::nullopt;
}

std::optional<NamedKey> namedKeyOf(std::string_view name) {
    // The table has one row per enum value, so this second name for Enter needs its own test.
    if (name == "NumpadEnter") return NamedKey::kEnter;
    for (const Entry& e : kKeys)
        if (e.name == name) return e.key;
    return std::nullopt;
}

}  // namespace zarb
