// Record files: whole records or the run-time error stop, and a rewrite that never loses the
// old file, whatever fails on the way.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/headless/headless.h"
#include "console/record_file.h"

namespace zarb {
namespace {

using headless::FaultyFileSystem;
using headless::HeadlessRig;
using headless::runUntilEnd;
using Op = FaultyFileSystem::Op;

void putFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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
        {"folder not writable", [](auto& fs) { fs.failNth(Op::Create, 1, EACCES); }, 5},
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

TEST_F(RecordFileTest, ALeftoverNewFileFromAKilledRunIsReplaced) {
    putFile("data.dat", "old!");
    putFile("data.dat.new", "half");
    EXPECT_EQ(rewrite({"good"}), std::nullopt);
    EXPECT_EQ(fileBytes("data.dat"), "good");
    EXPECT_EQ(folder(), std::vector<std::string>{"data.dat"});
}

// Real permissions stop no write for root, so these run only as an ordinary user.
TEST_F(RecordFileTest, RealPermissionsAreRefusedWith5) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    putFile("data.dat", "old!");
    ::chmod("data.dat", 0444);
    EXPECT_EQ(runUntilEnd([&] { openRecordFile(rig.console, file, 4); }), 5);
    EXPECT_EQ(rewrite({"new!"}), 5);
    EXPECT_EQ(fileBytes("data.dat"), "old!");
    ::chmod("data.dat", 0644);
    ::chmod(".", 0555);
    EXPECT_EQ(rewrite({"new!"}), 5);
    ::chmod(".", 0755);
    EXPECT_EQ(fileBytes("data.dat"), "old!");
}

}  // namespace
}  // namespace zarb
