// A file layer for tests that fails on demand, the way a full disk, a write-protected folder
// or a killed program would, over any FileSystem: by default files held in memory, or the
// real disk where real permissions and real files are the point.
#pragma once

#include <string>
#include <vector>

#include "console/file_system.h"
#include "console/file_system_wrapper.h"
#include "console/memory_file_system.h"

namespace zarb::headless {

// Thrown by a FaultyFileSystem told to die: the program was killed at that call.
struct Killed {};

// Another FileSystem (its own in-memory one unless it is given one), with faults on demand:
// the Nth call (counted from 1) of one kind fails with the given errno. A write fault with a
// count of bytes stores only that many.
class FaultyFileSystem : public FileSystemWrapper {
public:
    FaultyFileSystem() : FileSystemWrapper(own_) {}
    explicit FaultyFileSystem(FileSystem& inner) : FileSystemWrapper(inner) {}
    FaultyFileSystem(const FaultyFileSystem&) = delete;
    FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

    // inner(): the files underneath, as they are without the faults.
    // The in-memory files of a FaultyFileSystem made without others to wrap.
    MemoryFileSystem& memory() { return own_; }

    enum class Op { Open, Create, Read, Write, Sync, Close, Rename, Truncate, Lock };
    // The program is killed just before its Nth file operation of any kind (counted from 1):
    // that call throws Killed, its open files are closed, and from then on every call does
    // nothing and fails, as nothing runs after a kill.
    void killAt(int nth) { killAt_ = nth; }
    bool killed() const { return dead_; }
    int operations() const { return operations_; }
    void failNth(Op op, int nth, int err) { faults_.push_back({op, nth, err, -1}); }
    // The Nth write stores only `bytes` bytes, as a disk that has just filled up.
    void shortWriteNth(int nth, long bytes) { faults_.push_back({Op::Write, nth, 0, bytes}); }
    void denyWriting(const std::string& path) { denied_.push_back(path); }
    int calls(Op op) const { return counts_[static_cast<int>(op)]; }

    int openReadWrite(const std::string& path) override;
    int openInPlace(const std::string& path) override;
    int checkWritable(const std::string& path) override;
    int createExclusive(const std::string& path, unsigned mode) override;
    int permissions(const std::string& path) override;
    int readLink(const std::string& path, std::string& target) override;
    int listFolder(const std::string& folder, std::vector<std::string>& names) override;
    long read(int handle, void* data, std::size_t n) override;
    long write(int handle, const void* data, std::size_t n) override;
    int truncate(int handle, std::size_t length) override;
    int sync(int handle) override;
    int close(int handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int syncFolderOf(const std::string& path) override;
    int makeFolder(const std::string& path, unsigned mode) override;
    // The inner lock, held until unlock or a kill; not counted among the operations that a
    // kill is placed at.
    int lock(const std::string& path, int waitMs) override;
    int unlock(int handle) override;

private:
    struct Fault {
        Op op;
        int nth;
        int err;
        long shortBytes;
    };
    // The fault for this call of op, if any (counts the call).
    const Fault* hit(Op op);
    bool isDenied(const std::string& path) const;
    // Counts one operation; false once the program is dead (throws at the kill).
    bool alive();
    int opened(int handle);

    MemoryFileSystem own_;
    std::vector<Fault> faults_;
    std::vector<std::string> denied_;
    int counts_[9] = {};
    int killAt_ = 0;
    int operations_ = 0;
    bool dead_ = false;
    std::vector<int> handles_;
    std::vector<int> locks_;
};

}  // namespace zarb::headless
