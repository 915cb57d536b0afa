// The command a player types once the game is installed. The programs themselves keep their
// files in the folder they are started in; this small front chooses that folder for them: the
// player's own folder (made and filled on first use), or the one named with --folder. Then it
// starts the real program, which lives in the game's private library folder, with the other
// options as they were given.
//
// ZARB_PROGRAM names the program; ZARB_REAL_PROGRAM and ZARB_DELIVERED_TABLE are paths
// relative to this command's own folder, so an installation works wherever its tree is put.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/exit_codes.h"
#include "console/posix/real_file_system.h"
#include "programs/player_folder.h"
#include "programs/world_client.h"

namespace {

constexpr const char* kProgram = ZARB_PROGRAM;
constexpr int kUsageError = 64;
constexpr const char* kLastGame = "last-game.zarbreplay";
// The player's settings for the world's table, in the player's folder.
constexpr const char* kWorldSettings = "world-table.conf";

// What world-table.conf says: "offer = yes" to be asked after each game whether to send it,
// "server = ADDRESS" for where. Lines it does not know, and '#' comments, are passed over.
struct WorldSettings {
    bool offer = false;
    std::string server = zarb::kDefaultWorldServer;
};

WorldSettings readWorldSettings() {
    WorldSettings s;
    std::ifstream in(kWorldSettings);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const auto trim = [](std::string t) {
            const std::size_t a = t.find_first_not_of(" \t\r"), b = t.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "offer") s.offer = value == "yes";
        if (key == "server" && !value.empty()) s.server = value;
    }
    return s;
}

// The program the launcher waits for, which a signal to stop the launcher is passed on to.
volatile sig_atomic_t waitedFor = 0;
void passOn(int signal) {
    if (waitedFor > 0) ::kill(static_cast<pid_t>(waitedFor), signal);
}

// Runs the program and waits for it, as a shell would: Ctrl+C and Ctrl+\ are the game's, a
// signal to stop (SIGTERM, SIGHUP) goes on to it. Its exit code, as the shell would give it.
int runAndWait(const std::string& program, std::vector<std::string>& passed) {
    std::vector<char*> args;
    for (std::string& arg : passed) args.push_back(arg.data());
    args.push_back(nullptr);
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    // Set before the fork, so that no signal to stop falls between; the program starts with
    // them as they were (a handler does not survive exec).
    struct sigaction forward {}, oldTerm {}, oldHup {};
    forward.sa_handler = passOn;
    sigaction(SIGTERM, &forward, &oldTerm);
    sigaction(SIGHUP, &forward, &oldHup);
    const pid_t child = ::fork();
    if (child == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        ::execv(program.c_str(), args.data());
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, program.c_str(), std::strerror(errno));
        std::_Exit(zarb::kCannotStartExitCode);
    }
    if (child < 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, program.c_str(), std::strerror(errno));
        return zarb::kCannotStartExitCode;
    }
    waitedFor = child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    waitedFor = 0;
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (WIFSIGNALED(status)) return zarb::signalExitCode(WTERMSIG(status));
    return WEXITSTATUS(status);
}

// After a game the player is asked on the terminal whether to send it: yes only for "y" or
// "yes" (in either case); anything else, or the end of the input, is no.
bool playerSaysSend(const std::string& server) {
    std::printf("Send this game to the world's table at %s? [y/N] ", server.c_str());
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::printf("\n");
        return false;
    }
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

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
    bool notAGameToOffer = false;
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
        // The world's table's commands need no folder, and are no game to offer.
        if (arg == "--submit" || arg.starts_with("--submit=") || arg == "--world" || arg.starts_with("--world="))
            onlyAsking = true;
        if (arg == "--daily" || arg.starts_with("--daily=") || arg == "--submit" || arg.starts_with("--submit="))
            notAGameToOffer = true;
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
        // A recording to send is named from where the command was typed.
        if (arg == "--submit" && i + 1 < argc) {
            std::error_code error;
            const std::string file = argv[++i];
            const std::filesystem::path absolute = std::filesystem::absolute(file, error);
            passed.push_back(error || file.find("#replay=") != std::string::npos ? file : absolute.string());
        }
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
            // Asked for in the player's settings: after the game, on the terminal, whether to
            // send it. The game's own screens are the same either way.
            const WorldSettings world = readWorldSettings();
            const bool recordedHere = std::find(passed.begin(), passed.end(), "--record") != passed.end();
            if (!error && world.offer && !notAGameToOffer && !recordedHere && isatty(STDIN_FILENO) == 1 &&
                isatty(STDOUT_FILENO) == 1) {
                const std::time_t started = std::time(nullptr);
                const int code = runAndWait(realProgram, passed);
                struct stat st {};
                if (::stat(last.c_str(), &st) != 0 || st.st_mtime < started - 1 || !playerSaysSend(world.server))
                    return code;
                std::vector<std::string> send{realProgram, "--submit", last.string(), world.server};
                return runAndWait(realProgram, send);
            }
        }
    }

    std::vector<char*> args;
    for (std::string& arg : passed) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execv(realProgram.c_str(), args.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, realProgram.c_str(), std::strerror(errno));
    return zarb::kCannotStartExitCode;
}
