// zarbset as a player uses it in a real terminal: every choice stored in zarbset.dat, and Esc
// before any Enter leaving the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

constexpr std::string_view kQuestion = "Vyber si svou rychlost pocitace";

// 218 is the upper left corner in code page 437 and 14 is yellow; that one cell stands for the
// whole box, so row is its top border.
bool boxOn(const PtySession& s, int row) { return s.glyph(30, row) == 218 && s.foreground(30, row) == 14; }

// 26 and 27 are code page 437's right and left arrows, pointing inwards at the stored choice from
// either side.
bool markersOn(const PtySession& s, int row) {
    return s.glyph(29, row) == 26 && s.glyph(52, row) == 27 && s.foreground(29, row) == 5;
}

// A set, because directory_iterator gives entries in no particular order.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(SetupE2e, EveryChoiceIsStoredAsItsTwoBytes) {
    PtySession s;
    s.start(ZARBSET_PATH);
    ASSERT_TRUE(s.waitForText(kQuestion)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return boxOn(s, 25); })) << s.screenText();

    // Low byte first: E8 03 is 0x03E8 = 1000, then 100, 10 and 1. The explicit length 2 keeps the
    // zero bytes, at which a plain C string would end.
    const std::string expected[] = {std::string("\xE8\x03", 2), std::string("\x64\x00", 2),
                                    std::string("\x0A\x00", 2), std::string("\x01\x00", 2)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Box tops lie at rows 25, 27, 29 and 31, the markers one row below each.
        const int boxRow = 25 + 2 * i;
        if (i > 0) {
            s.type(keys::kDown);
            // Waiting for the old box to go as well keeps Enter from being typed at a half-redrawn
            // screen.
            ASSERT_TRUE(s.waitUntil([&] { return boxOn(s, boxRow) && !boxOn(s, boxRow - 2); })) << s.screenText();
        }
        s.type(keys::kEnter);
        // The screen shows the markers only after the file is closed and in place.
        ASSERT_TRUE(s.waitUntil([&] { return markersOn(s, boxRow + 1); })) << s.screenText();
        // The previous choice's marker row: for i = 1, boxRow is 27 and the first choice's markers
        // were on 26.
        if (i > 0) {
            EXPECT_FALSE(markersOn(s, boxRow - 1));
        }
        EXPECT_EQ(s.readFile("zarbset.dat"), expected[i]);
        // Also fails if saving leaves a second file behind, such as a temporary one.
        EXPECT_EQ(namesIn(s.folder()), std::set<std::string>{"zarbset.dat"});
    }

    s.type(keys::kDown);  // from the last choice back to the first
    ASSERT_TRUE(s.waitUntil([&] { return boxOn(s, 25); })) << s.screenText();
    s.type(keys::kEsc);
    EXPECT_EQ(s.waitForExit(), 0);
    // The box stood on the first choice, yet the file still holds 1, not 1000: moving and Esc
    // store nothing.
    EXPECT_EQ(s.readFile("zarbset.dat"), expected[3]);
}

TEST(SetupE2e, EscBeforeAnyEnterLeavesTheFolderAsItWas) {
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        PtySession s;
        if (withFile) s.writeFile("zarbset.dat", std::string("\x0A\x00", 2));
        const auto before = namesIn(s.folder());
        s.start(ZARBSET_PATH);
        ASSERT_TRUE(s.waitForText(kQuestion)) << s.screenText();
        s.type(keys::kDown);
        // Shows that Down was handled before Esc is typed, so the exit happens with a changed
        // selection.
        ASSERT_TRUE(s.waitUntil([&] { return boxOn(s, 27); })) << s.screenText();
        s.type(keys::kEsc);
        EXPECT_EQ(s.waitForExit(), 0);

        EXPECT_EQ(namesIn(s.folder()), before);
        if (withFile) {
            // Equal names would not reveal a rewritten file, so the bytes are compared too.
            EXPECT_EQ(s.readFile("zarbset.dat"), std::string("\x0A\x00", 2));
        }
    }
}

}  // namespace
}  // namespace zarb::e2e
