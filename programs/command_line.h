// The command line both programs share: which frontend to start (a terminal or a window), the
// window's scale and shape, the folder the files live in, recording and playing back a
// session, the sound's volume, --help and --version.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "session/recording.h"
#include "console/run_layer.h"
#include "console/exit_codes.h"

namespace zarb {

class Console;

enum class Frontend { kChoose, kTerminal, kWindow };

struct CommandLine {
    Frontend frontend = Frontend::kChoose;  // --window, --terminal
    int scale = 0;                           // --scale N; 0: the largest the desktop has room for
    bool fourByThree = false;                // --aspect 4:3 (1:1 is the default)
    std::optional<std::string> folder;       // --folder DIR
    std::optional<std::string> record;       // --record FILE: the session written to FILE
    std::optional<std::string> replay;       // --replay FILE: a recorded session played back
    bool check = false;                      // --check: the playback only checked, headless
    double speed = 1;                        // --speed N: the playback's speed, 1/4 to 64
    int volume = 100;                        // --volume N, 0..100; --mute is 0; the later counts
    std::optional<std::string> submit;       // --submit FILE [SERVER]: the recording sent
    bool world = false;                      // --world [SERVER]: the board printed
    bool daily = false;                      // --daily [SERVER]: the day's challenge played
    std::optional<std::string> worldServer;  // the SERVER of those three
    bool help = false;
    bool version = false;
    // A second player who is not at this keyboard (zarb's alone).
    bool host = false;                       // --host [SERVER]: a session for two
    std::optional<std::string> server;       // ... through SERVER (HOST[:PORT]); none: its own
    std::optional<std::string> join;         // --join SERVER/CODE
    std::optional<std::string> watch;        // --watch SERVER/CODE
    bool computer = false;                   // --opponent computer
    std::optional<int> port;                 // --port N: the port of --host's own server
    // Not an option: what the window's title says besides the program's name (a session's
    // code and how to join it).
    std::string windowTitle;
};

// What a second player who is not at this keyboard brings to a run: the layer it plays
// through (nearest the frontend, under the recording's), the window's title, and the line to
// say once the screen is given back.
struct SecondPlayerRun {
    RunLayer layer;
    std::string windowTitle;
    std::function<std::string()> message;
    std::shared_ptr<void> keep;  // what the layer needs while the run lasts
};
// Sets the second player up for `options` (which ask for one) on the chosen frontend: the
// run, or the exit code when it cannot start (its line said on stderr).
using SecondPlayerStart = std::function<std::variant<SecondPlayerRun, int>(const CommandLine& options, bool inWindow)>;
// Whether the command line asks for a second player who is not at this keyboard.
bool wantsSecondPlayer(const CommandLine& options);

// The options, or the reason they are wrong ("unknown option '--x'", "--scale needs a whole
// number from 1 up, not 'abc'"). Options may be written "--scale 2" or "--scale=2".
struct ParsedCommandLine {
    std::optional<CommandLine> options;
    std::string error;
};
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Without --window or --terminal: the terminal when standard input is one; otherwise the
// window when there is a desktop to open it on; otherwise the terminal, which says why not.
Frontend chooseFrontend(const CommandLine& options, bool stdinIsTerminal, bool desktopPresent);

// True when DISPLAY or WAYLAND_DISPLAY names a desktop.
bool desktopInEnvironment();

// The one-line synopsis, and the full --help text.
std::string usageLine(const std::string& programName);
std::string helpText(const std::string& programName);

// The version both programs print, the build's project version.
const char* programVersion();

// What a main hands over: its name and how to start each frontend.
struct ProgramStart {
    std::string name;  // "zarb" or "zarbset"
    // Each is given the layer that records or plays back the session (empty for a plain run).
    std::function<int(const CommandLine&, const RunLayer&)> onTerminal;
    std::function<int(const CommandLine&, const RunLayer&)> inWindow;
    // The program itself, for a playback checked without a screen.
    std::function<void(Console&)> program{};
    recording::Program kind = recording::Program::kZarb;
    // zarb's: the computer or another machine as player two; none for zarbset.
    SecondPlayerStart secondPlayer{};
};

// Runs a program as its command line asks: --help and --version print and give 0; a bad
// command line prints one usage line on stderr and gives kUsageExitCode, starting nothing;
// otherwise the game's folder is entered and the chosen frontend runs. Returns the exit code.
int runFromCommandLine(int argc, char** argv, const ProgramStart& program);

}  // namespace zarb
