// Ranking a finished campaign into zarbdata.dat, and every way the file can fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/scores/high_scores.h"
#include "score_files.h"

namespace zarb::testing {
namespace {

using headless::FaultyFileSystem;
using headless::runUntilEnd;

// Stored entries S01..S15 with these scores; levels tell them apart from the new entry.
std::vector<ScoreEntry> storedWith(const std::vector<int>& scores) {
    std::vector<ScoreEntry> entries;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        std::string name = std::string(i < 9 ? "S0" : "S") + std::to_string(i + 1);
        entries.push_back({name, static_cast<int16_t>(scores[i]), static_cast<int16_t>(1 + i % 10)});
    }
    return entries;
}

// Names are enough for the expected order, because the test looks each one up and compares the
// whole entry. newScore is narrowed to int16_t at the call, so it must lie between -32768 and
// 32767.
struct RankingCase {
    const char* what;
    std::vector<int> stored;
    int newScore;
    std::vector<std::string> expectedNames;  // the file afterwards, record 1 first
};

// Each round writes a fresh file, ranks one result called NEW and compares the whole table read
// back, so a score or level parted from its name would fail. nullopt means the program did not
// stop with an exit code. In the tie case the new 800 lands fifth, below S02 to S04, and S15 with
// 60 drops out.
TEST(RecordResult, RanksTheNewResultAmongTheStoredOnes) {
    // The last case needs a stable sort: S07 stays before S08 and S02 before S04, as in the file.
    // The order becomes 1000, 700, 700, the new 700, 300, 300, 200, 80 and so on down to 10, and
    // S06 with 0 would be sixteenth, so it drops out.
    const std::vector<RankingCase> cases = {
        {"higher than all: first, the former 15th drops out",
         {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}, 2000,
         {"NEW", "S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14"}},
        {"equal to the 15th: not entered",
         {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}, 100,
         {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14", "S15"}},
        {"a tie goes below every older equal score",
         {900, 800, 800, 800, 700, 600, 500, 400, 300, 200, 100, 90, 80, 70, 60}, 800,
         {"S01", "S02", "S03", "S04", "NEW", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14"}},
        {"a negative score ranks below 0",
         {1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100, 0}, -1,
         {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14", "S15"}},
        {"negative scores compare as signed numbers among themselves",
         {1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100, 0, -20}, -5,
         {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14", "NEW"}},
        {"the extremes of 16 bits",
         {32767, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -32768}, -32767,
         {"S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14", "NEW"}},
        {"a file out of order is sorted, equal scores kept in file order",
         {50, 300, 200, 300, 1000, 0, 700, 700, 10, 20, 30, 40, 60, 70, 80}, 700,
         {"S05", "S07", "S08", "NEW", "S02", "S04", "S03", "S15", "S14", "S13", "S01", "S12", "S11", "S10", "S09"}},
    };
    for (const RankingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreRig s;
        std::vector<ScoreEntry> stored = storedWith(c.stored);
        writeScoreFile(stored);
        ScoreEntry fresh{"NEW", static_cast<int16_t>(c.newScore), 7};
        std::map<std::string, ScoreEntry> byName{{"NEW", fresh}};
        for (const ScoreEntry& e : stored) byName[e.name] = e;

        // recordResult ends by showing the table, which waits for a key; the queued Enter lets it
        // return.
        s.rig.keys.enter();
        EXPECT_EQ(runUntilEnd([&] { recordResult(s.game, fresh.name, fresh.score, fresh.level); }), std::nullopt);

        std::vector<ScoreEntry> expected;
        // at() throws on an unknown name, so a slip in a case fails loudly instead of comparing
        // with an empty entry.
        for (const std::string& name : c.expectedNames) expected.push_back(byName.at(name));
        EXPECT_EQ(fileBytes().size(), 3900u);
        EXPECT_EQ(readScoreFile(), expected);
    }
}

// A score of 5 is below the lowest stored 100, so the entries stay the same, yet the file is
// written again. The stray byte proves it: without the rewrite 0xAB would still be there and would
// not match the zero filler.
TEST(RecordResult, AResultThatIsNotEnteredRewritesTheFileByteForByte) {
    ScoreRig s;
    std::vector<uint8_t> before = encodeAll(steppedTable());
    // Byte 0 is the length and bytes 1 to 3 hold P01, so index 14 lies in the unused part of the
    // first name field.
    before[1 + 3 + 10] = 0xAB;  // filler behind a name, which the game gives no meaning
    writeBytes(before);
    s.rig.keys.enter();
    runUntilEnd([&] { recordResult(s.game, "LOW", 5, 1); });
    std::vector<uint8_t> expected = encodeAll(steppedTable());  // the filler is written as zeros
    EXPECT_EQ(fileBytes(), expected);
}

// The score 5000 beats the table's best of 1500, so the new entry is record 1 and its bytes start
// the file. Raw bytes are checked beside the decoded entry, because an encoder and a decoder
// sharing a mistake would still agree with each other.
TEST(RecordResult, NamesAndLevelsAreStoredAsGiven) {
    const std::string longest(255, 'W');
    const struct {
        const char* what;
        std::string name;
        int16_t level;
        std::string stored;
    } cases[] = {
        {"empty name, length 0", "", 3, ""},
        {"255 characters fill the field", longest, 4, longest},
        {"a longer name keeps its first 255", longest + "XYZ", 4, longest},
        {"all ten levels completed", "VITEZ", 11, "VITEZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreRig s;
        writeScoreFile(steppedTable());
        s.rig.keys.enter();
        runUntilEnd([&] { recordResult(s.game, c.name, 5000, c.level); });

        std::vector<uint8_t> bytes = fileBytes();
        ASSERT_EQ(bytes.size(), 3900u);
        EXPECT_EQ(bytes[0], c.stored.size());
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 1 + static_cast<long>(c.stored.size())), c.stored);
        EXPECT_EQ(readScoreFile().front(), (ScoreEntry{c.stored, 5000, c.level}));
    }
}

// The two extra records have the highest scores in the file, so if they were read they would take
// the first places. The new 2000 goes above P01, P15 drops out, and the file shrinks from 17
// records, 4420 bytes, to 15.
TEST(RecordResult, RecordsBehindTheFifteenthAreNeverReadAndTheFileIsCutTo15) {
    ScoreRig s;
    std::vector<ScoreEntry> stored = steppedTable();
    stored.push_back({"EXTRA16", 30000, 1});
    stored.push_back({"EXTRA17", 31000, 1});
    writeScoreFile(stored);
    s.rig.keys.enter();
    runUntilEnd([&] { recordResult(s.game, "NEW", 2000, 2); });

    std::vector<ScoreEntry> expected = steppedTable();
    expected.pop_back();
    expected.insert(expected.begin(), ScoreEntry{"NEW", 2000, 2});
    EXPECT_EQ(readScoreFile(), expected);
}

// Two runs are needed. Without a queued key the first stays in the table's key read, where its
// screen can be checked; with Enter the second returns and shows what is left for the menu.
TEST(RecordResult, ShowsTheNewTableThenLeavesTheMenuOnNejlepsiZarbi) {
    ScoreRig s;
    writeScoreFile(steppedTable());
    s.game.menuRow = 23;
    s.game.menuColumn = 12;

    // Left waiting in the table's key read: the screen shows the file just written.
    EXPECT_EQ(runUntilEnd([&] { recordResult(s.game, "NOVY", 2000, 2); }), std::nullopt);
    EXPECT_EQ(s.rig.rowText(16, 32, 35), "NOVY");
    EXPECT_EQ(s.rig.rowText(18, 32, 34), "P01");

    ScoreRig again;
    // The first run has already put NOVY into the file, so the table is written anew to give both
    // runs the same start.
    writeScoreFile(steppedTable());
    again.rig.keys.enter();
    runUntilEnd([&] { recordResult(again.game, "NOVY", 2000, 2); });
    EXPECT_EQ(again.game.menuRow, 31);
    EXPECT_EQ(again.game.menuColumn, 30);
    EXPECT_EQ(backgroundOf(again.rig.console.currentAttribute()), kBlack);
    for (const Cell& cell : again.rig.console.grid().cells()) {
        ASSERT_EQ(cell, (Cell{kGlyphSpace, again.rig.console.currentAttribute()}));
    }
}

// Both users of the file open it the same way, so both stop the same way.
const struct {
    const char* what;
    std::function<void(Game&)> run;
} kUsers[] = {
    {"recording a result", [](Game& g) { recordResult(g, "NEW", 2000, 2); }},
    {"showing the table", [](Game& g) { showHighScores(g); }},
};

// The exit code follows the kind of failure: 2 for a missing file, 5 for refused access, 100 when
// the file ends before its fifteenth record is whole, and the error's own number for a read error.
// Showing the table stops on a read-only file too, although it changes nothing.
TEST(HighScoreFile, AFileThatCannotBeReadWholeStopsTheProgramAndStaysAsItWas) {
    // Fifteen whole records, 3900 bytes. Cutting 260 leaves 14 records; cutting 1 leaves the last
    // record a byte short.
    std::vector<uint8_t> full = encodeAll(steppedTable());
    const struct {
        const char* what;
        std::optional<std::vector<uint8_t>> content;  // nullopt: no file
        std::function<void(FaultyFileSystem&)> fault;
        int exitCode;
    } cases[] = {
        {"missing", std::nullopt, nullptr, 2},
        {"14 records", std::vector<uint8_t>(full.begin(), full.end() - 260), nullptr, 100},
        {"the 15th record cut off", std::vector<uint8_t>(full.begin(), full.end() - 1), nullptr, 100},
        {"empty", std::vector<uint8_t>{}, nullptr, 100},
        {"read-only", full, [](FaultyFileSystem& fs) { fs.denyWriting(kScoreFile); }, 5},
        {"access denied at the open", full, [](FaultyFileSystem& fs) { fs.failNth(FaultyFileSystem::Op::Open, 1, EACCES); }, 5},
        {"a read error", full, [](FaultyFileSystem& fs) { fs.failNth(FaultyFileSystem::Op::Read, 3, EIO); }, EIO},
    };
    for (const auto& user : kUsers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(user.what) + ", file " + c.what);
            std::filesystem::remove(kScoreFile);
            if (c.content) writeBytes(*c.content);
            ScoreRig s;
            if (c.fault) c.fault(s.rig.files);
            s.rig.keys.enter();

            EXPECT_EQ(runUntilEnd([&] { user.run(s.game); }), c.exitCode);
            if (c.content) {
                EXPECT_EQ(fileBytes(), *c.content);
                EXPECT_EQ(folderContents(), std::vector<std::string>{kScoreFile});
            } else {
                EXPECT_TRUE(folderContents().empty()) << "nothing creates the file";
            }
            // Not even an attempt to create or write may be counted, so the stop comes before the
            // rewrite begins.
            EXPECT_EQ(s.rig.files.calls(FaultyFileSystem::Op::Create), 0);
            EXPECT_EQ(s.rig.files.calls(FaultyFileSystem::Op::Write), 0);
        }
    }
}

// This uses the real permission bits instead of an injected fault. The checks are EXPECTs, so a
// failing round still reaches the last chmod; without that the second round could not write its
// file.
TEST(HighScoreFile, AFileWithoutWritePermissionStopsWithAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    for (const auto& user : kUsers) {
        SCOPED_TRACE(user.what);
        writeScoreFile(steppedTable());
        ::chmod(kScoreFile, 0444);
        ScoreRig s;
        s.rig.keys.enter();
        EXPECT_EQ(runUntilEnd([&] { user.run(s.game); }), 5);
        EXPECT_EQ(readScoreFile(), steppedTable());
        ::chmod(kScoreFile, 0644);
    }
}

// The new table is written to a file of its own, which then takes the old one's place by a rename,
// so a failure on the way leaves the old bytes alone. Trouble with writing gives 101, a refused
// rename 5. There is one write per record: the 1st, 8th and 15th fall in the first, a middle and
// the last record.
TEST(RecordResult, AFailedRewriteStopsTheProgramAndKeepsTheOldTableWhole) {
    using Op = FaultyFileSystem::Op;
    const struct {
        const char* what;
        std::function<void(FaultyFileSystem&)> fault;
        int exitCode;
    } cases[] = {
        {"disk full in the first record", [](FaultyFileSystem& fs) { fs.shortWriteNth(1, 100); }, 101},
        {"disk full in the middle", [](FaultyFileSystem& fs) { fs.shortWriteNth(8, 0); }, 101},
        {"disk full in the last record", [](FaultyFileSystem& fs) { fs.shortWriteNth(15, 259); }, 101},
        {"no room for the new file", [](FaultyFileSystem& fs) { fs.failNth(Op::Create, 1, ENOSPC); }, 101},
        {"flushing fails", [](FaultyFileSystem& fs) { fs.failNth(Op::Sync, 1, ENOSPC); }, 101},
        {"the new file cannot take the old one's place", [](FaultyFileSystem& fs) { fs.failNth(Op::Rename, 1, EACCES); }, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeScoreFile(steppedTable());
        std::vector<uint8_t> before = fileBytes();
        ScoreRig s;
        c.fault(s.rig.files);
        s.rig.keys.enter();

        EXPECT_EQ(runUntilEnd([&] { recordResult(s.game, "NEW", 2000, 2); }), c.exitCode);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(folderContents(), std::vector<std::string>{kScoreFile}) << "no half-written file stays behind";
    }
}

// The result is kept where the folder takes no new file but zarbdata.dat may be written, and
// through a symbolic link, which stays a link.
TEST(RecordResult, KeepsTheResultInAFolderThatTakesNoNewFileAndThroughALink) {
    using Op = FaultyFileSystem::Op;
    // The error decides what happens when the new file cannot be created: with EACCES the result
    // still goes into the existing zarbdata.dat, whereas ENOSPC at the same step stops the program
    // with 101.
    const struct {
        const char* what;
        const char* stored;  // where the table really is
        std::function<void(FaultyFileSystem&)> fault;
    } cases[] = {
        {"a folder that refuses new files", kScoreFile, [](FaultyFileSystem& fs) { fs.failNth(Op::Create, 1, EACCES); }},
        {"a link to another folder", "store/zarbdata.dat", [](FaultyFileSystem&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither the folder nor the file. remove() takes away a link
        // itself, not what it points to.
        std::filesystem::remove_all("store");
        std::filesystem::remove(kScoreFile);
        if (std::string(c.stored) != kScoreFile) {
            std::filesystem::create_directory("store");
            std::filesystem::create_symlink(c.stored, kScoreFile);
        }
        writeScoreFile(steppedTable(), c.stored);
        ScoreRig s;
        c.fault(s.rig.files);
        s.rig.keys.enter();
        EXPECT_EQ(runUntilEnd([&] { recordResult(s.game, "NEW", 2000, 2); }), std::nullopt);
        // The table is read at its real place and not through the link, so a new file put where
        // the link was would not pass.
        std::vector<ScoreEntry> table = readScoreFile(c.stored);
        ASSERT_EQ(table.size(), 15u);
        EXPECT_EQ(table[0].name, "NEW");
        EXPECT_EQ(table[1].name, "P01");
        // A rename onto zarbdata.dat would replace the link with a plain file, so the link case
        // must still find a link here.
        EXPECT_EQ(std::filesystem::is_symlink(kScoreFile), std::string(c.stored) != kScoreFile);
    }
    std::filesystem::remove_all("store");
}

// Run as an ordinary user: a read-only folder with a writable zarbdata.dat keeps the result.
TEST(RecordResult, AReadOnlyFolderWithAWritableFileKeepsTheResultByRealPermissions) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    writeScoreFile(steppedTable());
    ::chmod(".", 0555);
    ScoreRig s;
    s.rig.keys.enter();
    auto code = runUntilEnd([&] { recordResult(s.game, "NEW", 2000, 2); });
    ::chmod(".", 0755);
    EXPECT_EQ(code, std::nullopt);
    EXPECT_EQ(readScoreFile()[0].name, "NEW");
    EXPECT_EQ(folderContents(), std::vector<std::string>{kScoreFile});
}

}  // namespace
}  // namespace zarb::testing

namespace zarb::testing {
namespace {

// Two programs in one folder whose campaigns end at the same moment: each ranks its result
// into the table the other left, so both results are kept, round after round.
TEST(RecordResult, TwoCampaignsEndingAtOnceBothKeepTheirResults) {
    constexpr int kRounds = 40;
    // Whether two programs collide depends on timing, so one good round proves little; the rounds
    // are counted and all 40 must succeed.
    int keptBoth = 0;
    for (int round = 0; round < kRounds; ++round) {
        writeScoreFile(steppedTable());  // 1500 down to 100: both results rank
        int start[2];
        // The pipe is a starting gate and carries no data. A read blocks until the last write end
        // is closed and then returns 0. Each child closes its own copy first, or it would wait for
        // itself, and the parent closes its copy after both forks, which releases the two
        // together.
        ASSERT_EQ(::pipe(start), 0);
        pid_t players[2];
        const char* const names[2] = {"FIRST", "SECOND"};
        for (int p = 0; p < 2; ++p) {
            players[p] = ::fork();
            ASSERT_GE(players[p], 0);
            if (players[p] == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) < 0) ::_exit(90);  // the start: both wake at once
                ScoreRig s;
                s.rig.keys.enter();  // the table shown afterwards waits for one key
                // The final table does not depend on who comes first: 1001 goes above P06 with
                // 1000, and the tied 1000 goes below it. SECOND is sixth, FIRST eighth, and P14
                // and P15 drop out.
                auto end = runUntilEnd([&] { recordResult(s.game, names[p], static_cast<int16_t>(1000 + p), 5); });
                ::_exit(end ? *end : 0);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        // Both children must have ended before the file is read. A status of 0 means the child ran
        // through, 90 that its read of the pipe failed, and another value is the program's own
        // exit code.
        for (pid_t player : players) {
            int status = 0;
            ASSERT_EQ(::waitpid(player, &status, 0), player);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program stopped: " << status;
        }
        const std::vector<ScoreEntry> table = readScoreFile();
        ASSERT_EQ(table.size(), 15u);
        // Exactly one match means the result was neither lost nor entered twice. If both programs
        // read the old table before either wrote, the later write would drop the other's result.
        auto holds = [&](const char* name, int score) {
            return std::count(table.begin(), table.end(), ScoreEntry{name, static_cast<int16_t>(score), 5}) == 1;
        };
        if (holds("FIRST", 1000) && holds("SECOND", 1001)) ++keptBoth;
    }
    std::printf("both results kept in %d of %d rounds\n", keptBoth, kRounds);
    EXPECT_EQ(keptBoth, kRounds);
}

// A program that keeps the table's lock and never lets go stops the other with the error of a
// file it may not have, after a bounded wait, and the table stays as it was.
TEST(RecordResult, ATableLockedForGoodStopsTheRankingWithAccessDenied) {
    writeScoreFile(steppedTable());
    const std::vector<uint8_t> before = fileBytes();
    ScoreRig s;
    // The fault stands in for the other program, so the test does not sit through a real wait. A
    // lock that times out gives 5, the same code as refused access.
    s.rig.files.failNth(FaultyFileSystem::Op::Lock, 1, ETIMEDOUT);
    s.rig.keys.enter();
    EXPECT_EQ(runUntilEnd([&] { recordResult(s.game, "NEW", 2000, 2); }), 5);
    EXPECT_EQ(fileBytes(), before);
}

}  // namespace
}  // namespace zarb::testing
