// A file of fixed-size records in the current directory, with the I/O check built in: every
// failed operation ends the program through the run-time error stop, with the code the game
// has always used (2 not found, 3 path not found, 4 too many files, 5 access denied, 100 a
// short read, 101 a short write, 103 not open).
//
// Writing never destroys the old file: createRecordFile writes to a new file beside it, and
// closeRecordFile flushes that file and puts it in the old one's place in one step. A failure
// on the way removes the new file and leaves the old one as it was. Two programs rewriting in
// one folder at the same moment take turns, so neither takes the other's new file.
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
    std::string tempName_;  // the new file while a create is under way
    std::size_t recordSize_ = 0;
    int handle_ = -1;
    int folderLock_ = -1;  // held from create to close, so two programs' rewrites take turns
    FileSystem* fs_ = nullptr;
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

}  // namespace zarb
