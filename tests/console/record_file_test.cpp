// Record files: whole records or the run-time error stop, and a rewrite that never loses the
// old file, whatever fails on the way.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cstring>
#include <algorithm>
#include <unistd.h>

#include "frontends/headless/headless.h"
#include "console/posix/real_file_system.h"
#include "console/record_file.h"
#include "tests/harness/test_files.h"

namespace zarb {
namespace {

using headless::FaultyFileSystem;
using headless::HeadlessRig;
using headless::runUntilEnd;
using Op = FaultyFileSystem::Op;

void putFile(const std::string& name, const std::string& bytes) { testing::writeFile(name, bytes); }

std::string fileBytes(const std::string& name) { return testing::readFile(name); }

std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct RecordFileTest : ::testing::Test {
    RecordFileTest() {
        rig.console.setTextMode(TextMode::Text80x50);
        bindRecordFile(file, "data.dat");
    }
    // Rewrites data.dat with the given records of 4 bytes; returns the exit code of a stop.
    std::optional<int> rewrite(const std::vector<std::string>& records) {
        return runUntilEnd([&] {
            createRecordFile(rig.console, file, 4);
            for (const auto& r : records) writeRecord(rig.console, file, r.data());
            closeRecordFile(rig.console, file);
        });
    }
    HeadlessRig rig;
    RecordFile file;
};

TEST_F(RecordFileTest, ReadsWholeRecordsInOrder) {
    putFile("data.dat", "abcdefgh!");
    char record[5] = {};
    auto code = runUntilEnd([&] {
        openRecordFile(rig.console, file, 4);
        readRecord(rig.console, file, record);
        EXPECT_STREQ(record, "abcd");
        readRecord(rig.console, file, record);
        EXPECT_STREQ(record, "efgh");
        closeRecordFile(rig.console, file);
    });
    EXPECT_EQ(code, std::nullopt);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(RecordFileTest, FailuresStopWithTheirCodes) {
    struct Case {
        const char* what;
        std::string content;  // "" = no file
        std::function<void(FaultyFileSystem&)> fault;
        int code;
    };
    const std::vector<Case> cases = {
        {"missing file", "", nullptr, 2},
        {"a record from an empty file", "-", [](auto&) {}, 100},
        {"a short second record", "abcdef", nullptr, 100},
        {"open denied", "abcdabcd", [](auto& fs) { fs.denyWriting("data.dat"); }, 5},
        {"too many files", "abcdabcd", [](auto& fs) { fs.failNth(Op::Open, 1, EMFILE); }, 4},
        {"path not found", "abcdabcd", [](auto& fs) { fs.failNth(Op::Open, 1, ENOTDIR); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessRig r;
        r.console.setTextMode(TextMode::Text80x50);
        std::filesystem::remove("data.dat");
        if (!c.content.empty()) putFile("data.dat", c.content == "-" ? "" : c.content);
        if (c.fault) c.fault(r.files);
        RecordFile f;
        bindRecordFile(f, "data.dat");
        char record[4];
        auto code = runUntilEnd([&] {
            openRecordFile(r.console, f, 4);
            readRecord(r.console, f, record);
            readRecord(r.console, f, record);
        });
        EXPECT_EQ(code, c.code);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%03d at", c.code);
        EXPECT_EQ(r.rowText(1, 1, 20), std::string("Runtime error ") + expected);
    }
}

TEST_F(RecordFileTest, OperationsOnAFileNotOpenStopWith103) {
    char record[4] = {};
    EXPECT_EQ(runUntilEnd([&] { readRecord(rig.console, file, record); }), 103);
    HeadlessRig other;
    EXPECT_EQ(runUntilEnd([&] { closeRecordFile(other.console, file); }), 103);
}

TEST_F(RecordFileTest, CreateWritesANewFileAndKeepsItsPermissions) {
    putFile("data.dat", "old content");
    ::chmod("data.dat", 0640);
    EXPECT_EQ(rewrite({"1234", "5678"}), std::nullopt);
    EXPECT_EQ(fileBytes("data.dat"), "12345678");
    struct stat st {};
    ::stat("data.dat", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
}

TEST_F(RecordFileTest, CreateMakesAMissingFile) {
    EXPECT_EQ(rewrite({"wxyz"}), std::nullopt);
    EXPECT_EQ(fileBytes("data.dat"), "wxyz");
}

TEST_F(RecordFileTest, AFailedRewriteLeavesTheOldFileWhole) {
    struct Case {
        const char* what;
        std::function<void(FaultyFileSystem&)> fault;
        int code;
    };
    const std::vector<Case> cases = {
        {"disk full part-way", [](auto& fs) { fs.shortWriteNth(2, 1); }, 101},
        {"disk full at once", [](auto& fs) { fs.failNth(Op::Write, 1, ENOSPC); }, 101},
        {"write error", [](auto& fs) { fs.failNth(Op::Write, 2, EIO); }, 5},
        {"flush fails", [](auto& fs) { fs.failNth(Op::Sync, 1, ENOSPC); }, 101},
        {"rename fails", [](auto& fs) { fs.failNth(Op::Rename, 1, EACCES); }, 5},
        {"folder and file not writable",
         [](auto& fs) {
             fs.failNth(Op::Create, 1, EACCES);
             fs.failNth(Op::Open, 1, EACCES);
         },
         5},
        {"in place, the write fails",
         [](auto& fs) {
             fs.failNth(Op::Create, 1, EACCES);
             fs.failNth(Op::Write, 1, EIO);
         },
         5},
        {"file read-only", [](auto& fs) { fs.denyWriting("data.dat"); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessRig r;
        putFile("data.dat", "old!old!");
        c.fault(r.files);
        RecordFile f;
        bindRecordFile(f, "data.dat");
        auto code = runUntilEnd([&] {
            createRecordFile(r.console, f, 4);
            for (const char* rec : {"1234", "5678", "9abc"}) writeRecord(r.console, f, rec);
            closeRecordFile(r.console, f);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(fileBytes("data.dat"), "old!old!");
        EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
    }
}

// Whatever kind of file stands under the name, a FIFO above all, nothing waits on it: opening
// or rewriting it stops at once with 5, and it stays as it was.
TEST_F(RecordFileTest, OnlyRegularFilesAreOpened) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("data.dat", 0644), 0); }},
        {"a device", [] { std::filesystem::create_symlink("/dev/null", "data.dat"); }},
        {"a folder", [] { std::filesystem::create_directory("data.dat"); }},
        {"a socket",
         [] {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, "data.dat");
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data.dat");
        c.make();
        const auto kind = std::filesystem::symlink_status("data.dat").type();
        HeadlessRig r;
        RecordFile f;
        bindRecordFile(f, "data.dat");
        char record[4];
        EXPECT_EQ(runUntilEnd([&] {
                      openRecordFile(r.console, f, 4);
                      readRecord(r.console, f, record);
                  }),
                  5);
        EXPECT_EQ(runUntilEnd([&] {
                      createRecordFile(r.console, f, 4);
                      writeRecord(r.console, f, "abcd");
                      closeRecordFile(r.console, f);
                  }),
                  5);
        EXPECT_EQ(std::filesystem::symlink_status("data.dat").type(), kind);
        EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
    }
    std::filesystem::remove_all("data.dat");
}

// A folder that takes no new file: the file itself is written, in one write over the old
// content, and a longer old content is cut.
TEST_F(RecordFileTest, WhereTheFolderTakesNoNewFileTheFileIsWrittenInPlace) {
    putFile("data.dat", "old!old!old!");
    ::chmod("data.dat", 0640);
    rig.files.failNth(Op::Create, 1, EACCES);
    EXPECT_EQ(rewrite({"1234", "5678"}), std::nullopt);
    EXPECT_EQ(fileBytes("data.dat"), "12345678");
    EXPECT_EQ(rig.files.calls(Op::Write), 1);
    struct stat st {};
    ::stat("data.dat", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
}

// A symbolic link (here a link to a link in another folder) is followed: its file gets the
// new content, the links stay links, and no new file is left on either side.
TEST_F(RecordFileTest, ASymbolicLinkIsFollowedAndKept) {
    std::filesystem::create_directory("real");
    putFile("real/scores.dat", "old!");
    std::filesystem::create_symlink("scores.dat", "real/link.dat");
    std::filesystem::create_symlink("real/link.dat", "data.dat");
    EXPECT_EQ(rewrite({"new!"}), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink("data.dat"));
    EXPECT_TRUE(std::filesystem::is_symlink("real/link.dat"));
    EXPECT_EQ(fileBytes("real/scores.dat"), "new!");
    EXPECT_EQ(folder(), (std::vector<std::string>{"data.dat", "real"}));
    std::vector<std::string> inReal;
    for (auto& e : std::filesystem::directory_iterator("real")) inReal.push_back(e.path().filename());
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, (std::vector<std::string>{"link.dat", "scores.dat"}));
}

// Killed before each file operation of a rewrite, through a new file or in place: the file is
// always the old one or the new one, whole, and the next start leaves no new file behind.
TEST_F(RecordFileTest, AKillAtAnyStepLeavesTheOldOrTheNewFileAndTheNextStartCleansUp) {
    const std::string old = "old!old!old!";
    const std::string fresh = "1234567890ab";
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "through a new file");
        auto attempt = [&](int killAt) {
            putFile("data.dat", old);
            HeadlessRig r;
            if (inPlace) r.files.failNth(Op::Create, 1, EACCES);
            r.files.killAt(killAt);
            RecordFile f;
            bindRecordFile(f, "data.dat");
            try {
                auto code = runUntilEnd([&] {
                    createRecordFile(r.console, f, 4);
                    for (std::size_t i = 0; i < fresh.size(); i += 4) writeRecord(r.console, f, &fresh[i]);
                    closeRecordFile(r.console, f);
                });
                EXPECT_EQ(code, std::nullopt);
            } catch (const headless::Killed&) {
            }
            return r.files.killed() ? 0 : r.files.operations();
        };
        const int steps = attempt(0);
        ASSERT_GT(steps, 3);
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(step);
            attempt(step);
            const std::string now = fileBytes("data.dat");
            EXPECT_TRUE(now == old || now == fresh) << now;
            removeUnfinishedRewrites(realFileSystem(), "data.dat");
            EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
        }
    }
}

// New files of other runs: those of a writer that is gone and the old plain ".new" go, that of
// a writer still running stays, and other names are never touched.
TEST_F(RecordFileTest, TheStartRemovesOnlyNewFilesWhoseWriterIsGone) {
    putFile("data.dat", "keep");
    putFile("data.dat.new", "half");
    putFile(".data.dat.new-" + std::to_string(::getpid()), "half");
    putFile(".data.dat.new-4194305", "half");  // above any process id
    putFile(".data.dat.new-1", "running");     // init never ends
    putFile(".data.dat.new-12x", "other");
    putFile("other.dat.new", "other");
    removeUnfinishedRewrites(realFileSystem(), "data.dat");
    EXPECT_EQ(folder(), (std::vector<std::string>{".data.dat.new-1", ".data.dat.new-12x", "data.dat",
                                                  "other.dat.new"}));
    EXPECT_EQ(fileBytes("data.dat"), "keep");
}

// Real permissions stop no write for root, so these run only as an ordinary user.
TEST_F(RecordFileTest, RealPermissionsAreRefusedWith5WhereTheFileIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    putFile("data.dat", "old!");
    ::chmod("data.dat", 0444);
    EXPECT_EQ(runUntilEnd([&] { openRecordFile(rig.console, file, 4); }), 5);
    EXPECT_EQ(rewrite({"new!"}), 5);
    EXPECT_EQ(fileBytes("data.dat"), "old!");
    // In a read-only folder the writable file is written in place.
    ::chmod("data.dat", 0644);
    ::chmod(".", 0555);
    EXPECT_EQ(rewrite({"new!"}), std::nullopt);
    ::chmod(".", 0755);
    EXPECT_EQ(fileBytes("data.dat"), "new!");
    EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
}

}  // namespace
}  // namespace zarb
