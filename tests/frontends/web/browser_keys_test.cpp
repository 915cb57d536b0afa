// Browser key events to the game's key values: named keys, typed characters through code page
// 437, Ctrl+letters, Ctrl+Break, and what the page leaves to the browser.
#include <gtest/gtest.h>

#include <string>

#include "frontends/web/browser_keys.h"

namespace zarb::web {
namespace {

using Kind = BrowserKey::Kind;

struct Case {
    const char* key;
    unsigned modifiers;
    Kind kind;
    uint8_t code = 0;
    bool extended = false;
};

TEST(BrowserKeys, TranslatesAsThePcKeyboardDid) {
    const Case cases[] = {
        {"ArrowUp", 0, Kind::kKey, 72, true},
        {"ArrowDown", kModShift, Kind::kKey, 80, true},
        {"ArrowLeft", 0, Kind::kKey, 75, true},
        {"ArrowRight", kModCtrl, Kind::kKey, 77, true},
        {"Home", 0, Kind::kKey, 71, true},
        {"Delete", 0, Kind::kKey, 83, true},
        {"F1", 0, Kind::kKey, 59, true},
        {"Enter", 0, Kind::kKey, 13},
        {"Escape", 0, Kind::kKey, 27},
        {"Backspace", 0, Kind::kKey, 8},
        {"Tab", 0, Kind::kKey, 9},
        {" ", 0, Kind::kKey, 32},
        {"H", kModShift, Kind::kKey, 'H'},  // a capital H reads as the up arrow's scan code
        {"a", 0, Kind::kKey, 'a'},
        {"\xc3\xa1", 0, Kind::kKey, 160},   // á, typed on a Czech keyboard
        {"\xc3\xbc", 0, Kind::kKey, 129},   // ü
        {"@", kModCtrl | kModAlt, Kind::kKey, '@'},  // AltGr's character
        {"\xc4\x8d", 0, Kind::kDropped},    // č: code page 437 has none
        {"\xe2\x82\xac", 0, Kind::kDropped},  // €
        {"d", kModCtrl, Kind::kKey, 4},     // the line editor's Ctrl+D and Ctrl+F
        {"F", kModCtrl | kModShift, Kind::kKey, 6},
        {"1", kModCtrl, Kind::kDropped},
        {"c", kModCtrl, Kind::kBreak},
        {"C", kModCtrl | kModShift, Kind::kBreak},
        {"Pause", 0, Kind::kBreak},
        {"Cancel", kModCtrl, Kind::kBreak},  // Ctrl+Pause as browsers name it
        {"Shift", kModShift, Kind::kIgnored},
        {"Dead", 0, Kind::kIgnored},         // half of a composed letter; the letter follows
        {"F5", 0, Kind::kIgnored},           // reload, full screen, developer tools stay the browser's
        {"F11", 0, Kind::kIgnored},
        {"F12", kModCtrl, Kind::kIgnored},
        {"x", kModAlt, Kind::kIgnored},
        {"r", kModMeta, Kind::kIgnored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " modifiers " + std::to_string(c.modifiers));
        BrowserKey key = translateBrowserKey(c.key, c.modifiers);
        EXPECT_EQ(key.kind, c.kind);
        EXPECT_EQ(key.consumed(), c.kind != Kind::kIgnored);
        if (c.kind == Kind::kKey) {
            EXPECT_EQ(key.event, (KeyEvent{c.code, c.extended}));
        }
    }
}

TEST(BrowserKeys, QueueKeepsOrderAndDropsAFloodBeyondItsCapacity) {
    KeyQueue queue;
    for (std::size_t i = 0; i < KeyQueue::kCapacity + 100; ++i) {
        queueBrowserKey(queue, translateBrowserKey(i % 2 == 0 ? "ArrowUp" : "a", 0));
    }
    queueBrowserKey(queue, translateBrowserKey("Shift", 0));
    EXPECT_EQ(queue.size(), KeyQueue::kCapacity);
    EXPECT_EQ(queue.pop(), (KeyEvent{72, true}));
    EXPECT_EQ(queue.pop(), (KeyEvent{'a', false}));
    EXPECT_FALSE(queue.breakPressed());

    // The break is taken even with a full queue, and stays.
    queueBrowserKey(queue, translateBrowserKey("c", kModCtrl));
    EXPECT_TRUE(queue.breakPressed());
    while (queue.pop()) {
    }
    EXPECT_FALSE(queue.ready());
    EXPECT_TRUE(queue.breakPressed());
}

}  // namespace
}  // namespace zarb::web
