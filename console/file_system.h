// The file operations a RecordFile needs, behind an interface so that tests can make any one
// of them fail (its Nth open, read, write, sync or rename) the way a full disk or a
// write-protected folder would. Every call returns 0 (or a count) on success and -errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarb {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens an existing file for reading and writing. Returns a handle >= 0 or -errno.
    virtual int openReadWrite(const std::string& path) = 0;
    // Checks that an existing file could be opened for writing: 0, -ENOENT when it does not
    // exist, or the error an open for writing would give.
    virtual int checkWritable(const std::string& path) = 0;
    // Creates a new file that must not exist yet, for writing, with the given permission bits.
    virtual int createExclusive(const std::string& path, unsigned mode) = 0;
    // Permission bits of an existing file, or -errno.
    virtual int permissions(const std::string& path) = 0;
    // Reads up to n bytes; returns the count (0 at the end) or -errno.
    virtual long read(int handle, void* data, std::size_t n) = 0;
    // Writes up to n bytes; returns the count stored or -errno.
    virtual long write(int handle, const void* data, std::size_t n) = 0;
    // Flushes the file's data to the disk.
    virtual int sync(int handle) = 0;
    virtual int close(int handle) = 0;
    // Puts `from` in place of `to` in one step.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int remove(const std::string& path) = 0;
    // Flushes the folder that holds `path`, so that a rename survives a power cut.
    virtual int syncFolderOf(const std::string& path) = 0;
};

// The operating system's files.
FileSystem& realFileSystem();

}  // namespace zarb
