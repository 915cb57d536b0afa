#include "programs/player_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zarb {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

void complain(const char* programName, const std::string& folder, int err) {
    std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", programName, folder.c_str(),
                 std::strerror(err));
}

// mkdir -p, each new folder private to the player. Returns 0 or an errno.
int makeFolders(const std::string& folder) {
    for (std::string::size_type at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        std::string prefix = folder.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

// Reads a whole file. Returns 0 or an errno.
int readWhole(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

// Puts `bytes` at `path` unless something is there already. The file is written whole
// under a name of this process first and then linked into place, which fails rather than
// replaces when another program added the file meanwhile. Returns 0 or an errno.
int addMissingFile(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return 0;
    if (errno != ENOENT) return errno;

    std::string temp = path + "." + std::to_string(::getpid()) + ".add";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int err = 0;
    for (std::size_t put = 0; put < bytes.size() && err == 0;) {
        ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : ENOSPC;
        else put += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) err = errno;
    ::unlink(temp.c_str());
    return err;
}

}  // namespace

int enterGameFolder(const std::optional<std::string>& folder, const char* programName) {
    if (!folder) return 0;
    if (chdir(folder->c_str()) != 0) {
        complain(programName, *folder, errno);
        return 1;
    }
    return 0;
}

PlayersFolder playersFolder(const char* xdgDataHome, const char* home) {
    if (isAbsolute(xdgDataHome)) return {std::string(xdgDataHome) + "/zarb", {}};
    if (home == nullptr || home[0] == '\0') return {{}, "HOME is not set"};
    if (!isAbsolute(home)) return {{}, "HOME is not an absolute path"};
    std::string base = home;
    if (base.back() != '/') base += '/';
    return {base + ".local/share/zarb", {}};
}

int preparePlayersFolder(const std::string& folder, const std::string& deliveredTable,
                         const char* programName) {
    if (int err = makeFolders(folder); err != 0) {
        complain(programName, folder, err);
        return 1;
    }

    const std::string table = folder + "/zarbdata.dat";
    struct stat st {};
    if (::lstat(table.c_str(), &st) != 0) {
        std::string bytes;
        if (int err = readWhole(deliveredTable, bytes); err != 0) {
            std::fprintf(stderr, "%s: cannot read the delivered high-score table %s: %s\n", programName,
                         deliveredTable.c_str(), std::strerror(err));
            return 1;
        }
        if (int err = addMissingFile(table, bytes); err != 0) {
            complain(programName, folder, err);
            return 1;
        }
    }
    if (int err = addMissingFile(folder + "/zarbset.dat",
                                 std::string_view(kDesignedPaceSettings, sizeof kDesignedPaceSettings));
        err != 0) {
        complain(programName, folder, err);
        return 1;
    }
    return 0;
}

}  // namespace zarb
