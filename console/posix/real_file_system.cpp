/*
 * Carries out the FileSystem calls with Linux system calls, using the file descriptor itself as
 * the handle and giving failures back as negative errno values. Existing files are opened through
 * openRegular, which turns away everything but regular files. The object has no fields, so what is
 * open or locked is known to the kernel alone, and a descriptor from an open or from lock must be
 * given back with close or unlock.
 */
#include "console/posix/real_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

namespace zarb {

namespace {

// Must wrap the system call directly, as another call in between could change errno.
int result(int r) { return r < 0 ? -errno : r; }

// Why a file of this kind is no record file, or 0 for a regular one.
int refusal(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? -EISDIR : -EACCES;
}

// Opens only a regular file. The name is looked at first, so that a device is never opened;
// the open itself cannot wait (a FIFO, or whatever replaced the file meanwhile), and what was
// opened is looked at again before anything reads it.
int openRegular(const std::string& path, int access) {
    struct stat st {};
    // A failed stat is passed over: the open below then fails by itself and gives the reason.
    if (::stat(path.c_str(), &st) == 0) {
        if (int r = refusal(st); r < 0) return r;
    }
    int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int r = ::fstat(fd, &st) < 0 ? -errno : refusal(st);
    // Non-blocking mode was wanted for the open alone; reads and writes through the descriptor go
    // without it.
    if (r == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) r = -errno;
    if (r < 0) {
        ::close(fd);
        return r;
    }
    return fd;
}

class PosixFileSystem final : public FileSystem {
public:
    int openReadWrite(const std::string& path) override { return openRegular(path, O_RDWR); }
    int openInPlace(const std::string& path) override { return openRegular(path, O_WRONLY); }
    int checkWritable(const std::string& path) override {
        int fd = openRegular(path, O_WRONLY);
        if (fd < 0) return fd;
        ::close(fd);
        return 0;
    }
    int createExclusive(const std::string& path, unsigned mode) override {
        // O_EXCL makes the test and the creation one step, so of two programs only one gets the
        // file. The process's umask may still take bits away from the mode.
        return result(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode & 07777));
    }
    int permissions(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) < 0) return -errno;
        return static_cast<int>(st.st_mode & 07777);
    }
    int readLink(const std::string& path, std::string& target) override {
        char buffer[4096];
        ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0) return -errno;
        // readlink cuts a long target short without an error, so a full buffer may hold only part
        // of it. It also writes no final zero, hence the length given to assign.
        if (n == static_cast<ssize_t>(sizeof buffer)) return -ENAMETOOLONG;
        target.assign(buffer, static_cast<std::size_t>(n));
        return 0;
    }
    int listFolder(const std::string& folder, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return -errno;
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // The names come in whatever order the folder holds them; a caller that needs them
            // sorted must do it.
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        return 0;
    }
    long read(int handle, void* data, std::size_t n) override {
        // May give fewer bytes than asked for, or -EINTR after a signal; repeating the call is
        // left to the caller. The same holds for write.
        ssize_t r = ::read(handle, data, n);
        return r < 0 ? -errno : static_cast<long>(r);
    }
    long write(int handle, const void* data, std::size_t n) override {
        ssize_t r = ::write(handle, data, n);
        return r < 0 ? -errno : static_cast<long>(r);
    }
    int truncate(int handle, std::size_t length) override {
        return result(::ftruncate(handle, static_cast<off_t>(length)));
    }
    int sync(int handle) override { return result(::fsync(handle)); }
    int close(int handle) override { return result(::close(handle)); }
    int rename(const std::string& from, const std::string& to) override {
        return result(::rename(from.c_str(), to.c_str()));
    }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        // These two mean that the kernel or the file system lacks this kind of rename. Other
        // errors, such as -EEXIST for a taken name, are final. The link below also fails on a
        // taken name, so nothing is replaced on that way either.
        if (errno != EINVAL && errno != ENOSYS) return -errno;
        // A file system that cannot move without replacing: a second name, then the first goes.
        if (::link(from.c_str(), to.c_str()) != 0) return -errno;
        ::unlink(from.c_str());
        return 0;
    }
    int remove(const std::string& path) override { return result(::unlink(path.c_str())); }
    int syncFolderOf(const std::string& path) override {
        std::string::size_type slash = path.rfind('/');
        // "saves/a.rec" gives "saves/", and "/a" gives "/" because the slash is kept.
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -errno;
        // Syncing a file does not cover its entry in the folder; this makes a creation, rename or
        // removal there last through a power cut.
        int r = result(::fsync(fd));
        ::close(fd);
        return r;
    }
    int makeFolder(const std::string& path, unsigned mode) override {
        if (::mkdir(path.c_str(), mode & 07777) == 0) return 0;
        // mkdir says EEXIST for anything with that name, so stat tells a folder already there from
        // a file in the way.
        if (errno != EEXIST) return -errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -errno;
        return S_ISDIR(st.st_mode) ? -EEXIST : -ENOTDIR;
    }
    // The lock sits on the folder's own descriptor, so no lock file is left behind, and the kernel
    // drops it if the program dies. The descriptor returned is the handle for unlock.
    int lock(const std::string& path, int waitMs) override {
        std::string::size_type slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -errno;
        // Tried again and again rather than waited for in one call: the wait stays bounded.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
            // Kept at once, since the calls that follow may change errno.
            const int err = errno;
            if (err == EINTR) continue;
            // The time is looked at only after a failed try, so a wait of 0 ms still makes one
            // attempt.
            if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) {
                ::close(fd);
                return err == EWOULDBLOCK ? -ETIMEDOUT : -err;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Closing the descriptor is what releases the flock.
    int unlock(int handle) override { return result(::close(handle)); }
};

}  // namespace

FileSystem& realFileSystem() {
    // Made on the first call and shared by all callers after that.
    static PosixFileSystem files;
    return files;
}

}  // namespace zarb
