// A folder gets the game's files it is missing, and keeps every one it has.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "console/memory_file_system.h"
#include "console/posix/real_file_system.h"
#include "content/missing_files.h"
#include "frontends/headless/faulty_file_system.h"
#include "tests/harness/test_files.h"

namespace zarb {
namespace {

using Op = headless::FaultyFileSystem::Op;
// The same 3900 bytes in two forms: kTable is what the source delivers, kTableText is what a
// file's content is compared with (0x41 is 'A').
const std::vector<uint8_t> kTable(3900, 0x41);
const std::string kTableText(3900, 'A');
// The length is given because the second byte is zero: built from the bare literal, the string
// would stop after one byte. The same holds for "\x01\x00" in the cases below.
const std::string kPace("\x0A\x00", 2);

TEST(ProvideMissingFiles, AddsOnlyWhatIsMissing) {
    struct Case {
        const char* what;
        std::optional<std::string> table, settings;  // there before; nullopt: missing
    };
    // The four cases are the combinations of the two files being there or missing. The contents
    // already there differ from the defaults, so an overwrite would show: "\xE8\x03" is 0x03E8, a
    // pace of 1000, against the default 10.
    for (const Case& c : {Case{"an empty folder", std::nullopt, std::nullopt},
                          Case{"results of the player's own", "mine", std::nullopt},
                          Case{"a chosen pace", std::nullopt, std::string("\xE8\x03", 2)},
                          Case{"both there", "mine", std::string("\x01\x00", 2)}}) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem files;
        files.makeFolder("game", 0755);
        if (c.table) files.put("game/zarbdata.dat", *c.table);
        if (c.settings) files.put("game/zarbset.dat", *c.settings);
        int asked = 0;
        const ProvideResult result = provideMissingFiles(
            files,
            [&](std::vector<uint8_t>& bytes) {
                ++asked;
                bytes = kTable;
                return 0;
            },
            "game");
        EXPECT_EQ(result.error, 0);
        // value_or states the rule for both files: what was there stays byte for byte, and the
        // default appears just where there was nothing.
        EXPECT_EQ(files.content("game/zarbdata.dat"), c.table.value_or(kTableText));
        EXPECT_EQ(files.content("game/zarbset.dat"), c.settings.value_or(kPace));
        EXPECT_EQ(asked, c.table ? 0 : 1);  // the delivered table is read only when needed
        // The full listing is the same in all four cases, so a leftover working file would fail
        // here too.
        EXPECT_EQ(files.names(), (std::vector<std::string>{"game", "game/zarbdata.dat", "game/zarbset.dat"}));
    }
}

TEST(ProvideMissingFiles, ALinkThatLeadsNowhereCountsAsThere) {
    MemoryFileSystem files;
    // Nothing is put at the target, so the name exists as a link while there is no file behind it.
    // A check that followed the link would take the table for missing; readLink succeeding
    // afterwards shows that the link was not replaced by a file.
    files.putLink("zarbdata.dat", "elsewhere/zarbdata.dat");
    EXPECT_EQ(provideMissingFiles(files, kTable).error, 0);
    std::string target;
    EXPECT_EQ(files.readLink("zarbdata.dat", target), 0);
    EXPECT_EQ(files.content("zarbset.dat"), kPace);
}

TEST(ProvideMissingFiles, AFileAnotherProgramAddsMeanwhileIsKept) {
    // The other program's file appears while this one writes its own under the hidden name.
    struct Racing final : FileSystem {
        MemoryFileSystem memory;
        bool raced = false;
        // The first close is the moment the first new file has been written but does not yet have
        // its final name, so the rival table appears after the look for missing files. The flag
        // makes this happen once; closing the settings file later changes nothing.
        int close(int handle) override {
            const int r = memory.close(handle);
            if (!raced) {
                raced = true;
                memory.put("zarbdata.dat", "theirs");
            }
            return r;
        }
        int openReadWrite(const std::string& p) override { return memory.openReadWrite(p); }
        int openInPlace(const std::string& p) override { return memory.openInPlace(p); }
        int checkWritable(const std::string& p) override { return memory.checkWritable(p); }
        int createExclusive(const std::string& p, unsigned m) override { return memory.createExclusive(p, m); }
        int permissions(const std::string& p) override { return memory.permissions(p); }
        int readLink(const std::string& p, std::string& t) override { return memory.readLink(p, t); }
        int listFolder(const std::string& f, std::vector<std::string>& n) override { return memory.listFolder(f, n); }
        long read(int h, void* d, std::size_t n) override { return memory.read(h, d, n); }
        long write(int h, const void* d, std::size_t n) override { return memory.write(h, d, n); }
        int truncate(int h, std::size_t l) override { return memory.truncate(h, l); }
        int sync(int h) override { return memory.sync(h); }
        int rename(const std::string& f, const std::string& t) override { return memory.rename(f, t); }
        int remove(const std::string& p) override { return memory.remove(p); }
        int syncFolderOf(const std::string& p) override { return memory.syncFolderOf(p); }
        int makeFolder(const std::string& p, unsigned m) override { return memory.makeFolder(p, m); }
        int lock(const std::string& p, int w) override { return memory.lock(p, w); }
        int unlock(int h) override { return memory.unlock(h); }
    } files;
    // Losing the race counts as success: the folder has its table, whoever wrote it. The settings
    // are still added, and the listing below shows that the unused copy is gone.
    EXPECT_EQ(provideMissingFiles(files, kTable).error, 0);
    EXPECT_EQ(files.memory.content("zarbdata.dat"), "theirs");
    EXPECT_EQ(files.memory.names(), (std::vector<std::string>{"zarbdata.dat", "zarbset.dat"}));
}

TEST(ProvideMissingFiles, OnTheRealDiskAFileAddedJustBeforeTheMoveIsKept) {
    // The other program's file lands between the look and the move: the real files refuse to
    // replace it in the same step as the move itself.
    struct Late final : headless::FaultyFileSystem {
        explicit Late(FileSystem& inner) : FaultyFileSystem(inner) {}
        int renameNoReplace(const std::string& from, const std::string& to) override {
            // Writing inside the call, right before handing it on, leaves no room for another
            // look: only the move itself can notice the file. The name is compared so that the
            // settings file's move goes through undisturbed.
            if (to == "zarbdata.dat") testing::writeFile(to, "theirs");
            return FaultyFileSystem::renameNoReplace(from, to);
        }
    } files(realFileSystem());
    EXPECT_EQ(provideMissingFiles(files, kTable).error, 0);
    EXPECT_EQ(testing::readFile("zarbdata.dat"), "theirs");
    EXPECT_EQ(testing::readFile("zarbset.dat"), kPace);
    std::vector<std::string> names;
    ASSERT_EQ(realFileSystem().listFolder(".", names), 0);
    // Just the table and the settings may remain, so the count relies on the working folder being
    // empty when the test starts.
    EXPECT_EQ(names.size(), 2u) << "no hidden file is left behind";
}

TEST(ProvideMissingFiles, AFailureSaysWhyAndLeavesNoPartOfAFile) {
    // `error` is the positive errno value expected in the result, and `left` is the complete
    // listing afterwards. The faults count calls from 1, and the table is handled before the
    // settings: in the last case the first rename has already put the table in place, so it stays
    // when the second one fails. In the full disk case the first write stops after 100 of the 3900
    // bytes, and that partial file must not remain under any name.
    struct Case {
        const char* what;
        std::function<void(headless::FaultyFileSystem&)> fault;
        int error;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"no new file", [](auto& f) { f.failNth(Op::Create, 1, EACCES); }, EACCES, {}},
        {"a full disk", [](auto& f) { f.shortWriteNth(1, 100); }, ENOSPC, {}},
        {"a failed sync", [](auto& f) { f.failNth(Op::Sync, 1, EIO); }, EIO, {}},
        {"the settings' rename", [](auto& f) { f.failNth(Op::Rename, 2, EROFS); }, EROFS, {"zarbdata.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file system for each case starts with no files and no calls counted, so one case's
        // fault cannot reach the next.
        headless::FaultyFileSystem files;
        c.fault(files);
        const ProvideResult result = provideMissingFiles(files, kTable);
        EXPECT_EQ(result.error, c.error);
        // These errors come from writing into the folder; the flag is kept for a source that could
        // not be read, as in the next test.
        EXPECT_FALSE(result.deliveredTableUnreadable);
        EXPECT_EQ(files.memory().names(), c.left);
    }
}

TEST(ProvideMissingFiles, AnUnreadableDeliveredTableIsSaidToBeIt) {
    MemoryFileSystem files;
    // The source reports failure as a negative errno value, and the result carries it with the
    // sign turned: -ENOENT comes back as ENOENT. The flag is what tells it from the same error met
    // in the game's folder. The empty listing shows that the settings are not written either once
    // the table cannot be had.
    const ProvideResult result = provideMissingFiles(files, [](std::vector<uint8_t>&) { return -ENOENT; });
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_TRUE(result.deliveredTableUnreadable);
    EXPECT_TRUE(files.names().empty());
}

}  // namespace
}  // namespace zarb
