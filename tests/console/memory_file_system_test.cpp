// The in-memory file system answers every operation as the real one does: the same script of
// calls gives the same results and leaves the same files on both.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/memory_file_system.h"
#include "console/posix/real_file_system.h"
#include "tests/harness/test_files.h"

namespace zarb {
namespace {

// Runs the same calls on `files` in folder `top` and writes down every result and what the
// files hold afterwards.
std::string script(FileSystem& files, const std::string& top) {
    std::string log;
    auto note = [&](const std::string& what, long result) { log += what + "=" + std::to_string(result) + "\n"; };
    auto path = [&](const std::string& name) { return top + "/" + name; };

    note("makeFolder", files.makeFolder(top, 0755));
    note("makeFolder again", files.makeFolder(top, 0755));
    note("makeFolder without parent", files.makeFolder(path("a/b"), 0755));
    note("open missing", files.openReadWrite(path("none")));
    note("check missing", files.checkWritable(path("none")));
    note("permissions missing", files.permissions(path("none")));

    int h = files.createExclusive(path("f"), 0644);
    note("create", h >= 0);
    note("write", files.write(h, "hello", 5));
    note("create again", files.createExclusive(path("f"), 0644));
    note("close", files.close(h));
    note("makeFolder over a file", files.makeFolder(path("f"), 0755));
    note("create under a file", files.createExclusive(path("f/g"), 0644));
    note("check", files.checkWritable(path("f")));
    note("permissions", files.permissions(path("f")));
    std::string target;
    note("readLink of a file", files.readLink(path("f"), target));

    note("makeFolder d", files.makeFolder(path("d"), 0755));
    note("open a folder", files.openReadWrite(path("d")));
    note("rename onto a folder", files.rename(path("f"), path("d")));
    note("remove a folder", files.remove(path("d")));

    // An open file keeps its content when its name is taken by a rename.
    h = files.openReadWrite(path("f"));
    int n = files.createExclusive(path("n"), 0644);
    note("write new", files.write(n, "new!", 4));
    note("close new", files.close(n));
    note("rename over", files.rename(path("n"), path("f")));
    char buffer[16] = {};
    note("read old through the open handle", files.read(h, buffer, sizeof buffer));
    log += std::string(buffer) + "\n";
    note("truncate", files.truncate(h, 2));
    note("close old", files.close(h));
    note("rename missing", files.rename(path("n"), path("x")));
    n = files.createExclusive(path("m"), 0644);
    note("close m", files.close(n));
    note("renameNoReplace onto a file", files.renameNoReplace(path("m"), path("f")));
    note("renameNoReplace to a free name", files.renameNoReplace(path("m"), path("y")));
    note("renameNoReplace missing", files.renameNoReplace(path("m"), path("z")));
    note("remove y", files.remove(path("y")));
    note("remove missing", files.remove(path("n")));

    h = files.openInPlace(path("f"));
    note("write in place", files.write(h, "N", 1));
    note("sync", files.sync(h));
    note("close", files.close(h));
    note("syncFolderOf", files.syncFolderOf(path("f")));

    std::vector<std::string> names;
    note("list", files.listFolder(top, names));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) log += name + " ";
    log += "\nf: " + testing::readFile(files, path("f")) + "\n";
    names.clear();
    note("list a file", files.listFolder(path("f"), names));
    note("list missing", files.listFolder(path("none"), names));
    return log;
}

TEST(MemoryFileSystem, AnswersAsTheRealFilesDo) {
    MemoryFileSystem memory;
    const std::string real = script(realFileSystem(), "top");
    EXPECT_EQ(script(memory, "top"), real);
    EXPECT_NE(real.find("f: New!"), std::string::npos) << real;  // the script did what it means to
}

TEST(MemoryFileSystem, FollowsLinksAsTheRealFilesDo) {
    MemoryFileSystem memory;
    memory.makeFolder("data", 0755);
    memory.put("data/table", "scores");
    memory.putLink("link", "data/table");
    memory.putLink("loop", "loop");
    memory.putLink("nowhere", "missing");

    std::string target;
    EXPECT_EQ(memory.readLink("link", target), 0);
    EXPECT_EQ(target, "data/table");
    EXPECT_EQ(testing::readFile(memory, "link"), "scores");
    EXPECT_EQ(memory.permissions("nowhere"), -ENOENT);
    EXPECT_EQ(memory.openReadWrite("loop"), -ELOOP);
    // A rename replaces the link itself, not the file it points to.
    const int h = memory.createExclusive(".new", 0644);
    memory.write(h, "x", 1);
    memory.close(h);
    EXPECT_EQ(memory.rename(".new", "link"), 0);
    EXPECT_EQ(memory.content("link"), "x");
    EXPECT_EQ(memory.content("data/table"), "scores");
}

TEST(MemoryFileSystem, KeepsThePermissionBitsAFileIsMadeWith) {
    MemoryFileSystem memory;
    memory.put("read-only", "x", 0444);
    EXPECT_EQ(memory.permissions("read-only"), 0444);
    EXPECT_EQ(memory.checkWritable("read-only"), -EACCES);
    EXPECT_EQ(memory.openReadWrite("read-only"), -EACCES);
    const int h = memory.createExclusive("private", 0600);
    memory.close(h);
    EXPECT_EQ(memory.permissions("private"), 0600);
}

TEST(MemoryFileSystem, FailsOpeningAFileAsToldAndOnlyOpening) {
    MemoryFileSystem memory;
    memory.put("table", "scores");
    memory.failOpening("table", -EIO);
    memory.putLink("link", "table");
    memory.failOpening("gone", -EACCES);  // a name with nothing there becomes an empty file that will not open
    for (const char* name : {"table", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(memory.openReadWrite(name), -EIO);
        EXPECT_EQ(memory.openInPlace(name), -EIO);
        EXPECT_EQ(memory.checkWritable(name), -EIO);
    }
    EXPECT_EQ(memory.openReadWrite("gone"), -EACCES);
    EXPECT_EQ(memory.permissions("table"), 0644);  // the file is there for everything else
    EXPECT_EQ(memory.createExclusive("table", 0644), -EEXIST);
    std::vector<std::string> names;
    memory.listFolder("", names);
    EXPECT_EQ(names, (std::vector<std::string>{"gone", "link", "table"}));

    // The fault goes with the file, and a file put in its place opens.
    EXPECT_EQ(memory.rename("table", "moved"), 0);
    EXPECT_EQ(memory.openReadWrite("moved"), -EIO);
    const int h = memory.createExclusive("table", 0644);
    ASSERT_GE(h, 0);
    memory.close(h);
    EXPECT_GE(memory.checkWritable("table"), 0);
    memory.failOpening("moved", 0);
    EXPECT_EQ(testing::readFile(memory, "moved"), "scores");
}

}  // namespace
}  // namespace zarb
