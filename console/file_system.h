// The file operations a RecordFile needs, behind an interface so that tests can make any one
// of them fail (its Nth open, read, write, sync or rename) the way a full disk or a
// write-protected folder would. Every call returns 0 (or a count) on success and -errno on failure.
// Only regular files are opened: a FIFO, a device, a socket or a folder under a record file's
// name is refused (-EACCES, -EISDIR for a folder) before anything could wait on it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zarb {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens an existing file for reading and writing. Returns a handle >= 0 or -errno.
    virtual int openReadWrite(const std::string& path) = 0;
    // Opens an existing file for writing over its content, which stays until written.
    virtual int openInPlace(const std::string& path) = 0;
    // Checks that an existing file could be opened for writing: 0, -ENOENT when it does not
    // exist, or the error an open for writing would give.
    virtual int checkWritable(const std::string& path) = 0;
    // Creates a new file that must not exist yet, for writing, with the given permission bits.
    virtual int createExclusive(const std::string& path, unsigned mode) = 0;
    // Permission bits of an existing file, or -errno.
    virtual int permissions(const std::string& path) = 0;
    // Where the symbolic link `path` points (as written in the link); -EINVAL when `path` is
    // no link.
    virtual int readLink(const std::string& path, std::string& target) = 0;
    // The names in a folder, without "." and "..".
    virtual int listFolder(const std::string& folder, std::vector<std::string>& names) = 0;
    // Reads up to n bytes; returns the count (0 at the end) or -errno.
    virtual long read(int handle, void* data, std::size_t n) = 0;
    // Writes up to n bytes; returns the count stored or -errno.
    virtual long write(int handle, const void* data, std::size_t n) = 0;
    // Cuts (or extends) the file to `length` bytes.
    virtual int truncate(int handle, std::size_t length) = 0;
    // Flushes the file's data to the disk.
    virtual int sync(int handle) = 0;
    virtual int close(int handle) = 0;
    // Puts `from` in place of `to` in one step.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Puts `from` at `to` only while nothing is at `to`: -EEXIST, and `from` left as it was,
    // when something is. Here the look and the move are two steps, which is one step where only
    // one program uses the files (in memory, in a browser's storage); the real files do it at once.
    virtual int renameNoReplace(const std::string& from, const std::string& to) {
        std::string target;
        if (permissions(to) != -ENOENT || readLink(to, target) == 0) return -EEXIST;
        return rename(from, to);
    }
    virtual int remove(const std::string& path) = 0;
    // Flushes the folder that holds `path`, so that a rename survives a power cut.
    virtual int syncFolderOf(const std::string& path) = 0;
    // Makes the folder `path` with the given permission bits: 0 when it was made, -EEXIST when
    // a folder is there already, -ENOTDIR when something else holds the name, or -errno.
    virtual int makeFolder(const std::string& path, unsigned mode) = 0;
    // Takes the writers' lock of the file `path` (advisory: only programs that ask for it
    // wait), waiting at most `waitMs` while another program holds it. The lock is on the
    // folder that holds the file, which stays put while the file is replaced by a rename and
    // needs no file of its own. Returns a handle >= 0 for unlock, -ETIMEDOUT when the lock
    // never came, or -errno when this folder cannot be locked at all.
    virtual int lock(const std::string& path, int waitMs) = 0;
    virtual int unlock(int handle) = 0;
};

// A read from a file held in memory, `bytes`, at `position`, which it moves on: the count read
// (0 at the end). The files in memory and the browser's files read alike.
inline long readInMemory(const std::vector<uint8_t>& bytes, std::size_t& position, void* data, std::size_t n) {
    const std::size_t count = position >= bytes.size() ? 0 : std::min(n, bytes.size() - position);
    if (count > 0) std::memcpy(data, bytes.data() + position, count);
    position += count;
    return static_cast<long>(count);
}

}  // namespace zarb
