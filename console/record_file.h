// A file of fixed-size records in the current directory, with the I/O check built in: every
// failed operation ends the program through the run-time error stop, with the code the game
// has always used (2 not found, 3 path not found, 4 too many files, 5 access denied, 100 a
// short read, 101 a short write, 103 not open).
//
// Only regular files are record files: a FIFO, a device, a socket or a folder under the name
// stops the program with 5 (access denied), and nothing waits on it.
//
// Writing never destroys the old file: createRecordFile writes to a new file beside it (beside
// the file a symbolic link points to; the link stays), and closeRecordFile flushes that file
// and puts it in the old one's place in one step. A failure on the way removes the new file
// and leaves the old one as it was. The new file's name is hidden and carries the writer's
// process id, so that one left by a killed run is recognised and removed at the next start
// (removeUnfinishedRewrites). Where the folder refuses a new file but the file itself may be
// written, the new content is kept in memory and written over the old in one write at
// closeRecordFile, so a result is not lost to a read-only folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarb {

class Console;
class FileSystem;

// Codes of the run-time error stop.
enum RuntimeErrorCode : int {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyFiles = 4,
    kErrorAccessDenied = 5,
    kErrorReadPastEnd = 100,
    kErrorDiskWrite = 101,
    kErrorFileNotOpen = 103,
};

// The error code for a failed open or create, from the system's errno.
int errorCodeForErrno(int err);

class RecordFile {
public:
    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();  // closes without a stop; an unfinished new file is removed

    const std::string& name() const { return name_; }
    bool isOpen() const { return handle_ >= 0; }

    friend void bindRecordFile(RecordFile& file, const std::string& name);
    friend void openRecordFile(Console& console, RecordFile& file, std::size_t recordSize);
    friend void createRecordFile(Console& console, RecordFile& file, std::size_t recordSize);
    friend void readRecord(Console& console, RecordFile& file, void* record);
    friend void writeRecord(Console& console, RecordFile& file, const void* record);
    friend void closeRecordFile(Console& console, RecordFile& file);

private:
    void abandon();  // closes the handle and removes an unfinished new file, quietly

    std::string name_;
    std::string target_;    // the file written: the name with its symbolic links followed
    std::string tempName_;  // the new file while a create is under way
    bool inPlace_ = false;  // written over the old content at close, from `pending_`
    std::string pending_;
    std::size_t recordSize_ = 0;
    int handle_ = -1;
    FileSystem* fs_ = nullptr;
};

// Holds the writers' lock of a record file from the read that a rewrite is built on to the
// end of that rewrite, so that two programs in one folder rewriting the same file take turns,
// each building on what the other wrote. It waits at most kRecordLockWaitMs for a program that
// holds it and stops with the run-time error 5 when that one never lets go. Where the folder
// cannot be locked at all (a file system without locks) the rewrite goes on without it.
class RecordFileLock {
public:
    static constexpr int kRecordLockWaitMs = 5000;
    RecordFileLock(Console& console, const RecordFile& file);
    ~RecordFileLock();
    RecordFileLock(const RecordFileLock&) = delete;
    RecordFileLock& operator=(const RecordFileLock&) = delete;

private:
    FileSystem& fs_;
    int handle_ = -1;
};

// Ties the file to a name; touches no disk.
void bindRecordFile(RecordFile& file, const std::string& name);
// Opens the existing file for reading and writing, at record 1.
void openRecordFile(Console& console, RecordFile& file, std::size_t recordSize);
// Starts a new content for the file (the old one stays until closeRecordFile).
void createRecordFile(Console& console, RecordFile& file, std::size_t recordSize);
// Moves one whole record, in order from the start.
void readRecord(Console& console, RecordFile& file, void* record);
void writeRecord(Console& console, RecordFile& file, const void* record);
void closeRecordFile(Console& console, RecordFile& file);

// At start-up: removes the new files that runs killed half-way through a rewrite of `name`
// left behind (their writer is gone). Quiet: a file that cannot be removed stays.
void removeUnfinishedRewrites(FileSystem& files, const std::string& name);

// The hidden name this process writes the new content of `target` under, which
// removeUnfinishedRewrites recognises when its writer was killed.
std::string newFileNameFor(const std::string& target);

}  // namespace zarb
