/*
 * Turns a program's arguments into one checked set of options and then carries them out.
 * parseCommandLine stops at the first mistake, so runFromCommandLine starts nothing on a command
 * line that is wrong in part. The run is built as nested layers: a second player's layer
 * outermost, then the recording or the day's challenge, then the program itself. Those layers
 * leave their results in locals of runFromCommandLine, which are read once the frontend has
 * returned. Order matters there: relative names are made absolute and recordings are read before
 * the game's folder is entered or a screen opens.
 */
#include "programs/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string_view>

#include "content/delivered_table.h"
#include "programs/options.h"
#include "programs/player_folder.h"
#include "programs/recorded_session.h"
#include "console/posix/real_file_system.h"
#include "programs/world_client.h"
#include "session/daily_seed.h"
#include "session/recording_file.h"

namespace zarb {
namespace {

// The value of an option: the part after '=' or the next argument.
std::optional<std::string> valueOf(const std::vector<std::string>& args, std::size_t& i,
                                   std::string_view name, std::string& error) {
    // The caller has already matched the argument with isOption, so what follows the name is
    // either nothing or '='. With "--scale=2" the value is "2" and i stays put. With "--scale 2" i
    // moves on to the "2", so the caller's loop does not read it again as an argument.
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    // The next argument is taken whatever it looks like, even when it starts with '-'. Only the
    // end of the list counts as a missing value, while "--scale=" gives an empty one that the
    // caller has to judge.
    if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
    }
    return args[++i];
}

bool isOption(const std::string& arg, std::string_view name) {
    // The '=' right after the name keeps longer words apart: "--scale=2" matches "--scale", but
    // "--scales" does not and ends as an unknown option.
    return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                           arg[name.size()] == '=');
}

// A speed from 1/4 to 64 times, written as a whole or a decimal number.
std::optional<double> playbackSpeed(const std::string& text) {
    // strtod alone would also take signs, blanks, exponents, hexadecimal, "inf" and "nan". Letting
    // through digits and dots alone rules these out before it is called.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer catches text that strtod read in part: "1.2.3" stops after "1.2" and "."
    // converts nothing, so both are refused. Both limits are accepted values.
    if (end != text.c_str() + text.size() || !(value >= 0.25 && value <= 64)) return std::nullopt;
    return value;
}

// Digits alone (no sign, no blanks), at most nine of them, making a number from least to most.
std::optional<int> wholeNumberIn(const std::string& text, int least, int most) {
    // Nine digits make at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow and the range can wait until the end. Leading zeros count as digits: "007" gives 7,
    // but ten digits are refused whatever their value.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < least || value > most) return std::nullopt;
    return value;
}

// The upper bound is the largest number nine digits can write, so in effect only 0 is refused here
// beyond what wholeNumberIn refuses by itself.
std::optional<int> wholeNumberFromOne(const std::string& text) { return wholeNumberIn(text, 1, 999999999); }

// The number an option gives, read by `parse`; a value it refuses is named in `error` with
// what the option needs.
template <class Parse, class Number>
void readNumber(const std::vector<std::string>& args, std::size_t& i, std::string_view name, const Parse& parse,
                const char* needs, Number& into, std::string& error) {
    // When the value is missing, valueOf has already written the error, so this returns without
    // touching it. In both failing cases `into` keeps what it held before.
    const std::optional<std::string> value = valueOf(args, i, name, error);
    if (!value) return;
    if (const auto number = parse(*value))
        into = *number;
    else
        error = std::string(name) + " needs " + needs + ", not '" + *value + "'";
}

// --submit: the file read (and refused here when it is no recording of zarb), then sent.
int submitFile(const std::string& file, const WorldServer& server, const std::string& name, const std::string& day = {}) {
    std::vector<uint8_t> bytes;
    // Besides the parsed recording, the call hands back the raw bytes, and those same bytes go to
    // submitRecording below once the recording is accepted. An empty `day` stands for a recording
    // sent outside the day's challenge.
    const LoadedRecording loaded = loadRecordingOrLink(file, recording::Program::kZarb, &bytes);
    if (!loaded.recording) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), loaded.error.c_str());
        return loaded.exitCode;
    }
    return submitRecording(file, bytes, server, day, stdout, stderr);
}

// The day's challenge: the seedings answered from its seed, under the recording, with a watch
// for a campaign that ended (only that is worth sending).
RunLayer dailyRecordingLayer(uint32_t seed, RunLayer recorded, bool& campaignEnded) {
    // The seed and the recording layer are copied into the closure, but campaignEnded is held by
    // reference. The caller's flag must therefore outlive the layer and every run made through it.
    return [seed, recorded, &campaignEnded](Devices& devices, const RunOn& run) {
        struct Watch final : EventsWrapper {
            Watch(EventSink& inner, bool& ended) : EventsWrapper(inner), ended(ended) {}
            void tell(const GameEvent& e) override {
                // The flag is set and never cleared, so one ended campaign is enough, even if the
                // player starts another and leaves it unfinished. The event is still passed on,
                // since the frontend below needs it too.
                if (e.kind == GameEvent::Kind::kCampaignEnded) ended = true;
                EventsWrapper::tell(e);
            }
            bool& ended;
        } watch(devices.events, campaignEnded);
        // The same devices with only the event sink swapped. Both `watch` and `watched` live on
        // this call's stack, which is enough because the whole run happens inside the return
        // statement below.
        Devices watched{devices.display, devices.keyboard, devices.speaker, devices.clock,
                        devices.random,  devices.files,    watch};
        // The recording gets the devices that dailyLayer hands on, so it stands between the day's
        // seed and the program.
        return dailyLayer(seed)(watched, [&](Devices& d) { return recorded(d, run); });
    };
}

}  // namespace

// Works in two passes: the loop reads the arguments from left to right, and the checks after it
// judge combinations, so the order in which options were typed does not matter to them. For most
// options a repeated one simply overwrites the earlier value.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine options;
    std::string error;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        // This reference stays on the option itself even when reading a value moves i forward. The
        // branches below that look at `arg` again after that rely on it.
        const std::string& arg = args[i];
        if (arg == "--window") {
            options.frontend = Frontend::kWindow;
        } else if (arg == "--terminal") {
            options.frontend = Frontend::kTerminal;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (isOption(arg, "--scale")) {
            readNumber(args, i, "--scale", wholeNumberFromOne, "a whole number from 1 up", options.scale, error);
        } else if (isOption(arg, "--aspect")) {
            if (auto value = valueOf(args, i, "--aspect", error)) {
                if (*value == "1:1")
                    options.fourByThree = false;
                else if (*value == "4:3")
                    options.fourByThree = true;
                else
                    error = "--aspect is 1:1 or 4:3, not '" + *value + "'";
            }
        } else if (isOption(arg, "--folder")) {
            if (auto value = valueOf(args, i, "--folder", error)) {
                if (value->empty())
                    error = "--folder needs a folder";
                else
                    options.folder = *value;
            }
        } else if (isOption(arg, "--record") || isOption(arg, "--replay")) {
            // isOption has matched one of the two names already, so comparing the first eight
            // characters is enough to tell them apart, with or without "=FILE".
            const std::string name = arg.compare(0, 8, "--record") == 0 ? "--record" : "--replay";
            if (auto value = valueOf(args, i, name, error)) {
                if (value->empty())
                    error = name + " needs a file";
                else
                    (name == "--record" ? options.record : options.replay) = *value;
            }
        } else if (arg == "--check") {
            options.check = true;
        } else if (isOption(arg, "--speed")) {
            readNumber(args, i, "--speed", playbackSpeed, "a number from 0.25 to 64", options.speed, error);
        } else if (isOption(arg, "--volume")) {
            readNumber(
                args, i, "--volume", [](const std::string& text) { return wholeNumberIn(text, 0, 100); },
                "a whole number from 0 to 100", options.volume, error);
        } else if (arg == "--mute") {
            options.volume = 0;
        } else if (isOption(arg, "--host")) {
            options.host = true;
            // SERVER is optional: the next argument is it unless it is an option.
            if (arg.size() > 6 && arg[6] == '=') {
                // The seven characters skipped are "--host=". An empty server is refused here,
                // because leaving it out is written as plain "--host".
                options.server = arg.substr(7);
                if (options.server->empty()) error = "--host=SERVER needs a server";
            } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                options.server = args[++i];
            }
        } else if (isOption(arg, "--join") || isOption(arg, "--watch")) {
            const std::string name = arg.compare(0, 6, "--join") == 0 ? "--join" : "--watch";
            // Read as SERVER/CODE when the session is joined (zarb's second player's start).
            if (auto value = valueOf(args, i, name, error)) (name == "--join" ? options.join : options.watch) = *value;
        } else if (isOption(arg, "--opponent")) {
            if (auto value = valueOf(args, i, "--opponent", error)) {
                if (*value == "computer")
                    options.computer = true;
                else
                    error = "--opponent is 'computer', not '" + *value + "'";
            }
        } else if (isOption(arg, "--port")) {
            // The port is optional in the options because 0 is a value a player may give, so it
            // cannot also mean "none given". It is stored even after a refused value, which does
            // no harm: the error makes the whole set of options be dropped.
            int port = 0;
            readNumber(
                args, i, "--port", [](const std::string& text) { return wholeNumberIn(text, 0, 65535); },
                "a port number from 0 to 65535", port, error);
            options.port = port;
        } else if (isOption(arg, "--submit") || isOption(arg, "--world") || isOption(arg, "--daily")) {
            // Without an '=' find gives npos and substr returns the whole argument, so `name` is
            // the bare option in both spellings.
            const std::string name = arg.substr(0, arg.find('='));
            // At most one of the three can be set after this loop. They share worldServer, and the
            // messages further down rely on it when they pick the one name to show. Giving the
            // same one twice is refused as well.
            if (options.submit || options.world || options.daily) {
                error = "--submit, --world and --daily do not go together";
                break;
            }
            if (name == "--submit") {
                if (auto value = valueOf(args, i, name, error)) {
                    if (value->empty())
                        error = "--submit needs a file";
                    else
                        options.submit = *value;
                }
                // Without a usable file the argument after it must not be read as a server, so the
                // loop ends with the error already set.
                if (!error.empty()) break;
            } else {
                (name == "--world" ? options.world : options.daily) = true;
            }
            // The server: "--world=SERVER", or the argument after (after the file for --submit).
            std::optional<std::string> server;
            // For --submit, what follows '=' is the file, so its server can only be the next
            // argument: "--submit=a b" and "--submit a b" both give file "a" and server "b". In
            // the second form valueOf has already moved i to the file.
            if (name != "--submit" && arg.size() > name.size()) server = arg.substr(name.size() + 1);
            else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) server = args[++i];
            if (server) {
                std::string why;
                // Checked while parsing, so a bad address is a usage error and nothing is
                // contacted.
                if (!parseWorldServer(*server, why)) error = name + ": " + why;
                options.worldServer = *server;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is reported as an unexpected argument
            // instead.
            error = "unknown option '" + arg + "'";
        } else {
            error = "unexpected argument '" + arg + "'";
        }
    }
    // From here on each check runs only while there is no error, so the player is told of the
    // first problem and later checks cannot overwrite it.
    if (error.empty() && options.record && options.replay) error = "--record and --replay do not go together";
    if (error.empty() && options.check && !options.replay) error = "--check needs --replay FILE";
    // The speed is compared with its default, so "--speed 1" without --replay passes as if it had
    // not been written.
    if (error.empty() && options.speed != 1 && !options.replay) error = "--speed needs --replay FILE";
    // Counts the different ways asked for, not the arguments: --host given twice is still 1, while
    // --host with --join makes 2 and is refused below.
    const int seconds = (options.host ? 1 : 0) + (options.join ? 1 : 0) + (options.watch ? 1 : 0) + (options.computer ? 1 : 0);
    if (error.empty() && seconds > 1) error = "--host, --join, --watch and --opponent do not go together";
    if (error.empty() && seconds > 0 && options.replay) error = "--replay plays a session alone, without --host, --join, --watch or --opponent";
    // With a server named, the session goes through that one and there is no port of its own to
    // choose.
    if (error.empty() && options.port && (!options.host || options.server))
        error = "--port needs --host without a server (its own server's port)";
    if (error.empty() && (options.submit || options.world || options.daily) && (options.replay || options.record))
        error = std::string(options.submit ? "--submit" : options.world ? "--world" : "--daily") +
                " goes with neither --record nor --replay";
    if (error.empty() && (options.submit || options.world || options.daily) && seconds > 0)
        error = std::string(options.submit ? "--submit" : options.world ? "--world" : "--daily") +
                " goes with none of --host, --join, --watch and --opponent";
    // Exactly one side of the result is filled: no options when there is an error, and an empty
    // error when there are options.
    if (!error.empty()) return {std::nullopt, error};
    return {options, ""};
}

bool wantsSecondPlayer(const CommandLine& options) {
    return options.host || options.join || options.watch || options.computer;
}

Frontend chooseFrontend(const CommandLine& options, bool stdinIsTerminal, bool desktopPresent) {
    if (options.frontend != Frontend::kChoose) return options.frontend;
    if (stdinIsTerminal) return Frontend::kTerminal;
    return desktopPresent ? Frontend::kWindow : Frontend::kTerminal;
}

bool desktopInEnvironment() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty does not count as a desktop.
        if (value && *value) return true;
    }
    return false;
}

std::string usageLine(const std::string& name) { return "usage: " + name + " " + optionSynopsis(name); }

std::string helpText(const std::string& name) {
    return usageLine(name) + "\n\n" + optionLines(name) +
           "\n"
           "Without --window or --terminal it plays on the terminal when started on one, and\n"
           "otherwise in a window when there is a desktop (DISPLAY or WAYLAND_DISPLAY).\n"
           "In the window Alt+Enter or F11 switches to full screen and back.\n"
           "In the window Shift+F12 turns the sound off and on again.\n"
           "\n" +
           exitCodeLines(name);
}

const char* programVersion() { return recordedGameVersion(); }

int runFromCommandLine(int argc, char** argv, const ProgramStart& program) {
    // With argc at 0 there is no program name to skip, and both ends of the range are argv, which
    // gives an empty list.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s; %s\n", program.name.c_str(), parsed.error.c_str(),
                     usageLine(program.name).c_str());
        return kUsageExitCode;
    }
    const CommandLine& options = *parsed.options;
    // The whole command line has been parsed by now, so --help next to a mistake still ends as a
    // usage error. With --help and --version together the help is printed.
    if (options.help) {
        std::fputs(helpText(program.name).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program.name.c_str(), programVersion());
        return 0;
    }
    if ((options.submit || options.world || options.daily) && program.kind != recording::Program::kZarb) {
        std::fprintf(stderr, "%s: the world's table is zarb's; %s\n", program.name.c_str(), usageLine(program.name).c_str());
        return kUsageExitCode;
    }
    std::string why;
    // An address from the command line has already passed this parser in parseCommandLine; the
    // default is used when none was given.
    const std::optional<WorldServer> server = parseWorldServer(options.worldServer.value_or(kDefaultWorldServer), why);
    if (options.submit) return submitFile(*options.submit, *server, program.name);
    if (options.world) return printWorldBoard(*server, stdout, stderr, localeIsUtf8());
    std::optional<DailyChallenge> daily;
    if (options.daily) {
        // Fetched before any layer is built, since the seed goes into the layer and the day into
        // the file's name and the later sending. The other half of the variant is an exit code,
        // and then no game starts.
        std::variant<DailyChallenge, int> got = fetchDailyChallenge(*server, stderr);
        if (const int* code = std::get_if<int>(&got)) return *code;
        daily = std::get<DailyChallenge>(got);
    }

    // A checked playback needs no folder: its files come from the recording.
    if (options.replay && options.check && program.program)
        return checkRecording(*options.replay, program.kind, program.program, &deliveredTable(), stdout, stderr);

    // A recording is read, and refused, before any screen opens; a playback needs no folder.
    std::string message;  // said once the terminal is given back or the window closed
    // An empty layer means a plain run. It is filled below by at most one of playback, recording
    // or the day's challenge, and may then be wrapped once more by the second player's layer.
    RunLayer layer;
    std::string dailyFile;
    bool campaignEnded = false;
    LoadedRecording loaded;
    if (options.replay) {
        loaded = loadRecordingOrLink(*options.replay, program.kind);
        if (!loaded.recording) {
            std::fprintf(stderr, "%s: %s\n", program.name.c_str(), loaded.error.c_str());
            return loaded.exitCode;
        }
        // The verdict comes while the screen is still in use, so the callback only stores its
        // text. It holds `message` by reference, and the text is printed after the frontend
        // returns.
        layer = playbackLayer({program.kind, &deliveredTable()}, loaded, options.speed,
                              [&message, &program](const Verdict& verdict) {
                                  message = verdictMessage(program.kind, verdict);
                              });
    } else {
        // Asked before the game's folder is entered, so a program that plays alone refuses without
        // touching any files.
        if (wantsSecondPlayer(options) && !program.secondPlayer) {
            std::fprintf(stderr, "%s: plays alone: --host, --join, --watch and --opponent are zarb's; %s\n",
                         program.name.c_str(), usageLine(program.name).c_str());
            return kUsageExitCode;
        }
        // A guest and a spectator play on the host's files in memory: their recording is written
        // to the disk all the same, and they need no folder of their own.
        const bool ownFiles = !options.join && !options.watch;
        FileSystem* saveTo = ownFiles ? nullptr : &realFileSystem();
        if (options.record) {
            // Named from where the command was typed, not from the game's folder.
            std::error_code error;
            // This has to happen before enterGameFolder below: "--record a" typed in /tmp must
            // become /tmp/a, and not a file in the game's folder. If the path cannot be made
            // absolute, the name is used as typed.
            const std::filesystem::path path = std::filesystem::absolute(*options.record, error);
            layer = recordingLayer({program.kind, &deliveredTable()}, error ? *options.record : path.string(),
                                   message, saveTo);
        } else if (daily) {
            // The day's campaign is kept in the game's folder and sent when a campaign ended.
            dailyFile = "daily-" + daily->day + ".zarbreplay";
            // The file's name is left relative on purpose, so that it lands in the game's folder,
            // which is entered a few lines further down.
            layer = dailyRecordingLayer(daily->seed, recordingLayer({program.kind, &deliveredTable()}, dailyFile, message, saveTo),
                                        campaignEnded);
        } else if (const char* last = std::getenv("ZARB_LAST_GAME"); last && *last && !options.help) {
            // The installed game keeps the last session where its launcher says.
            layer = recordingLayer({program.kind, &deliveredTable()}, last, message, saveTo);
        }
        if (ownFiles)
            if (int code = enterGameFolder(options.folder, program.name.c_str()); code != 0) return code;
    }
    // A copy, because the window's title is filled in below while the parsed options stay
    // constant.
    CommandLine chosen = options;
    const bool inWindow =
        chooseFrontend(options, isatty(STDIN_FILENO) == 1, desktopInEnvironment()) == Frontend::kWindow;
    // Declared at this level so that what it keeps alive for the layer lasts through the run and
    // until its closing message has been asked for.
    SecondPlayerRun second;
    if (wantsSecondPlayer(options)) {
        // Called with the game's folder already entered and the frontend chosen, but before any
        // screen opens, so its own error lines can still be read on the terminal.
        std::variant<SecondPlayerRun, int> started = program.secondPlayer(options, inWindow);
        if (const int* code = std::get_if<int>(&started)) return *code;
        second = std::move(std::get<SecondPlayerRun>(started));
        chosen.windowTitle = second.windowTitle;
        // The second player's layer stands nearest the frontend, so that a recording made above
        // it keeps what the program was given.
        const RunLayer outer = second.layer, recorded = layer;
        // The two layers are captured as copies because `layer` is being replaced: a reference to
        // it would make the new layer call itself without end. `recorded` may be empty, and then
        // the program runs directly on the second player's devices.
        layer = [outer, recorded](Devices& devices, const RunOn& run) {
            return outer(devices, [&](Devices& inner) { return recorded ? recorded(inner, run) : run(inner); });
        };
    }
    const int code = inWindow ? program.inWindow(chosen, layer) : program.onTerminal(chosen, layer);
    // Printed only now because the frontend has given the terminal back; earlier the line would
    // have been lost in the game's screen.
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
    if (second.message)
        if (const std::string said = second.message(); !said.empty())
            std::fprintf(stderr, "%s: %s\n", program.name.c_str(), said.c_str());
    if (daily) {
        // The campaign is sent only when one ended and the layers left no message. A message,
        // printed just above, keeps the file from being sent, and the game's own exit code stands.
        if (!campaignEnded || !message.empty()) return code;
        std::error_code error;
        // The game's folder is the current one now, so this gives the full path of the file the
        // recording layer was told to write.
        const std::string where = std::filesystem::absolute(dailyFile, error).string();
        std::printf("zarb: sending the day's campaign (%s) to %s\n", where.c_str(), server->text().c_str());
        // stdout may be buffered, so without the flush this line could appear after what the
        // sending prints on stderr.
        std::fflush(stdout);
        const int sent = submitFile(dailyFile, *server, program.name, daily->day);
        // A failed sending decides the exit code; after a successful one the game's own code is
        // returned, whatever it was.
        return sent != kNormalExitCode ? sent : code;
    }
    return code;
}

}  // namespace zarb
