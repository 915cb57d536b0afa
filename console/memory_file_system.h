// A FileSystem held in memory: folders, regular files with their permission bits, symbolic
// links and open handles that keep a file's content after its name is gone, as the real one
// does. What the tests run the game's files on when no real disk is the point.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.h"

namespace zarb {

class MemoryFileSystem final : public FileSystem {
public:
    using Bytes = std::vector<uint8_t>;

    // Puts a regular file in place of whatever has the name (its folder must be there).
    void put(const std::string& path, const std::string& bytes, unsigned mode = 0644);
    // Opening the file at `path` fails with `error` (a -errno) from now on, as a file the
    // program may not read or one on a failing disk does; the file is still there for every
    // other call, and a rename takes the fault along with it. 0 lets it open again.
    void failOpening(const std::string& path, int error);
    // A symbolic link to `target`, relative to the link's folder unless it starts with '/'.
    void putLink(const std::string& path, const std::string& target);
    // The content of the regular file the name stands for (links followed), if there is one.
    std::optional<std::string> content(const std::string& path) const;
    bool exists(const std::string& path) const;
    // Every name in the file system, folders too, in order.
    std::vector<std::string> names() const;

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
    int remove(const std::string& path) override;
    int syncFolderOf(const std::string& path) override;
    int makeFolder(const std::string& path, unsigned mode) override;
    // One program alone uses these files: the folder's lock is always free to take.
    int lock(const std::string& path, int waitMs) override;
    int unlock(int handle) override;

private:
    enum class Kind { File, Folder, Link };
    struct Node {
        Kind kind = Kind::File;
        unsigned mode = 0644;
        std::shared_ptr<Bytes> bytes;  // a file's content, shared with its open handles
        std::string target;            // a link's
        int openError = 0;             // what every open of the file gives, when not 0
    };
    struct Open {
        std::shared_ptr<Bytes> bytes;
        std::size_t position = 0;
        bool writable = false;
    };

    // The name without "./" and trailing slashes; "" is the top folder.
    static std::string clean(const std::string& path);
    static std::string folderOf(const std::string& path);
    // The name with its links followed; -ELOOP after too many.
    int resolve(const std::string& path, std::string& resolved) const;
    const Node* find(const std::string& path) const;
    // 0 when the folder of `path` is there, -ENOENT or -ENOTDIR.
    int folderThere(const std::string& path) const;
    int openExisting(const std::string& path, bool forWriting);
    Open* handleOf(int handle);

    std::map<std::string, Node> nodes_;
    std::map<int, Open> open_;
    int nextHandle_ = 3;
};

}  // namespace zarb
