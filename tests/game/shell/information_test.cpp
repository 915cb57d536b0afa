// The information screen: its lines and colours, and that it takes exactly one key value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "console/picture.h"
#include "content/pictures.h"
#include "game/game.h"
#include "game/shell/information.h"

namespace zarb {
namespace {

class Information : public ::testing::Test {
protected:
    void SetUp() override {
        game.delayUnit = 10;
        rig.console.clearScreen();  // as the main menu leaves it
    }

    bool run() {
        bool returned = false;
        headless::runUntilEnd([&] {
            showInformation(game);
            returned = true;
        });
        return returned;
    }

    // The colours of a row's columns from..to, one per cell.
    std::vector<int> colours(int row, int from, int to) const {
        std::vector<int> out;
        for (int c = from; c <= to; ++c) out.push_back(rig.console.cellAttribute(c, row));
        return out;
    }
    std::vector<int> same(int colour, int count) const { return std::vector<int>(count, colour); }

    headless::HeadlessRig rig;
    Game game{rig.console};
};

TEST_F(Information, ShowsTitleKeysAimAndNotesInTheirColours) {
    EXPECT_FALSE(run());  // waiting for its key

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.rowText(1 + i, 1, 23), std::string(23, ' '));
        EXPECT_EQ(rig.rowText(1 + i, 24, 54), blockRow(kTitleBanner[i]));
        EXPECT_EQ(colours(1 + i, 1, 54), same(kRed, 54));
    }
    EXPECT_EQ(rig.rowText(6), std::string(80, ' '));
    EXPECT_EQ(colours(6, 1, 80), same(rig.console.startAttribute(), 80));  // left as the menu cleared it
    EXPECT_EQ(rig.rowText(7, 1, 55), std::string(49, ' ') + "v1.00 ");
    EXPECT_EQ(rig.console.cellAttribute(50, 7), kRed);

    // The arrows are glyphs 24 to 27; "Enter" is the word.
    const std::string keys = "OVLADANI HRY : \x18  \x19  \x1A  \x1B  Enter  Esc";
    EXPECT_EQ(rig.rowText(20, 10, 9 + static_cast<int>(keys.size()) + 1), keys + " ");
    EXPECT_EQ(colours(20, 10, 9 + static_cast<int>(keys.size())), same(kWhite, static_cast<int>(keys.size())));

    const std::string aim = "CIL HRY      : Sbirat vsechny jablka O a projit vsech 10 levelu.  ";
    EXPECT_EQ(rig.rowText(22, 10, 9 + static_cast<int>(aim.size())), aim);
    EXPECT_EQ(colours(22, 10, 45), same(kWhite, 36));
    EXPECT_EQ(colours(22, 46, 48), same(kGreen, 3));
    EXPECT_EQ(rig.rowText(22, 46, 48), " O ");
    EXPECT_EQ(colours(22, 49, 75), same(kWhite, 27));

    EXPECT_EQ(rig.rowText(24, 10, 73), "DVOJHRA      : Neni zcela dodelana , takze dochazi k dost castym");
    EXPECT_EQ(rig.rowText(26, 10, 69), "               chybam. Druhy hrac ovladani : A , S , D , W .");
    EXPECT_EQ(colours(24, 10, 73), same(kWhite, 64));

    // The credits: one yellow line from column 10 of row 45, within the screen's width.
    const std::string credits = rig.rowText(45, 10, 80);
    const std::size_t end = credits.find_last_not_of(' ');
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(credits[0], ' ');
    EXPECT_EQ(colours(45, 10, 10 + static_cast<int>(end)), same(kYellow, static_cast<int>(end) + 1));
    EXPECT_EQ(rig.rowText(46), std::string(80, ' '));
    EXPECT_EQ(rig.console.cursorRow(), 46);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
}

TEST_F(Information, AnyKeyLeavesAndTheNextKeysStayQueued) {
    for (uint8_t key : {uint8_t{kKeyEnter}, uint8_t{kKeyEsc}, uint8_t{'x'}, uint8_t{' '}}) {
        SCOPED_TRACE(int{key});
        rig.console.clearScreen();
        rig.keys.key(key).key('q');
        ASSERT_TRUE(run());
        EXPECT_EQ(rig.keys.pending(), 1u);
        EXPECT_EQ(rig.console.readKey(), 'q');
    }
}

TEST_F(Information, AnArrowLeavesWithItsFirstValueOnly) {
    rig.keys.down();
    ASSERT_TRUE(run());
    // The scan code is waiting for the menu, which takes it as its own key.
    EXPECT_TRUE(rig.console.keyWaiting());
    EXPECT_EQ(rig.console.readKey(), kKeyDown);
    EXPECT_FALSE(rig.console.keyWaiting());
}

}  // namespace
}  // namespace zarb
