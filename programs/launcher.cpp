// The command a player types once the game is installed. The programs themselves keep their
// files in the folder they are started in; this small front chooses that folder for them: the
// player's own folder (made and filled on first use), or the one named with --folder. Then it
// starts the real program, which lives in the game's private library folder, with the other
// options as they were given.
//
// ZARB_PROGRAM names the program; ZARB_REAL_PROGRAM and ZARB_DELIVERED_TABLE are paths
// relative to this command's own folder, so an installation works wherever its tree is put.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/exit_codes.h"
#include "console/posix/real_file_system.h"
#include "programs/player_folder.h"

namespace {

constexpr const char* kProgram = ZARB_PROGRAM;
constexpr int kUsageError = 64;
constexpr const char* kLastGame = "last-game.zarbreplay";

std::filesystem::path ownFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error && argv0 != nullptr && std::strchr(argv0, '/') != nullptr)
        self = std::filesystem::weakly_canonical(argv0, error);
    if (error) return {};
    return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path here = ownFolder(argc > 0 ? argv[0] : nullptr);
    if (here.empty()) {
        std::fprintf(stderr, "%s: cannot find the folder it is installed in\n", kProgram);
        return zarb::kCannotStartExitCode;
    }
    const std::string realProgram = (here / ZARB_REAL_PROGRAM).lexically_normal().string();
    const std::string deliveredTable = (here / ZARB_DELIVERED_TABLE).lexically_normal().string();

    // Only --folder is ours; every other option goes on to the program, which judges it.
    std::vector<std::string> passed{realProgram};
    std::optional<std::string> folder;
    bool onlyAsking = false;  // --help, --version and a playback need no folder
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // "--folder DIR" and "--folder=DIR" alike: a folder left to the program would be
        // taken from the player's folder, which would be made for nothing.
        if (arg == "--folder" || arg.starts_with("--folder=")) {
            std::string value;
            if (arg != "--folder")
                value = arg.substr(std::string_view("--folder=").size());
            else if (i + 1 < argc)
                value = argv[++i];
            if (value.empty()) {
                std::fprintf(stderr, "%s: --folder needs a folder (try %s --help)\n", kProgram, kProgram);
                return kUsageError;
            }
            folder = value;
            continue;
        }
        if (arg == "--help" || arg == "--version") onlyAsking = true;
        // A recording's file is named from where the command was typed, not from the folder
        // the program is started in; a playback takes its files from the recording and needs
        // no folder of the player's.
        const bool record = arg == "--record" || arg.starts_with("--record=");
        const bool replay = arg == "--replay" || arg.starts_with("--replay=");
        if (record || replay) {
            if (replay) onlyAsking = true;
            std::string file;
            if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                file = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                file = argv[++i];
            } else {
                passed.emplace_back(arg);  // the program says what is missing
                continue;
            }
            std::error_code error;
            if (!file.empty() && file.find("#replay=") == std::string::npos) {
                const std::filesystem::path absolute = std::filesystem::absolute(file, error);
                if (!error) file = absolute.string();
            }
            passed.emplace_back(record ? "--record" : "--replay");
            passed.push_back(file);
            continue;
        }
        passed.emplace_back(arg);
        if ((arg == "--scale" || arg == "--aspect" || arg == "--speed") && i + 1 < argc) passed.emplace_back(argv[++i]);
    }

    if (!onlyAsking) {
        const bool folderNamed = folder.has_value();
        if (!folder) {
            zarb::PlayersFolder players = zarb::playersFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
            if (players.folder.empty()) {
                std::fprintf(stderr, "%s: no folder for the player's files: %s (set it, or name one with --folder)\n",
                             kProgram, players.problem.c_str());
                return zarb::kCannotStartExitCode;
            }
            if (int code = zarb::preparePlayersFolder(zarb::realFileSystem(), players.folder, deliveredTable,
                                                      kProgram);
                code != 0)
                return code;
            folder = players.folder;
        }
        if (int code = zarb::enterGameFolder(folder, kProgram); code != 0) return code;
        // The game keeps the player's last session in the player's folder (a folder named with
        // --folder gets nothing added), written over each time; the program takes the name from
        // its environment, so its command line stays the player's.
        if (std::string_view(kProgram) == "zarb" && !folderNamed) {
            std::error_code error;
            const std::filesystem::path last = std::filesystem::current_path(error) / kLastGame;
            if (!error) ::setenv("ZARB_LAST_GAME", last.c_str(), 1);
        }
    }

    std::vector<char*> args;
    for (std::string& arg : passed) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execv(realProgram.c_str(), args.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, realProgram.c_str(), std::strerror(errno));
    return zarb::kCannotStartExitCode;
}
