#include "console/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "console/console.h"
#include "console/file_system.h"

namespace zarb {

namespace {

// Where the run-time error message says a stop came from: one place per operation.
enum Location : uint16_t {
    kAtOpen = 0x0010,
    kAtCreate = 0x0020,
    kAtRead = 0x0030,
    kAtWrite = 0x0040,
    kAtClose = 0x0050,
};

std::string newFileNameFor(const std::string& name) { return name + ".new"; }

int writeErrorCode(int err) {
    return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? kErrorDiskWrite : errorCodeForErrno(err);
}

// Takes the folder's lock for one rewrite. Another program holds it only while it writes a
// file, so the wait is short; should it last (a program stopped half-way), the rewrite goes
// on without the lock after a few seconds rather than hang the game. -1 when not taken.
int lockFolderOf(const std::string& name) {
    std::string::size_type slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (int tries = 0; tries < 3000; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    ::close(fd);
    return -1;
}

}  // namespace

int errorCodeForErrno(int err) {
    switch (err) {
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
            return kErrorAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskWrite;
        case EBADF:
            return kErrorFileNotOpen;
        default:
            return (err > 0 && err < 256) ? err : kErrorAccessDenied;
    }
}

RecordFile::~RecordFile() { abandon(); }

void RecordFile::abandon() {
    if (handle_ >= 0 && fs_ != nullptr) fs_->close(handle_);
    handle_ = -1;
    if (!tempName_.empty() && fs_ != nullptr) fs_->remove(tempName_);
    tempName_.clear();
    if (folderLock_ >= 0) ::close(folderLock_);
    folderLock_ = -1;
}

void bindRecordFile(RecordFile& file, const std::string& name) {
    file.abandon();
    file.name_ = name;
}

void openRecordFile(Console& console, RecordFile& file, std::size_t recordSize) {
    file.abandon();
    file.fs_ = &console.files();
    int handle = file.fs_->openReadWrite(file.name_);
    if (handle < 0) console.runtimeError(errorCodeForErrno(-handle), kAtOpen);
    file.handle_ = handle;
    file.recordSize_ = recordSize;
}

void createRecordFile(Console& console, RecordFile& file, std::size_t recordSize) {
    file.abandon();
    FileSystem& fs = console.files();
    file.fs_ = &fs;

    // An existing file that may not be written is refused as before, though it is replaced
    // rather than written in place.
    int writable = fs.checkWritable(file.name_);
    if (writable < 0 && writable != -ENOENT) console.runtimeError(errorCodeForErrno(-writable), kAtCreate);
    int mode = writable == 0 ? fs.permissions(file.name_) : -1;
    if (mode < 0) mode = 0644;

    file.folderLock_ = lockFolderOf(file.name_);
    std::string temp = newFileNameFor(file.name_);
    fs.remove(temp);  // left behind by a run that was killed half-way
    int handle = fs.createExclusive(temp, static_cast<unsigned>(mode));
    if (handle < 0) console.runtimeError(errorCodeForErrno(-handle), kAtCreate);
    file.handle_ = handle;
    file.tempName_ = temp;
    file.recordSize_ = recordSize;
}

void readRecord(Console& console, RecordFile& file, void* record) {
    if (!file.isOpen()) console.runtimeError(kErrorFileNotOpen, kAtRead);
    auto* bytes = static_cast<unsigned char*>(record);
    std::size_t got = 0;
    while (got < file.recordSize_) {
        long n = file.fs_->read(file.handle_, bytes + got, file.recordSize_ - got);
        if (n < 0 && -n == EINTR) continue;
        if (n < 0) console.runtimeError(errorCodeForErrno(static_cast<int>(-n)), kAtRead);
        if (n == 0) console.runtimeError(kErrorReadPastEnd, kAtRead);
        got += static_cast<std::size_t>(n);
    }
}

void writeRecord(Console& console, RecordFile& file, const void* record) {
    if (!file.isOpen()) console.runtimeError(kErrorFileNotOpen, kAtWrite);
    const auto* bytes = static_cast<const unsigned char*>(record);
    std::size_t put = 0;
    while (put < file.recordSize_) {
        long n = file.fs_->write(file.handle_, bytes + put, file.recordSize_ - put);
        if (n < 0 && -n == EINTR) continue;
        if (n <= 0) {
            int code = n == 0 ? kErrorDiskWrite : writeErrorCode(static_cast<int>(-n));
            file.abandon();
            console.runtimeError(code, kAtWrite);
        }
        put += static_cast<std::size_t>(n);
    }
}

void closeRecordFile(Console& console, RecordFile& file) {
    if (!file.isOpen()) console.runtimeError(kErrorFileNotOpen, kAtClose);
    FileSystem& fs = *file.fs_;
    int handle = file.handle_;
    if (file.tempName_.empty()) {
        file.handle_ = -1;
        if (int r = fs.close(handle); r < 0) console.runtimeError(errorCodeForErrno(-r), kAtClose);
        return;
    }
    // The new content reaches the disk before it takes the old file's place.
    int failure = 0;
    if (int r = fs.sync(handle); r < 0) failure = writeErrorCode(-r);
    file.handle_ = -1;
    if (int r = fs.close(handle); r < 0 && failure == 0) failure = writeErrorCode(-r);
    if (failure == 0) {
        if (int r = fs.rename(file.tempName_, file.name_); r < 0) failure = errorCodeForErrno(-r);
    }
    if (failure != 0) {
        file.abandon();
        console.runtimeError(failure, kAtClose);
    }
    file.tempName_.clear();
    fs.syncFolderOf(file.name_);
    file.abandon();  // lets the next rewrite in this folder go on
}

}  // namespace zarb
