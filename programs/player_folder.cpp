#include "programs/player_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/exit_codes.h"
#include "console/file_system.h"
#include "console/record_file.h"
#include "content/game_files.h"
#include "content/missing_files.h"

namespace zarb {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

void complain(const char* programName, const std::string& folder, int err) {
    std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", programName, folder.c_str(),
                 std::strerror(err));
}

// mkdir -p, each new folder private to the player. Returns 0 or an errno.
int makeFolders(FileSystem& files, const std::string& folder) {
    for (std::string::size_type at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        std::string prefix = folder.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (int r = files.makeFolder(prefix, 0700); r < 0 && r != -EEXIST) return -r;
    }
    return 0;
}

// The folder must take new files (every rewrite of a record file makes one beside the old):
// one the player may not write is refused here, with the system's reason, before the game
// starts. Returns 0 or an errno.
int checkTakesNewFiles(FileSystem& files, const std::string& folder) {
    const std::string probe = newFileNameFor(folder + "/" + kSettingsFileName);
    files.remove(probe);  // one of this process id, left by a killed run
    const int handle = files.createExclusive(probe, 0600);
    if (handle < 0) return -handle;
    files.close(handle);
    files.remove(probe);
    return 0;
}

// Reads a whole file of the installation. Returns 0 or -errno.
int readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return -err;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return 0;
}

}  // namespace

int enterGameFolder(const std::optional<std::string>& folder, const char* programName) {
    if (!folder) return 0;
    if (chdir(folder->c_str()) != 0) {
        complain(programName, *folder, errno);
        return kCannotStartExitCode;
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

int preparePlayersFolder(FileSystem& files, const std::string& folder, const std::string& deliveredTable,
                         const char* programName) {
    if (int err = makeFolders(files, folder); err != 0) {
        complain(programName, folder, err);
        return kCannotStartExitCode;
    }
    if (int err = checkTakesNewFiles(files, folder); err != 0) {
        complain(programName, folder, err);
        return kCannotStartExitCode;
    }
    const ProvideResult result = provideMissingFiles(
        files, [&](std::vector<uint8_t>& bytes) { return readWhole(deliveredTable, bytes); }, folder);
    if (result.deliveredTableUnreadable) {
        std::fprintf(stderr, "%s: cannot read the delivered high-score table %s: %s\n", programName,
                     deliveredTable.c_str(), std::strerror(result.error));
        return kCannotStartExitCode;
    }
    if (result.error != 0) {
        complain(programName, folder, result.error);
        return kCannotStartExitCode;
    }
    return 0;
}

}  // namespace zarb
