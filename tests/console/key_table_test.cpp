// The named keys give the key values and PC scan codes the game reads, the same as on the
// terminal; the DOM's key code names find them.
#include <gtest/gtest.h>

#include "console/key_table.h"

namespace zarb {
namespace {

TEST(KeyTable, NamedKeysGiveTheirPcValues) {
    struct Case {
        const char* name;
        KeyEvent event;
    };
    const Case cases[] = {
        {"ArrowUp", {72, true}},   {"ArrowDown", {80, true}}, {"ArrowLeft", {75, true}},
        {"ArrowRight", {77, true}}, {"Home", {71, true}},      {"End", {79, true}},
        {"PageUp", {73, true}},    {"PageDown", {81, true}},  {"Insert", {82, true}},
        {"Delete", {83, true}},    {"F1", {59, true}},        {"F10", {68, true}},
        {"F11", {133, true}},      {"F12", {134, true}},      {"Enter", {13, false}},
        {"NumpadEnter", {13, false}}, {"Escape", {27, false}}, {"Backspace", {8, false}},
        {"Tab", {9, false}},
    };
    for (const Case& c : cases) {
        const auto key = namedKeyOf(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(keyEventOf(*key), c.event) << c.name;
    }
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(keyEventOf(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + f)),
                  (KeyEvent{static_cast<uint8_t>(59 + f), true}));
    for (const char* unknown : {"KeyA", "arrowup", "", "F13", "Pause"}) EXPECT_FALSE(namedKeyOf(unknown)) << unknown;
}

TEST(KeyTable, CtrlWithALetterGivesOneToTwentySix) {
    EXPECT_EQ(ctrlLetter('a'), (KeyEvent{1, false}));
    EXPECT_EQ(ctrlLetter('D'), (KeyEvent{4, false}));  // the line editor's Ctrl+D
    EXPECT_EQ(ctrlLetter('f'), (KeyEvent{6, false}));
    EXPECT_EQ(ctrlLetter('z'), (KeyEvent{26, false}));
    for (char other : {'0', '[', '@', ' ', '`', '{'}) EXPECT_FALSE(ctrlLetter(other)) << other;
}

}  // namespace
}  // namespace zarb
