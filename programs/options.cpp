/*
 * Turns constant tables of options and exit codes into the help text for one program. A program's
 * name becomes a bit mask through programSetOf, and a table entry is printed when its own mask
 * shares a bit with it. The entries that pass go through listEntry, which lays them out in two
 * columns, while the synopsis is joined from separate strings. Nothing here changes at run time,
 * so the functions can be called in any order.
 */
#include "programs/options.h"

#include <algorithm>
#include <array>

namespace zarb {
namespace {

// Both programs share one command line: zarbset records and plays back as the game does.
constexpr std::array kOptions = {
    OptionEntry{"--window", "", "play in a window of its own"},
    OptionEntry{"--terminal", "", "play on the terminal it was started on"},
    OptionEntry{"--scale", "N",
                "the window's picture N times 640 x 400 pixels (default: the largest that fits the desktop)"},
    OptionEntry{"--aspect", "1:1|4:3", "square pixels (default), or the picture at 4:3 as a PC monitor showed it"},
    OptionEntry{"--folder", "DIR",
                "keep the game's files in DIR instead of the player's folder (the installed command) or the "
                "current folder (the program started directly)"},
    OptionEntry{"--volume", "N",
                "the sound's volume from 0 (silent) to 100 (the default), as the ear hears it: 50 sounds half as "
                "loud as 100"},
    OptionEntry{"--mute", "", "no sound, as --volume 0 (of the two, the later counts)"},
    OptionEntry{"--record", "FILE", "write the whole session to FILE as it is played"},
    OptionEntry{"--replay", "FILE",
                "play a recorded session back; Space pauses, + and - double and halve the speed, Esc ends it"},
    OptionEntry{"--check", "",
                "with --replay: play it as fast as possible, with no screen, and say whether every frame came "
                "out as recorded"},
    OptionEntry{"--speed", "N", "with --replay: start at N times the recorded pace (0.25-64)"},
    // A second player who is not at this keyboard: zarb's alone, zarbset has one player.
    OptionEntry{"--opponent", "computer", "play the two-player match against the computer", kZarbOnly},
    OptionEntry{"--host", "[SERVER]",
                "start a session for two on two machines and say how the other player joins it; through SERVER "
                "(HOST:PORT, a zarb-server), or without one through a server of its own on every address",
                kZarbOnly},
    OptionEntry{"--port", "N", "with --host and no SERVER: its own server's port (default 8765)", kZarbOnly},
    OptionEntry{"--join", "SERVER/CODE",
                "join the session with CODE as player two (the arrow keys steer the second worm); the same "
                "--join again within a minute takes the seat back",
                kZarbOnly},
    OptionEntry{"--watch", "SERVER/CODE",
                "watch the session with CODE, from its start at full speed, then as it is played; Esc ends it",
                kZarbOnly},
    OptionEntry{"--submit", "FILE [SERVER]",
                "send a recorded game (the installed game keeps the last in last-game.zarbreplay) to the world's "
                "table of SERVER (default http://localhost:8765) and say its place there, or why it was refused",
                kZarbOnly},
    OptionEntry{"--world", "[SERVER]", "print the world's table of SERVER: place, name, level, score, pace, date",
                kZarbOnly},
    OptionEntry{"--daily", "[SERVER]",
                "play the day's challenge of SERVER, a campaign the same for everyone today, and send it to the "
                "day's table when it ends",
                kZarbOnly},
    OptionEntry{"--help", "", "show this help"},
    OptionEntry{"--version", "", "show the version"},
};

// Written by hand beside kOptions, not built from it, so a new option needs an edit in both
// places. The text " [--help]", with its leading space, has to stay in this string: optionSynopsis
// searches for it to find where zarb's own part goes.
constexpr std::string_view kSynopsis =
    "[--window | --terminal] [--scale N] [--aspect 1:1|4:3] [--folder DIR] [--volume N | --mute]"
    " [--record FILE | --replay FILE [--check] [--speed N]] [--help] [--version]";
// zarb's alone: a second player not at this keyboard, and the world's table.
constexpr std::string_view kZarbOnlySynopsis =
    " [--opponent computer | --host [SERVER] [--port N] | --join SERVER/CODE | --watch SERVER/CODE]"
    " [--submit FILE [SERVER] | --world [SERVER] | --daily [SERVER]]";

// A number alone doesn't identify an entry: 1 means the program could not start in a session, but
// a differing playback under --replay. Look entries up by code and `when` together. Within one
// `when`, the order here is the order printed.
constexpr std::array kExitCodes = {
    ExitCodeEntry{0, ExitWhen::kSession, "a normal end"},
    ExitCodeEntry{255, ExitWhen::kSession, "Ctrl+C or Ctrl+Break, or the window closed"},
    ExitCodeEntry{143, ExitWhen::kSession, "told to stop (SIGTERM)"},
    ExitCodeEntry{129, ExitWhen::kSession, "its terminal went away (SIGHUP), or its window's display did"},
    ExitCodeEntry{1, ExitWhen::kSession,
                  "no terminal it can use (not started on one, or an unusable TERM), no display for --window, "
                  "the game's folder cannot be used, or (the installed command) the program cannot be started"},
    ExitCodeEntry{64, ExitWhen::kSession, "a bad command line (an unknown option or a bad value)"},
    ExitCodeEntry{76, ExitWhen::kSession,
                  "a session on two machines stopped where the two machines' screens differed (a line says at "
                  "which step)",
                  kZarbOnly},  // zarbset plays on one machine only
    ExitCodeEntry{74, ExitWhen::kSession,
                  "a session on two machines could not go on: the server was lost or refused it, or player one "
                  "left (a line says why and at which step)",
                  kZarbOnly},
    ExitCodeEntry{78, ExitWhen::kSession, "--submit, --daily: the world's table refused the game (a line says why)",
                  kZarbOnly},
    ExitCodeEntry{79, ExitWhen::kSession,
                  "--submit, --world, --daily: no answer from the world's table's server, or it could not take "
                  "the game now (a line says why)",
                  kZarbOnly},
    ExitCodeEntry{65, ExitWhen::kSession, "--submit: the file is no recording of zarb", kZarbOnly},
    ExitCodeEntry{66, ExitWhen::kSession, "--submit: the file is missing or cannot be read", kZarbOnly},
    ExitCodeEntry{2, ExitWhen::kFileError, "file not found"},
    ExitCodeEntry{3, ExitWhen::kFileError, "path not found"},
    ExitCodeEntry{4, ExitWhen::kFileError, "too many open files"},
    ExitCodeEntry{5, ExitWhen::kFileError, "access denied"},
    ExitCodeEntry{100, ExitWhen::kFileError, "a file too short", kZarbOnly},  // zarbset reads no file
    ExitCodeEntry{101, ExitWhen::kFileError, "disk full"},
    ExitCodeEntry{103, ExitWhen::kFileError, "file not open"},
    ExitCodeEntry{0, ExitWhen::kPlayback, "the playback is the recorded session"},
    ExitCodeEntry{1, ExitWhen::kPlayback, "the playback differs from the recording, or runs out of it"},
    ExitCodeEntry{64, ExitWhen::kPlayback, "a bad command line"},
    ExitCodeEntry{65, ExitWhen::kPlayback, "the file is no recording of this program"},
    ExitCodeEntry{66, ExitWhen::kPlayback, "the file is missing or cannot be read"},
    ExitCodeEntry{69, ExitWhen::kPlayback, "the recording holds only part of a session, which a test began"},
    ExitCodeEntry{75, ExitWhen::kPlayback, "the viewer ended the playback with Esc (a line says at which step)"},
    ExitCodeEntry{255, ExitWhen::kPlayback, "Ctrl+C, or the window closed, as in a game"},
    ExitCodeEntry{143, ExitWhen::kPlayback, "told to stop (SIGTERM), as in a game"},
    ExitCodeEntry{129, ExitWhen::kPlayback, "its terminal or display went away (SIGHUP), as in a game"},
};

// One entry of a two-column list: the first column padded to `width`, the text wrapped at
// word breaks so that no line passes 80 columns, its later lines under its first.
std::string listEntry(std::string_view first, std::size_t width, std::string_view text) {
    constexpr std::size_t kLineWidth = 80;
    // The two margins and the padded first column: with width 7, text starts after 11 characters
    // and has 69 left on each line.
    const std::size_t indent = 2 + width + 2;
    std::string out = "  " + std::string(first);
    // The sizes are unsigned, so the subtraction is made only when `first` is shorter than
    // `width`; otherwise it would wrap round to a huge padding count.
    out.append(first.size() < width ? width - first.size() : 0, ' ');
    out += "  ";
    // Counts the characters on the current line, not in the whole of `out`; the two agree here
    // because no line break has been added yet.
    std::size_t column = out.size();
    bool lineStarted = false;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // The last word has no space after it and must empty `text` explicitly: npos + 1 wraps to
        // 0, so substr would return the same word again and the loop would never end.
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // The 1 is the space that would go before the word. At column 76 a word of 3 letters ends
        // exactly at 80 and stays; one of 4 would reach 81 and moves down. Requiring a started
        // line keeps a long word from adding an empty line, since words are never split.
        if (lineStarted && column + 1 + word.size() > kLineWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            // Keeps the next word flush with the indent, with no joining space before it.
            lineStarted = false;
        }
        if (lineStarted) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStarted = true;
    }
    return out + "\n";
}

}  // namespace

// The match is exact and case-sensitive. The result is meant to be tested with &: kBothPrograms is
// 3, both bits set, so a shared entry passes for either program, and an unknown name passes every
// entry.
ProgramSet programSetOf(std::string_view programName) {
    if (programName == "zarb") return kZarbOnly;
    if (programName == "zarbset") return kZarbsetOnly;
    return kBothPrograms;
}

// The span views an array that lives as long as the program, so callers may keep it. It is not
// filtered: entries for zarb alone are included, marked by `programs`.
std::span<const OptionEntry> optionTable() { return kOptions; }

std::string optionSynopsis(std::string_view programName) {
    std::string synopsis(kSynopsis);
    // Inserting at the space before "[--help]" leaves --help and --version last, and zarb's part
    // brings its own leading space. If the search failed, insert would throw std::out_of_range.
    // For zarbset the test is 2 & 1, which is 0, so the string stays as it is.
    if (programSetOf(programName) & kZarbOnly) synopsis.insert(synopsis.find(" [--help]"), kZarbOnlySynopsis);
    return synopsis;
}

// Unfiltered and lasting like optionTable's span.
std::span<const ExitCodeEntry> exitCodeTable() { return kExitCodes; }

std::string optionLines(std::string_view programName) {
    const ProgramSet program = programSetOf(programName);
    // The first column as wide as the program's longest option with its value.
    const auto firstColumn = [](const OptionEntry& option) {
        std::string first(option.name);
        if (!option.argument.empty()) first += " " + std::string(option.argument);
        return first;
    };
    // The width has to be final before the first line is printed, hence two passes over the table.
    // Only this program's options count: zarb's widest is "--submit FILE [SERVER]" with 22
    // characters, zarbset's "--aspect 1:1|4:3" with 16, so zarbset's help text starts further
    // left.
    std::size_t width = 0;
    for (const OptionEntry& option : kOptions)
        if (option.programs & program) width = std::max(width, firstColumn(option).size());
    std::string out;
    for (const OptionEntry& option : kOptions)
        if (option.programs & program) out += listEntry(firstColumn(option), width, option.help);
    return out;
}

// Goes through the whole code table once for each section, so entries are grouped by `when`
// however they are mixed in the table.
std::string exitCodeLines(std::string_view programName) {
    const ProgramSet program = programSetOf(programName);
    std::string out;
    struct Section {
        ExitWhen when;
        std::string_view heading;
    };
    // Every ExitWhen value needs a row here; codes of a value without one would be silently left
    // out of the help. The rows' order is the order of the printed sections.
    constexpr Section kSections[] = {
        {ExitWhen::kSession, "Exit codes:"},
        {ExitWhen::kFileError, "After a file error, the code its \"Runtime error\" message shows:"},
        {ExitWhen::kPlayback, "For --replay:"},
    };
    for (const Section& section : kSections) {
        out += std::string(section.heading) + "\n";
        // The fixed width of 7 leaves room for the table's codes, which have at most three digits,
        // and lines up the text across all sections.
        for (const ExitCodeEntry& entry : kExitCodes)
            if (entry.when == section.when && (entry.programs & program) != 0)
                out += listEntry(std::to_string(entry.code), 7, entry.help);
    }
    return out;
}

}  // namespace zarb
