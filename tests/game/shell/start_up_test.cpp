// Start-up: the shared settings, the settings file with each of its faults, and the delay
// unit it gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/game/shell/shell_fixture.h"

namespace zarb::testing {
namespace {

using Op = headless::FaultyFileSystem::Op;

class StartUpTest : public ShellTest {
protected:
    // The run-time error stop leaves its message in row 1 of an otherwise empty 50-row screen:
    // nothing of the intro or the menu was drawn, and nothing sounded.
    void expectStoppedBeforeDrawing(int code) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
        const std::string row1 = rowText(console.grid(), 1);
        // The pattern has to cover the whole 80-column row: for code 2 that is "Runtime error 002
        // at ", two four-digit hex numbers whose values are left open, a full stop, then blanks to
        // the edge.
        EXPECT_TRUE(std::regex_match(row1, std::regex(std::string(prefix) + "[0-9A-F]{4}:[0-9A-F]{4}\\. *")))
            << row1;
        for (int row = 2; row <= kRows; ++row) EXPECT_EQ(rowText(console.grid(), row), std::string(80, ' '));
        EXPECT_EQ(console.textMode(), TextMode::Text80x50);
        EXPECT_EQ(film.frames.back().mode, TextMode::Text80x50);
        EXPECT_TRUE(rig.tones.starts().empty());
        // The exit message is row 1 up to and including its first full stop, so the blanks that
        // pad the row are not part of it.
        EXPECT_EQ(film.exitMessage, row1.substr(0, row1.find('.') + 1));
    }
};

TEST_F(StartUpTest, WithoutTheSettingsFileStopsWithError2) {
    EXPECT_EQ(run(), 2);
    expectStoppedBeforeDrawing(2);
}

struct BadFile {
    const char* name;
    std::string bytes;
    int code;
};

class BadSettingsFile : public StartUpTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadSettingsFile, StopsBeforeAnythingIsDrawn) {
    writeFile("zarbset.dat", GetParam().bytes);
    EXPECT_EQ(run(), GetParam().code);
    expectStoppedBeforeDrawing(GetParam().code);
    EXPECT_EQ(readFile("zarbset.dat"), GetParam().bytes);  // never written
}

// A delay unit takes two bytes, so a file of none and a file of one both end in code 100. The
// names given here become the last part of each test's name, which googletest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile,
                         ::testing::Values(BadFile{"Empty", "", 100}, BadFile{"OneByte", std::string(1, '\x0A'), 100}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Fault {
    const char* name;
    Op op;
    int err;
    int code;
};

class SettingsFileFault : public StartUpTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(SettingsFileFault, StopsWithTheSystemsCode) {
    writeFile("zarbset.dat", unitBytes(10));
    // The fault has to be in place before run(). The file itself holds a valid unit, so the stop
    // can come only from the failing operation.
    rig.files.failNth(GetParam().op, 1, GetParam().err);
    EXPECT_EQ(run(), GetParam().code);
    expectStoppedBeforeDrawing(GetParam().code);
    EXPECT_EQ(readFile("zarbset.dat"), unitBytes(10));
}

// EACCES and EMFILE on open come out as codes 5 and 4, while EIO keeps its own number. CloseFails
// shows that a failure after the bytes were read still stops the program before it draws.
INSTANTIATE_TEST_SUITE_P(Faults, SettingsFileFault,
                         ::testing::Values(Fault{"OpenDenied", Op::Open, EACCES, 5},
                                           Fault{"OpenTooManyFiles", Op::Open, EMFILE, 4},
                                           Fault{"ReadFails", Op::Read, EIO, EIO},
                                           Fault{"CloseFails", Op::Close, EIO, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, AFileThatMayNotBeWrittenIsRefused) {
    writeFile("zarbset.dat", unitBytes(10));
    rig.files.denyWriting("zarbset.dat");
    EXPECT_EQ(run(), 5);
    expectStoppedBeforeDrawing(5);
}

// Root writes through any permission; run as an ordinary user, the real file system refuses.
TEST_F(StartUpTest, AReadOnlyFileIsRefusedByRealPermissions) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    // The file is written first, since chmod needs it to exist. Mode 0444 leaves it readable, so
    // the refusal comes from the missing write permission alone.
    writeFile("zarbset.dat", unitBytes(10));
    ::chmod("zarbset.dat", 0444);
    EXPECT_EQ(run(), 5);
    expectStoppedBeforeDrawing(5);
}

struct UnitCase {
    const char* name;
    std::string bytes;
    int16_t unit;
};

class DelayUnitFromFile : public StartUpTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(DelayUnitFromFile, GivesTheUnitOfEveryPause) {
    writeFile("zarbset.dat", GetParam().bytes);
    // The callback can run again at a later wait, so the flag lets only the first one clear the
    // intro's tones and type a key. The next wait finds the script empty, which ends the run with
    // nullopt.
    bool first = true;
    rig.keys.onWait([&] {
        if (!first) return;
        first = false;
        rig.tones.clear();
        rig.keys.type("x");
    });
    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(game.delayUnit, GetParam().unit);
    const auto& tones = rig.tones.entries();
    ASSERT_EQ(tones.size(), 2u);
    // The two entries are one tone's start and stop, three units apart: a unit of 100 gives 300
    // ticks, a unit of 0 puts both on the same tick.
    EXPECT_EQ(tones[1].tick - tones[0].tick, 3u * static_cast<uint64_t>(GetParam().unit));
    EXPECT_EQ(readFile("zarbset.dat"), GetParam().bytes);
    EXPECT_FALSE(game.settingsFile.isOpen());
}

// The low byte comes first: E8 03 is 0x03E8 = 1000, and CD 0C is 0x0CCD = 3277, one above the
// limit, so it comes back as 3276. Strings with a zero byte need their length spelled out, because
// a plain literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Files, DelayUnitFromFile,
    ::testing::Values(UnitCase{"SuperFast", "\xE8\x03", 1000}, UnitCase{"Fast", std::string("\x64\x00", 2), 100},
                      UnitCase{"Normal", std::string("\x0A\x00", 2), 10}, UnitCase{"Slow", std::string("\x01\x00", 2), 1},
                      UnitCase{"Zero", std::string(2, '\0'), 0},
                      UnitCase{"OnlyTheFirstTwoBytesCount", std::string("\x0A\x00\xFF\x7F", 4), 10},
                      UnitCase{"NegativeCountsAsZero", "\xFB\xFF", 0},                 // -5
                      UnitCase{"MostNegativeCountsAsZero", std::string("\x00\x80", 2), 0},
                      UnitCase{"LargeIsKeptTo3276", "\x30\x75", 3276},                 // 30000
                      UnitCase{"JustInRange", "\xCC\x0C", 3276}, UnitCase{"JustAbove", "\xCD\x0C", 3276}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, SharedSettingsStartAfresh) {
    writeFile("zarbset.dat", unitBytes(0));
    // Each value set here differs from the one expected after the run, so a field that startUp()
    // left alone would fail the test.
    game.playerName1 = "X";
    game.playerName2 = "Y";
    game.wormColour1 = 3;
    game.wormColour2 = 4;
    game.menuRow = 31;
    game.menuColumn = 1;
    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(game.playerName1, "HRAC 1");
    EXPECT_EQ(game.playerName2, "HRAC 2");
    EXPECT_EQ(game.wormColour1, kYellow);
    EXPECT_EQ(game.wormColour2, kBlue);
    EXPECT_EQ(game.menuRow, 23);
    EXPECT_EQ(game.menuColumn, 30);
    EXPECT_EQ(cursorRow(), 23);
    // The high-score file is only named here; the start-up neither opens nor creates it.
    EXPECT_EQ(game.highScoreFile.name(), "zarbdata.dat");
    EXPECT_FALSE(game.highScoreFile.isOpen());
    EXPECT_FALSE(std::filesystem::exists("zarbdata.dat"));
}

}  // namespace
}  // namespace zarb::testing
