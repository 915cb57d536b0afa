// The options of zarb and zarbset and the exit codes they end with, each in one table: --help
// is made from these, and a test holds the manual pages and docs/command-line.md to them, so
// the help, the pages and the docs name the same options and codes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zarb {

// The programs an option or an exit code belongs to.
enum ProgramSet : unsigned { kZarbOnly = 1, kZarbsetOnly = 2, kBothPrograms = 3 };

// The programs a program's name stands for: "zarb" or "zarbset" (anything else: both).
ProgramSet programSetOf(std::string_view programName);

struct OptionEntry {
    std::string_view name;      // "--scale"
    std::string_view argument;  // "N"; empty for an option that takes no value
    std::string_view help;      // --help's text, one line here, wrapped when printed
    ProgramSet programs = kBothPrograms;
};

// Every option, in the order --help lists them.
std::span<const OptionEntry> optionTable();

// The synopsis of a program's options, as the usage line shows it after its name.
std::string optionSynopsis(std::string_view programName);

// When a code is given: at the end of a session (a game or the setup), after a file error (the
// code its "Runtime error" message shows), or at the end of a playback (--replay).
enum class ExitWhen { kSession, kFileError, kPlayback };

struct ExitCodeEntry {
    int code;
    ExitWhen when;
    std::string_view help;  // --help's text, one line here, wrapped when printed
    ProgramSet programs = kBothPrograms;
};

// Every exit code, by when it is given, in the order --help lists them.
std::span<const ExitCodeEntry> exitCodeTable();

// --help's list of the options and its list of the exit codes, for one program.
std::string optionLines(std::string_view programName);
std::string exitCodeLines(std::string_view programName);

}  // namespace zarb
