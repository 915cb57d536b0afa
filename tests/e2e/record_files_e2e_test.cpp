// A FIFO, a device or a folder in place of either file: zarb stops with error 5 where it would
// read the file, never waits on it, and a SIGTERM while it starts ends it at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

enum class Kind { kFifo, kDevice, kFolder };

struct SpecialFile {
    const char* file;
    Kind kind;
};

void make(const std::filesystem::path& path, Kind kind) {
    switch (kind) {
        case Kind::kFifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case Kind::kDevice:
            // The null device itself where we may make one, else a link to it.
            if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                std::filesystem::create_symlink("/dev/null", path);
            }
            break;
        case Kind::kFolder:
            std::filesystem::create_directory(path);
            break;
    }
}

std::string caseName(const ::testing::TestParamInfo<SpecialFile>& info) {
    static const char* const kinds[] = {"Fifo", "Device", "Folder"};
    std::string file = std::string(info.param.file) == "zarbset.dat" ? "Settings" : "Scores";
    return file + kinds[static_cast<int>(info.param.kind)];
}

class SpecialRecordFile : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialRecordFile, StopsWith5AndATermWhileStartingEndsIt) {
    const SpecialFile& c = GetParam();
    const bool settings = std::string(c.file) == "zarbset.dat";
    auto prepare = [&](PtySession& s) {
        if (!settings) s.writeFile("zarbset.dat", settingsFor(1));
        make(s.folder() / c.file, c.kind);
    };
    {
        PtySession s;
        prepare(s);
        s.start(ZARB_PATH);
        s.pump(50ms);  // some moment of its start: any will do
        s.sendSignal(SIGTERM);
        auto code = s.waitForExit();
        ASSERT_TRUE(code.has_value()) << "still running long after SIGTERM";
        if (settings) {
            EXPECT_TRUE(*code == 5 || *code == 143) << *code;
        } else {
            EXPECT_EQ(*code, 143);
        }
    }
    PtySession s;
    prepare(s);
    s.start(ZARB_PATH);
    if (!settings) {
        // The table is read first by NEJLEPSI ZARBI: up twice from START 1 ZARB.
        ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
        ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
        s.type(keys::kUp);
        ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 33) && !menuCursorOn(s, 23); })) << s.screenText();
        s.type(keys::kUp);
        ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31) && !menuCursorOn(s, 33); })) << s.screenText();
        s.type(keys::kEnter);
    }
    EXPECT_EQ(s.waitForExit(), 5);
    EXPECT_TRUE(s.screenContains("Runtime error 005 at ")) << s.screenText();
    auto status = std::filesystem::symlink_status(s.folder() / c.file).type();
    EXPECT_NE(status, std::filesystem::file_type::regular) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    RecordFiles, SpecialRecordFile,
    ::testing::Values(SpecialFile{"zarbset.dat", Kind::kFifo}, SpecialFile{"zarbset.dat", Kind::kDevice},
                      SpecialFile{"zarbset.dat", Kind::kFolder}, SpecialFile{"zarbdata.dat", Kind::kFifo},
                      SpecialFile{"zarbdata.dat", Kind::kDevice}, SpecialFile{"zarbdata.dat", Kind::kFolder}),
    caseName);

}  // namespace
}  // namespace zarb::e2e
