/*
 * Changes the process's working directory with chdir, so relative file names used afterwards are
 * looked up in the chosen folder.
 */
#include "console/player_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarb {

int enterGameFolder(const std::optional<std::string>& folder, const char* programName) {
    if (!folder) return 0;
    if (chdir(folder->c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", programName, folder->c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace zarb
