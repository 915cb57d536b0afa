#include "console/record_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    kAtLock = 0x0060,
};

// A new file is named after the file it replaces and its writer: ".zarbdata.dat.new-1234".
const std::string kNewFileMark = ".new-";

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string newFileNameFor(const std::string& target, long pid) {
    return folderOf(target) + "." + baseOf(target) + kNewFileMark + std::to_string(pid);
}

// The file a name stands for, its symbolic links followed (a link to a link too), so that a
// rewrite replaces the file and keeps the links. A name that is no link is itself.
std::string followLinks(FileSystem& fs, const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        std::string target;
        if (fs.readLink(path, target) < 0) return path;
        path = (!target.empty() && target[0] == '/') ? target : folderOf(path) + target;
    }
    return path;  // a loop: the open that follows says so
}

int writeErrorCode(int err) {
    return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? kErrorDiskWrite : errorCodeForErrno(err);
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
        case ENXIO:
        case ENODEV:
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

RecordFileLock::RecordFileLock(Console& console, const RecordFile& file) : fs_(console.files()) {
    int handle = fs_.lock(followLinks(fs_, file.name()), kRecordLockWaitMs);
    if (handle == -ETIMEDOUT) console.runtimeError(kErrorAccessDenied, kAtLock);
    handle_ = handle;  // any other failure: no lock to be had here, as before there was one
}

RecordFileLock::~RecordFileLock() {
    if (handle_ >= 0) fs_.unlock(handle_);
}

RecordFile::~RecordFile() { abandon(); }

void RecordFile::abandon() {
    if (handle_ >= 0 && fs_ != nullptr) fs_->close(handle_);
    handle_ = -1;
    if (!tempName_.empty() && fs_ != nullptr) fs_->remove(tempName_);
    tempName_.clear();
    inPlace_ = false;
    pending_.clear();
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
    file.recordSize_ = recordSize;
    file.target_ = followLinks(fs, file.name_);

    // An existing file that may not be written is refused as before, though it is replaced
    // rather than written in place.
    int writable = fs.checkWritable(file.target_);
    if (writable < 0 && writable != -ENOENT) console.runtimeError(errorCodeForErrno(-writable), kAtCreate);
    int mode = writable == 0 ? fs.permissions(file.target_) : -1;
    if (mode < 0) mode = 0644;

    std::string temp = newFileNameFor(file.target_);
    fs.remove(temp);  // ours from an earlier rewrite that failed to clean up
    int handle = fs.createExclusive(temp, static_cast<unsigned>(mode));
    if (handle < 0 && writable == 0 && (handle == -EACCES || handle == -EPERM)) {
        // The folder takes no new file, but the file itself may be written.
        handle = fs.openInPlace(file.target_);
        if (handle < 0) console.runtimeError(errorCodeForErrno(-handle), kAtCreate);
        file.handle_ = handle;
        file.inPlace_ = true;
        return;
    }
    if (handle < 0) console.runtimeError(errorCodeForErrno(-handle), kAtCreate);
    file.handle_ = handle;
    file.tempName_ = temp;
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
    if (file.inPlace_) {
        file.pending_.append(reinterpret_cast<const char*>(bytes), file.recordSize_);
        return;
    }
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
    if (file.inPlace_) {
        // One write over the old content, so that a kill leaves the old file or the new one;
        // only then is an old tail cut off.
        int failure = 0;
        const std::string& bytes = file.pending_;
        std::size_t put = 0;
        while (failure == 0 && put < bytes.size()) {
            long n = fs.write(handle, bytes.data() + put, bytes.size() - put);
            if (n < 0 && -n == EINTR) continue;
            if (n <= 0) failure = n == 0 ? kErrorDiskWrite : writeErrorCode(static_cast<int>(-n));
            if (n > 0) put += static_cast<std::size_t>(n);
        }
        if (failure == 0) {
            if (int r = fs.truncate(handle, bytes.size()); r < 0) failure = writeErrorCode(-r);
        }
        if (failure == 0) {
            if (int r = fs.sync(handle); r < 0) failure = writeErrorCode(-r);
        }
        file.handle_ = -1;
        if (int r = fs.close(handle); r < 0 && failure == 0) failure = writeErrorCode(-r);
        file.abandon();
        if (failure != 0) console.runtimeError(failure, kAtClose);
        return;
    }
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
        if (int r = fs.rename(file.tempName_, file.target_); r < 0) failure = errorCodeForErrno(-r);
    }
    if (failure != 0) {
        file.abandon();
        console.runtimeError(failure, kAtClose);
    }
    file.tempName_.clear();
    fs.syncFolderOf(file.target_);
}

void removeUnfinishedRewrites(FileSystem& fs, const std::string& name) {
    const std::string target = followLinks(fs, name);
    const std::string folder = folderOf(target);
    std::vector<std::string> names;
    if (fs.listFolder(folder.empty() ? "." : folder, names) < 0) return;
    const std::string prefix = "." + baseOf(target) + kNewFileMark;
    for (const std::string& entry : names) {
        // What runs before this kept as its new file.
        if (entry == baseOf(target) + ".new") {
            fs.remove(folder + entry);
            continue;
        }
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = entry.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        long pid = std::strtol(digits.c_str(), nullptr, 10);
        // A writer that still runs keeps its file; this process writes nothing yet.
        bool writerGone = pid == static_cast<long>(::getpid()) || pid <= 0 ||
                          (::kill(static_cast<pid_t>(pid), 0) < 0 && errno == ESRCH);
        if (writerGone) fs.remove(folder + entry);
    }
}

std::string newFileNameFor(const std::string& target) {
    return newFileNameFor(target, static_cast<long>(::getpid()));
}

}  // namespace zarb
