/*
 * Passes each file operation to its POSIX call and turns a failure into a negative errno value, so
 * callers test one return value and need not read errno. The object has no data of its own, and
 * one shared instance serves the whole program.
 */
#include "console/file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zarb {

namespace {

int result(int r) { return r < 0 ? -errno : r; }

class PosixFileSystem final : public FileSystem {
public:
    int openReadWrite(const std::string& path) override {
        return result(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    }
    int checkWritable(const std::string& path) override {
        // Without O_CREAT or O_TRUNC the check neither makes nor empties a file. O_NONBLOCK makes
        // a FIFO with no reader fail instead of waiting.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -errno;
        ::close(fd);
        return 0;
    }
    int createExclusive(const std::string& path, unsigned mode) override {
        // O_EXCL gives -EEXIST when the name is taken. The process's umask can still remove bits
        // from mode.
        return result(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    }
    int permissions(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) < 0) return -errno;
        return static_cast<int>(st.st_mode & 07777);
    }
    long read(int handle, void* data, std::size_t n) override {
        ssize_t r = ::read(handle, data, n);
        return r < 0 ? -errno : static_cast<long>(r);
    }
    long write(int handle, const void* data, std::size_t n) override {
        ssize_t r = ::write(handle, data, n);
        return r < 0 ? -errno : static_cast<long>(r);
    }
    int sync(int handle) override { return result(::fsync(handle)); }
    int close(int handle) override { return result(::close(handle)); }
    int rename(const std::string& from, const std::string& to) override {
        return result(::rename(from.c_str(), to.c_str()));
    }
    int remove(const std::string& path) override { return result(::unlink(path.c_str())); }
    int syncFolderOf(const std::string& path) override {
        std::string::size_type slash = path.rfind('/');
        // The slash is kept so that "/a" gives "/" rather than an empty name; "a" alone gives ".".
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -errno;
        // The error is captured before close, which could overwrite errno.
        int r = result(::fsync(fd));
        ::close(fd);
        return r;
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem files;
    return files;
}

}  // namespace zarb
