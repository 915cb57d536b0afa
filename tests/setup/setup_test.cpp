// zarbset: its screen, the moving box, the bytes each choice writes, Esc, failing disks and
// a flood of keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "console/picture.h"
#include "content/pictures.h"
#include "setup/setup.h"
#include "tests/game/shell/screen_picture.h"
#include "tests/game/shell/shell_fixture.h"

namespace zarb::testing {
namespace {

using headless::ScriptedKeyboard;
using Lines = std::vector<std::string>;
using Op = headless::FaultyFileSystem::Op;

// Every file of the current folder with its content.
std::map<std::string, std::string> folder() {
    // Comparing the whole folder catches a temporary file left behind as well as wrong content.
    // The map sorts by name, so the order in which the directory lists its entries does not
    // matter. The tests rely on a folder that holds nothing else when they start.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        files[entry.path().filename().string()] = readFile(entry.path().string());
    }
    return files;
}

// A test queues its keys and disk faults on the rig first, then calls run, then examines the
// screen and the folder. The console is a reference into the rig, so the rig has to be declared
// above it.
class SetupTest : public ::testing::Test {
protected:
    headless::HeadlessRig rig;
    Console& console = rig.console;

    // Gives the exit code when the program ended, and nullopt when the scripted keys ran out while
    // it was still asking for more. A test without Esc therefore expects nullopt and sees the
    // screen as it stood at that moment.
    std::optional<int> run() {
        return headless::runUntilEnd([&] { runSetup(console); });
    }

    // The top row of the selection box (0 when there is none, -1 when more than one).
    int boxRow() const {
        // A box is recognised by glyph 218 in its upper left cell at column 30. The choices stand
        // two rows apart, so its top can be at 25, 27, 29 or 31. The lower edge of a box at 25 is
        // also on row 27, but has another corner glyph there and is not counted.
        int found = 0;
        for (int row = 25; row <= 31; row += 2) {
            if (console.cellGlyph(30, row) == 218) {
                if (found != 0) return -1;
                found = row;
            }
        }
        return found;
    }

    // Columns 28 to 53 and rows 24 to 34, that is 11 lines of 26 characters. This takes in the box
    // at columns 30 to 51 and the markers on either side of it.
    Lines choiceArea() const { return picture(console, 28, 53, 24, 34); }
};

// No key is queued, so the program draws its first screen and the script ends at once, before
// anything has moved.
TEST_F(SetupTest, ScreenShowsTheFrameTheQuestionAndTheChoices) {
    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(console.textMode(), TextMode::Text80x50);
    // The letters R and G stand for red and green cells, so the picture checks colours together
    // with shapes. The frame changes colour between columns 40 and 41, both in the full-width
    // lines and in the panels.
    EXPECT_EQ(picture(console, 1, 80, 7, 44), (Lines{
        "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",  // 7
        "                                       RG                                       ",  // 8
        "                                       RG                                       ",  // 9
        "                                       RG                                       ",  // 10
        "                   RRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGG                   ",  // 11
        "                   R                                        G                   ",  // 12
        "                   R    Vyber si svou rychlost pocitace     G                   ",  // 13
        "                   R                                        G                   ",  // 14
        "                   RRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGG                   ",  // 15
        "                                       RG                                       ",  // 16
        "                                       RG                                       ",  // 17
        "                                       RG                                       ",  // 18
        "                   RRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGG                   ",  // 19
        "                   R                                        G                   ",  // 20
        "                   R                                        G                   ",  // 21
        "                   R                                        G                   ",  // 22
        "                   R                                        G                   ",  // 23
        "                   R                                        G                   ",  // 24
        "                   R         +--------------------+         G                   ",  // 25
        "                   R         |Super rychly pocitac|         G                   ",  // 26
        "                   R         +--------------------+         G                   ",  // 27
        "                   R          Rychly pocitac                G                   ",  // 28
        "                   R                                        G                   ",  // 29
        "                   R          Normalni pocitac              G                   ",  // 30
        "                   R                                        G                   ",  // 31
        "                   R          Pomaly pocitac                G                   ",  // 32
        "                   R                                        G                   ",  // 33
        "                   R                                        G                   ",  // 34
        "                   R                                        G                   ",  // 35
        "                   R                                        G                   ",  // 36
        "                   R                                        G                   ",  // 37
        "                   R                                        G                   ",  // 38
        "                   R                                        G                   ",  // 39
        "                   RRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGG                   ",  // 40
        "                                       RG                                       ",  // 41
        "                                       RG                                       ",  // 42
        "                                       RG                                       ",  // 43
        "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",  // 44
    }));
    EXPECT_EQ(console.cellAttribute(25, 13), 0x31);  // blue on cyan
    EXPECT_EQ(console.cellAttribute(55, 13), 0x31);
    for (int row = 25; row <= 33; ++row) {
        // The mask 0x70 keeps the background and drops the foreground, which differs along these
        // rows: 0x3E where the box stands and 0x31 elsewhere both give 0x30.
        EXPECT_EQ(console.cellAttribute(30, row) & 0x70, 0x30) << row;  // cyan from column 30
        EXPECT_EQ(console.cellAttribute(51, row) & 0x70, 0x30) << row;  // to column 51
        EXPECT_EQ(console.cellAttribute(29, row), 0x07) << row;         // and no further
    }
    EXPECT_EQ(console.cellAttribute(31, 28), 0x31);
    EXPECT_EQ(console.cellAttribute(30, 25), 0x3E);  // the box in yellow on cyan
    EXPECT_EQ(console.cellAttribute(51, 27), 0x3E);
}

TEST_F(SetupTest, BannerShowsZarbAndSetupAboveAndBelow) {
    EXPECT_EQ(run(), std::nullopt);

    for (int i = 0; i < 5; ++i) {
        // The banner is drawn twice, on rows 1 to 5 and 46 to 50, and line i of it is compared in
        // both places.
        for (int row : {1 + i, 46 + i}) {
            SCOPED_TRACE(row);
            std::string zarb;
            // Each '#' of the banner text has to appear as a red cell. The 31 columns from 9 to 39
            // must match exactly, blanks included.
            for (char c : kTitleBanner[i]) zarb.push_back(c == '#' ? 'R' : ' ');
            EXPECT_EQ(picture(console, 9, 39, row, row).at(0), zarb);
            // SETUP follows in green: two blanks, then 34 columns (30 on the last two rows).
            const int last = i < 3 ? 75 : 71;
            std::string setup = picture(console, 40, last, row, row).at(0);
            // The letters of this part are not compared one by one: it has to begin with two
            // blanks, hold nothing but green and blank cells, and have at least one green cell.
            EXPECT_EQ(setup.substr(0, 2), "  ");
            EXPECT_EQ(setup.find_first_not_of("G "), std::string::npos) << setup;
            EXPECT_NE(setup.find('G'), std::string::npos);
            // The blanks carry attribute 0x02 too, so they are written as part of the piece. The
            // cells just outside still have 0x07.
            for (int column = 40; column <= last; ++column) EXPECT_EQ(console.cellAttribute(column, row), 0x02);
            EXPECT_EQ(console.cellAttribute(last + 1, row), 0x07);  // untouched after the piece
            EXPECT_EQ(console.cellAttribute(8, row), 0x07);
        }
    }
}

// The name becomes the suffix of the test's name, so it must be unique in the suite and made of
// letters, digits and underscores. The function queues the keys, and boxRow is where the box's top
// has to be afterwards.
struct MoveCase {
    const char* name;
    std::function<void(ScriptedKeyboard&)> keys;
    int boxRow;
};

class BoxMoves : public SetupTest, public ::testing::WithParamInterface<MoveCase> {};

// None of these cases presses Enter or Esc, so run gives nullopt. Moving the box alone must not
// create the settings file.
TEST_P(BoxMoves, OneStepPerKeyWithWrapAround) {
    GetParam().keys(rig.keys);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(boxRow(), GetParam().boxRow);  // the old box wiped
    EXPECT_FALSE(std::filesystem::exists("zarbset.dat"));
}

// Four steps come back to the start: 25, 27, 29, 31, 25. An arrow key arrives as two values, a
// zero and then the code of a capital letter, P for Down and H for Up. The program takes values
// singly, so the typed capitals move the box as well, while small letters and the codes of Left
// and Right do not.
INSTANTIATE_TEST_SUITE_P(
    Keys, BoxMoves,
    ::testing::Values(MoveCase{"DownArrow", [](ScriptedKeyboard& k) { k.down(); }, 27},
                      MoveCase{"UpFromSuperRychlyWrapsToPomaly", [](ScriptedKeyboard& k) { k.up(); }, 31},
                      MoveCase{"DownFromPomalyWrapsToSuperRychly",
                               [](ScriptedKeyboard& k) { k.down().down().down().down(); }, 25},
                      MoveCase{"CapitalPMovesDown", [](ScriptedKeyboard& k) { k.type("P"); }, 27},
                      MoveCase{"CapitalHMovesUp", [](ScriptedKeyboard& k) { k.type("H"); }, 31},
                      MoveCase{"OtherKeysDoNothing", [](ScriptedKeyboard& k) { k.type("ph x").left().right(); }, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// markerRow follows from downs as 26 + 2 * downs: two steps down choose the line on row 30. The
// bytes are the entire content expected in the file.
struct ChoiceCase {
    const char* name;
    int downs;
    std::string bytes;
    int markerRow;
};

class ChoiceWritten : public SetupTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The old content is longer than the two bytes of a choice, so a file merely overwritten at its
// start would keep a tail and fail. The folder must hold this one file afterwards, with nothing
// left over from writing it.
TEST_P(ChoiceWritten, EnterWritesTheUnitAndMarksTheChoice) {
    writeFile("zarbset.dat", "old content");
    for (int i = 0; i < GetParam().downs; ++i) rig.keys.down();
    rig.keys.enter();
    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"zarbset.dat", GetParam().bytes}}));
    // The markers stand on the line of the chosen text, in the columns directly beside the box, 29
    // and 52, so drawing or wiping the box does not touch them.
    const int row = GetParam().markerRow;
    EXPECT_EQ(console.cellGlyph(29, row), kGlyphArrowRight);
    EXPECT_EQ(console.cellGlyph(52, row), kGlyphArrowLeft);
    EXPECT_EQ(console.cellAttribute(29, row), 0x05);
    EXPECT_EQ(console.cellAttribute(52, row), 0x05);
}

// Strings containing a zero byte are built with an explicit length of 2, because a plain literal
// would end at the zero and lose the second byte. The first row has no zero byte and needs no
// length.
INSTANTIATE_TEST_SUITE_P(Choices, ChoiceWritten,
                         ::testing::Values(ChoiceCase{"SuperRychly", 0, "\xE8\x03", 26},
                                           ChoiceCase{"Rychly", 1, std::string("\x64\x00", 2), 28},
                                           ChoiceCase{"Normalni", 2, std::string("\x0A\x00", 2), 30},
                                           ChoiceCase{"Pomaly", 3, std::string("\x01\x00", 2), 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first Enter stores the second choice and marks row 28; two steps further down the second
// Enter stores the last one. The picture shows markers on row 32 alone, so the earlier pair was
// wiped.
TEST_F(SetupTest, SecondEnterRewritesTheFileAndMovesTheMarkers) {
    rig.keys.down().enter().down().down().enter();
    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(readFile("zarbset.dat"), std::string("\x01\x00", 2));
    EXPECT_EQ(choiceArea(), (Lines{
        "                          ",  // 24
        "                          ",  // 25
        "   Super rychly pocitac   ",  // 26
        "                          ",  // 27
        "   Rychly pocitac         ",  // 28
        "                          ",  // 29
        "   Normalni pocitac       ",  // 30
        "  +--------------------+  ",  // 31
        " >|Pomaly pocitac      |< ",  // 32
        "  +--------------------+  ",  // 33
        "                          ",  // 34
    }));
}

// Runs once without a settings file and once with one: Esc must neither create the file nor change
// it.
TEST_F(SetupTest, EscEndsInTheShortModeAndLeavesTheFolderAsItWas) {
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        std::filesystem::remove("zarbset.dat");
        if (withFile) writeFile("zarbset.dat", std::string("\x0A\x00", 2));
        const auto before = folder();
        // Each pass needs a program that has not ended yet, so it gets a rig of its own and the
        // fixture's stays unused.
        headless::HeadlessRig fresh;
        // Down, Up and P leave the box on the second choice, so a program that saved its position
        // on leaving would be noticed. The result 0 is a real end, unlike the nullopt of a script
        // that ran out.
        fresh.keys.down().up().type("P").esc();
        EXPECT_EQ(headless::runUntilEnd([&] { runSetup(fresh.console); }), 0);

        EXPECT_EQ(folder(), before);
        EXPECT_EQ(fresh.display.lastMode, TextMode::Text80x25);
        EXPECT_EQ(fresh.console.currentAttribute(), 0x07);
        EXPECT_EQ(fresh.keys.pending(), 0u);
    }
}

// The fault is set on the rig's file system before the program runs. The code is what the program
// has to stop with when it meets that fault.
struct DiskFault {
    const char* name;
    std::function<void(headless::FaultyFileSystem&)> inject;
    int code;
};

class FailingDisk : public SetupTest, public ::testing::WithParamInterface<DiskFault> {};

// The chosen line would write other bytes than the file holds, so a partial or completed write
// shows. Esc is queued behind Enter: had the fault been ignored, the program would have gone on
// and ended with 0.
TEST_P(FailingDisk, StopsWithTheCodeAndKeepsTheOldFile) {
    writeFile("zarbset.dat", std::string("\x64\x00", 2));
    GetParam().inject(rig.files);
    rig.keys.down().down().down().enter().esc();
    EXPECT_EQ(run(), GetParam().code);

    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"zarbset.dat", std::string("\x64\x00", 2)}}));
    // An error stop leaves the 50-line mode on, whereas Esc returns to 25 lines.
    EXPECT_EQ(console.textMode(), TextMode::Text80x50);
    EXPECT_EQ(rig.display.exitMessage.rfind("Runtime error ", 0), 0u) << rig.display.exitMessage;
}

// Refused permission and a read-only disk stop with 5. A full disk stops with 101, whether the
// write fails outright or stores just one byte. Any other error here is passed on as its own errno
// value.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailingDisk,
    ::testing::Values(
        DiskFault{"ReadOnlyFile", [](auto& fs) { fs.denyWriting("zarbset.dat"); }, 5},
        // A folder that takes no new file leaves writing in place, which fails here too.
        DiskFault{"FolderAndFileNotWritable",
                  [](auto& fs) {
                      // Both calls have to be refused with EACCES, because the program could still
                      // succeed by opening the existing file. With EROFS, in the next case, the
                      // refused Create is enough to stop it and the file is not written in place.
                      fs.failNth(Op::Create, 1, EACCES);
                      fs.failNth(Op::Open, 1, EACCES);
                  },
                  5},
        DiskFault{"ReadOnlyDisk", [](auto& fs) { fs.failNth(Op::Create, 1, EROFS); }, 5},
        DiskFault{"DiskFullAtTheWrite", [](auto& fs) { fs.failNth(Op::Write, 1, ENOSPC); }, 101},
        DiskFault{"DiskFillsDuringTheWrite", [](auto& fs) { fs.shortWriteNth(1, 1); }, 101},
        DiskFault{"WriteFails", [](auto& fs) { fs.failNth(Op::Write, 1, EIO); }, EIO},
        DiskFault{"FlushFails", [](auto& fs) { fs.failNth(Op::Sync, 1, EIO); }, EIO},
        DiskFault{"ReplacingFails", [](auto& fs) { fs.failNth(Op::Rename, 1, EACCES); }, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Root writes through any permission; run as an ordinary user, the real file system refuses.
// A read-only file stops the program; in a read-only folder a writable file is written in place.
TEST_F(SetupTest, ReadOnlyFileStopsWith5AndReadOnlyFolderIsWrittenInPlaceByRealPermissions) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    writeFile("zarbset.dat", std::string("\x0A\x00", 2));
    ::chmod("zarbset.dat", 0444);
    // Replacing a file by renaming needs write permission on the folder and not on the file, so a
    // stop here shows that the program respects the file's own permission too.
    rig.keys.enter();
    EXPECT_EQ(run(), 5);
    ::chmod("zarbset.dat", 0644);
    ::chmod(".", 0555);
    // The first program has stopped, so the second try needs a new rig. It picks another choice
    // than the stored one, which makes a successful write visible.
    headless::HeadlessRig again;
    again.keys.down().enter();
    // The result nullopt means that no error stopped the program before its keys ran out. The
    // folder gets its write permission back right afterwards, since files cannot be removed from a
    // folder set to 0555.
    EXPECT_EQ(headless::runUntilEnd([&] { runSetup(again.console); }), std::nullopt);
    ::chmod(".", 0755);
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"zarbset.dat", std::string("\x64\x00", 2)}}));
}

// There is no earlier file to keep here, so the folder must end up empty: neither zarbset.dat nor
// a half-written temporary file may remain.
TEST_F(SetupTest, FailedFirstWriteCreatesNoFile) {
    rig.files.failNth(Op::Write, 1, ENOSPC);
    rig.keys.enter();
    EXPECT_EQ(run(), 101);
    EXPECT_TRUE(folder().empty());
}

// The position repeats every four steps. 250 is 62 * 4 + 2, which leads from 25 to 29, and 201 is
// 50 * 4 + 1, which leads on to 31. A single lost or doubled step would store a different choice
// at Enter.
TEST_F(SetupTest, AFloodOfKeysIsTakenOneValueAtATime) {
    for (int i = 0; i < 250; ++i) rig.keys.down();  // 500 values, 250 steps: back to 29
    for (int i = 0; i < 201; ++i) rig.keys.type("P");  // 201 steps: on to 31
    rig.keys.enter();
    for (int i = 0; i < 300; ++i) rig.keys.type("x");
    rig.keys.esc();
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(readFile("zarbset.dat"), std::string("\x01\x00", 2));
    // Nothing is left in the queue, so the 300 ignored keys were read one by one until Esc was
    // reached, and were not thrown away together with it.
    EXPECT_EQ(rig.keys.pending(), 0u);
}

}  // namespace
}  // namespace zarb::testing
