// The command line: every option and its bad values, which frontend starts, and the one table
// of options and exit codes that --help, the manual pages and docs/command-line.md agree with.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/record_file.h"
#include "console/exit_codes.h"
#include "session/recording.h"
#include "programs/command_line.h"
#include "programs/options.h"
#include "programs/recorded_session.h"

namespace zarb {
namespace {

// Each row is parsed on its own and all four fields are compared, so a row also pins what the
// options it does not name are left at: {"--window"} must still give scale 0, no 4:3 and no
// folder.
TEST(CommandLine, OptionsAndTheirValues) {
    struct Case {
        std::vector<std::string> args;
        Frontend frontend;
        int scale;
        bool fourByThree;
        std::optional<std::string> folder;
    };
    // A scale of 0 means that none was given; the next test has "--scale 0" refused, so the two
    // cannot be confused. The rows mix "--name value" with "--name=value" because both spellings
    // must work, also within one line: "--aspect 4:3 --aspect=1:1" ends at 1:1.
    const Case cases[] = {
        {{}, Frontend::kChoose, 0, false, std::nullopt},
        {{"--window"}, Frontend::kWindow, 0, false, std::nullopt},
        {{"--window", "--terminal"}, Frontend::kTerminal, 0, false, std::nullopt},  // the last one counts
        {{"--scale", "3", "--window"}, Frontend::kWindow, 3, false, std::nullopt},
        {{"--scale=100"}, Frontend::kChoose, 100, false, std::nullopt},  // too large is the window's to settle
        {{"--aspect", "4:3", "--aspect=1:1"}, Frontend::kChoose, 0, false, std::nullopt},
        {{"--aspect=4:3"}, Frontend::kChoose, 0, true, std::nullopt},
        {{"--folder", "/srv/zarb games"}, Frontend::kChoose, 0, false, "/srv/zarb games"},
        {{"--folder=x"}, Frontend::kChoose, 0, false, "x"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        // ASSERT and not EXPECT, because the lines below dereference options, which is empty when
        // the line was refused. A failure here ends the test, so the rows after it are not tried.
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->frontend, c.frontend);
        EXPECT_EQ(parsed.options->scale, c.scale);
        EXPECT_EQ(parsed.options->fourByThree, c.fourByThree);
        EXPECT_EQ(parsed.options->folder, c.folder);
    }
    EXPECT_TRUE(parseCommandLine({"--help"}).options->help);
    EXPECT_TRUE(parseCommandLine({"--version"}).options->version);
}

// A refusal has two halves, no options and a reason, and both are checked. The reason is compared
// in full, so any change of wording in the parser has to be made in these rows too.
TEST(CommandLine, BadOptionsAndValuesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A missing value and an empty one are told apart: "--folder" needs a value, "--folder=" needs
    // a folder. An option that must have a value takes the next argument whatever it looks like,
    // so "--volume --mute" complains of '--mute', while "--mute --volume" has nothing left to
    // take. 99999999999 does not fit in 32 bits and must be refused, not cut down to some number
    // that fits.
    const Case cases[] = {
        {{"--scale", "0"}, "--scale needs a whole number from 1 up, not '0'"},
        {{"--scale", "abc"}, "--scale needs a whole number from 1 up, not 'abc'"},
        {{"--scale", "-2"}, "--scale needs a whole number from 1 up, not '-2'"},
        {{"--scale", "2.5"}, "--scale needs a whole number from 1 up, not '2.5'"},
        {{"--scale=99999999999"}, "--scale needs a whole number from 1 up, not '99999999999'"},
        {{"--scale"}, "--scale needs a value"},
        {{"--aspect", "5:4"}, "--aspect is 1:1 or 4:3, not '5:4'"},
        {{"--folder"}, "--folder needs a value"},
        {{"--folder="}, "--folder needs a folder"},
        {{"--volume", "-1"}, "--volume needs a whole number from 0 to 100, not '-1'"},
        {{"--volume", "101"}, "--volume needs a whole number from 0 to 100, not '101'"},
        {{"--volume=abc"}, "--volume needs a whole number from 0 to 100, not 'abc'"},
        {{"--volume", ""}, "--volume needs a whole number from 0 to 100, not ''"},
        {{"--volume", "99999999999"}, "--volume needs a whole number from 0 to 100, not '99999999999'"},
        {{"--volume", "--mute"}, "--volume needs a whole number from 0 to 100, not '--mute'"},
        {{"--mute", "--volume"}, "--volume needs a value"},
        {{"--mute=1"}, "unknown option '--mute=1'"},
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
        {{"-w"}, "unknown option '-w'"},
        {{"--windows"}, "unknown option '--windows'"},
        {{"game"}, "unexpected argument 'game'"},
        {{"--opponent", "person"}, "--opponent is 'computer', not 'person'"},
        {{"--host", "--join", "a/b"}, "--host, --join, --watch and --opponent do not go together"},
        {{"--watch", "a/b", "--opponent", "computer"}, "--host, --join, --watch and --opponent do not go together"},
        {{"--join", "a/b", "--replay", "r"}, "--replay plays a session alone, without --host, --join, --watch or --opponent"},
        {{"--port", "9000"}, "--port needs --host without a server (its own server's port)"},
        {{"--host", "s:1", "--port", "9000"}, "--port needs --host without a server (its own server's port)"},
        {{"--host", "--port", "70000"}, "--port needs a port number from 0 to 65535, not '70000'"},
        {{"--host="}, "--host=SERVER needs a server"},
        {{"--join"}, "--join needs a value"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        // The first argument labels the failure, so every row here needs at least one.
        EXPECT_FALSE(parsed.options) << c.args[0];
        EXPECT_EQ(parsed.error, c.error);
    }
}

// --host takes its server when one follows, and none when an option does.
TEST(CommandLine, ASecondPlayerNotAtTheKeyboard) {
    struct Case {
        std::vector<std::string> args;
        bool host;
        std::optional<std::string> server;
        std::optional<int> port;
    };
    const Case cases[] = {
        {{"--host"}, true, std::nullopt, std::nullopt},
        {{"--host", "--port", "0"}, true, std::nullopt, 0},
        {{"--host", "--window"}, true, std::nullopt, std::nullopt},
        {{"--host", "10.0.0.5:9000", "--window"}, true, "10.0.0.5:9000", std::nullopt},
        {{"--host=[::1]:9000"}, true, "[::1]:9000", std::nullopt},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->host, c.host);
        EXPECT_EQ(parsed.options->server, c.server);
        EXPECT_EQ(parsed.options->port, c.port);
        EXPECT_TRUE(wantsSecondPlayer(*parsed.options));
    }
    // What follows --join and --watch is kept as typed, the server and the part after the slash in
    // one string; the parser does not split it.
    EXPECT_EQ(parseCommandLine({"--join=s:1/abcd"}).options->join, "s:1/abcd");
    EXPECT_EQ(parseCommandLine({"--watch", "s/abcd"}).options->watch, "s/abcd");
    EXPECT_TRUE(parseCommandLine({"--opponent", "computer"}).options->computer);
    // The counterpart of the rows above: options are present, but none of them is about a second
    // player.
    EXPECT_FALSE(wantsSecondPlayer(*parseCommandLine({"--record", "x"}).options));
    // zarbset has one player: its usage names none of these.
    EXPECT_EQ(usageLine("zarbset").find("--host"), std::string::npos);
    EXPECT_NE(usageLine("zarb").find("--host [SERVER]"), std::string::npos);
}

TEST(CommandLine, RecordingAndPlayingBack) {
    const ParsedCommandLine replay = parseCommandLine({"--replay", "a.zarbreplay", "--check", "--speed=0.25"});
    ASSERT_TRUE(replay.options) << replay.error;
    EXPECT_EQ(replay.options->replay, "a.zarbreplay");
    EXPECT_TRUE(replay.options->check);
    // 0.25 and, below, 64 are the two ends of the accepted range, so both ends count as inside.
    // Both are exact in binary, which is why a plain comparison of doubles will do.
    EXPECT_EQ(replay.options->speed, 0.25);
    EXPECT_EQ(parseCommandLine({"--record=b"}).options->record, "b");
    EXPECT_EQ(parseCommandLine({"--replay", "c", "--speed", "64"}).options->speed, 64);

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Two kinds of refusal: options that clash or lack their partner, such as --check without
    // --replay, and values that are wrong in themselves. 128 and 0.1 lie beyond the two ends of
    // the range accepted above.
    const Case cases[] = {
        {{"--record", "a", "--replay", "b"}, "--record and --replay do not go together"},
        {{"--check"}, "--check needs --replay FILE"},
        {{"--speed", "2"}, "--speed needs --replay FILE"},
        {{"--replay", "a", "--speed", "128"}, "--speed needs a number from 0.25 to 64, not '128'"},
        {{"--replay", "a", "--speed", "0.1"}, "--speed needs a number from 0.25 to 64, not '0.1'"},
        {{"--replay", "a", "--speed", "fast"}, "--speed needs a number from 0.25 to 64, not 'fast'"},
        {{"--record"}, "--record needs a value"},
        {{"--replay="}, "--replay needs a file"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        EXPECT_FALSE(parsed.options) << c.args[0];
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, VolumeFromZeroToAHundredAndMuteAsZeroTheLaterCounting) {
    struct Case {
        std::vector<std::string> args;
        int volume;
    };
    // Muting has no field of its own in these checks: it sets the volume to 0, and whichever of
    // --mute and --volume comes last decides. So "--mute --volume 50" gives 50 and the reverse
    // gives 0. Leading zeros are accepted, and no option at all means 100.
    const Case cases[] = {
        {{}, 100},
        {{"--volume", "0"}, 0},
        {{"--volume=50"}, 50},
        {{"--volume", "100"}, 100},
        {{"--volume", "007"}, 7},
        {{"--mute"}, 0},
        {{"--mute", "--volume", "50"}, 50},
        {{"--volume", "50", "--mute"}, 0},
        {{"--window", "--mute", "--scale", "2"}, 0},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        // The whole list is printed, not args[0] as in the other tests, because the first row has
        // no arguments to index.
        EXPECT_EQ(parsed.options->volume, c.volume) << testing::PrintToString(c.args);
    }
}

// The two flags say whether there is a terminal and whether there is a desktop. They matter only
// while the line names no frontend: a named one is returned even where its flag is false, as the
// last two checks show.
TEST(CommandLine, TheTerminalUnlessThereIsNoneAndADesktopIs) {
    CommandLine none;
    EXPECT_EQ(chooseFrontend(none, true, true), Frontend::kTerminal);
    EXPECT_EQ(chooseFrontend(none, true, false), Frontend::kTerminal);
    EXPECT_EQ(chooseFrontend(none, false, true), Frontend::kWindow);
    EXPECT_EQ(chooseFrontend(none, false, false), Frontend::kTerminal);  // which says why it cannot start
    CommandLine window;
    window.frontend = Frontend::kWindow;
    EXPECT_EQ(chooseFrontend(window, true, false), Frontend::kWindow);
    CommandLine terminal;
    terminal.frontend = Frontend::kTerminal;
    EXPECT_EQ(chooseFrontend(terminal, false, true), Frontend::kTerminal);
}

TEST(CommandLine, RunningItStartsNothingOnABadLineAndAnswersHelpAndVersion) {
    int started = 0;
    // Both ways of starting count themselves and return 0. Since --help and --version return 0 as
    // well, the exit code could not show that a game had been started by mistake; the counter can.
    const ProgramStart program{"zarb", [&](const CommandLine&, const RunLayer&) { return ++started, 0; },
                               [&](const CommandLine&, const RunLayer&) { return ++started, 0; }};
    // The arguments are taken by value because argv points into these very strings, which must
    // live until the call returns. The program's name goes in before any pointer is taken:
    // inserting moves the strings and would leave earlier pointers dangling.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "zarb");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return runFromCommandLine(static_cast<int>(argv.size()), argv.data(), program);
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--scale", "abc"}), kUsageExitCode);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "zarb: --scale needs a whole number from 1 up, not 'abc'; " + usageLine("zarb") + "\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("zarb ") + programVersion() + "\n");
    // The capture before this one has already been fetched, which ended it; googletest allows only
    // one capture of a stream at a time.
    testing::internal::CaptureStdout();
    // Help wins over a frontend named on the same line.
    EXPECT_EQ(run({"--help", "--window"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("--aspect 1:1|4:3"), std::string::npos);
    // One check at the end covers all three runs, as nothing resets the counter between them.
    EXPECT_EQ(started, 0);
    // The version is written out here on purpose as a literal, so raising it means changing this
    // line too.
    EXPECT_STREQ(programVersion(), "1.0.0");
}

// Every option of the table is one the parser takes: with its value when it has one, alone
// otherwise (--check and --speed then ask for --replay, which is their own refusal).
TEST(CommandLine, TheParserTakesEveryOptionOfTheTable) {
    for (const OptionEntry& option : optionTable()) {
        // The table's placeholder decides the value to try. For N it is 2, which lies in all the
        // numeric ranges tested above (from 1 up, 0 to 100, 0.25 to 64, 0 to 65535). A new option
        // with a fixed set of words needs a branch of its own, since "x" would be refused for its
        // value.
        std::vector<std::string> args{std::string(option.name)};
        if (option.argument == "1:1|4:3")
            args.push_back("4:3");
        else if (option.argument == "computer")
            args.push_back("computer");
        else if (!option.argument.empty())
            args.push_back(option.argument == "N" ? "2" : "x");
        const ParsedCommandLine parsed = parseCommandLine(args);
        // An option that needs another is refused as such (--check without --replay, say).
        EXPECT_TRUE(parsed.error.empty() || parsed.error.find(" needs --") != std::string::npos)
            << option.name << ": " << parsed.error;
        // The two spaces are the indent of a row in the help's list, so a mention after a single
        // space does not count.
        EXPECT_NE(helpText("zarb").find("  " + std::string(option.name)), std::string::npos) << option.name;
    }
}

// The exit codes the programs give are the table's.
TEST(CommandLine, TheTableHoldsTheExitCodesTheProgramsGive) {
    // Code and occasion must match in the same entry, since one code can stand in the table for
    // several occasions, as kUsageExitCode does for a session and for playback.
    const auto has = [](int code, ExitWhen when) {
        for (const ExitCodeEntry& entry : exitCodeTable())
            if (entry.code == code && entry.when == when) return true;
        return false;
    };
    EXPECT_TRUE(has(kUsageExitCode, ExitWhen::kSession));
    EXPECT_TRUE(has(kDesyncExitCode, ExitWhen::kSession));
    EXPECT_TRUE(has(kSessionLostExitCode, ExitWhen::kSession));
    EXPECT_TRUE(has(kUsageExitCode, ExitWhen::kPlayback));
    for (int code : {kErrorFileNotFound, kErrorPathNotFound, kErrorTooManyFiles, kErrorAccessDenied,
                     kErrorReadPastEnd, kErrorDiskWrite, kErrorFileNotOpen})
        EXPECT_TRUE(has(code, ExitWhen::kFileError)) << code;
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (int code : {kReplayDiffersExitCode, kNotARecordingExitCode, kNoRecordingExitCode, kPartialSessionExitCode,
                     kViewerEndedExitCode, int(recording::kEndedByTermination), int(recording::kEndedByHangUp)})
        EXPECT_TRUE(has(code, ExitWhen::kPlayback)) << code;
}

// The options and the exit codes of the table are those --help, both manual pages and
// docs/command-line.md name: every one, and no other.
TEST(CommandLine, TheHelpTheManualPagesAndTheDocsNameTheTablesOptionsAndExitCodes) {
    // Manual pages write each hyphen as \-, so both forms are matched and stored with a plain "--"
    // to compare equal. A name ends at the first character that is not a small letter:
    // "--host=SERVER" gives "--host", and a name with a hyphen or digit inside would be cut short.
    const std::regex optionName(R"((?:\\-\\-|--)([a-z]+))");
    const auto optionsIn = [&](const std::string& text, std::set<std::string>& into) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), optionName); it != std::sregex_iterator(); ++it)
            into.insert("--" + (*it)[1].str());
    };
    // Only numbers written out are found: a range such as "3-6" would give 3 and 6 but not 4 and
    // 5, so the texts have to name each code.
    const std::regex number(R"(\b\d+\b)");
    const auto numbersIn = [&](const std::string& text, std::set<int>& into) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
            into.insert(std::stoi(it->str()));
    };
    struct Named {
        std::set<std::string> options;
        std::set<int> sessionCodes;   // a game's or the setup's, file errors included
        std::set<int> playbackCodes;  // --replay's
    };
    // An entry counts when it shares at least one bit with the programs asked for, so asking for
    // both gives the union of their options and codes.
    const auto tableFor = [](ProgramSet programs) {
        Named named;
        for (const OptionEntry& option : optionTable())
            if (option.programs & programs) named.options.insert(std::string(option.name));
        for (const ExitCodeEntry& entry : exitCodeTable())
            if (entry.programs & programs)
                (entry.when == ExitWhen::kPlayback ? named.playbackCodes : named.sessionCodes).insert(entry.code);
        return named;
    };
    // Sets are compared for equality, so a name too many fails as well as one missing, while order
    // and repetition do not matter.
    const auto expectSame = [](const Named& named, const Named& table) {
        EXPECT_EQ(named.options, table.options);
        EXPECT_EQ(named.sessionCodes, table.sessionCodes);
        EXPECT_EQ(named.playbackCodes, table.playbackCodes);
    };

    for (const char* program : {"zarb", "zarbset"}) {
        SCOPED_TRACE(program);
        const Named table = tableFor(programSetOf(program));
        // Without this, an empty table would agree with a text in which nothing was found, and the
        // test would pass without having compared anything.
        ASSERT_FALSE(table.options.empty() || table.sessionCodes.empty() || table.playbackCodes.empty());

        // --help: the options in its list (before the first empty line after it), the codes in
        // the rows "  CODE  meaning" of its sections.
        {
            SCOPED_TRACE("--help");
            Named help;
            std::istringstream lines(helpText(program));
            std::string line;
            std::getline(lines, line);  // the usage line
            // The line after the usage is dropped as well; were it empty, it would end the loop
            // below before the first option.
            std::getline(lines, line);
            // Only the part of a row before its description is searched. Looking for the double
            // space from position 2 skips the indent, so "  --mute  like --volume 0" is cut to "
            // --mute" and the --volume in the description is not counted.
            while (std::getline(lines, line) && !line.empty())
                if (line.rfind("  --", 0) == 0) optionsIn(line.substr(0, line.find("  ", 2)), help.options);
            bool playback = false;
            const std::regex row(R"(^  (\d+)  )");
            // This goes on in the same stream from the empty line that ended the list. Once set,
            // playback stays set, so the section for --replay has to come after those for a
            // session.
            while (std::getline(lines, line)) {
                if (line == "For --replay:") playback = true;
                std::smatch m;
                if (std::regex_search(line, m, row))
                    (playback ? help.playbackCodes : help.sessionCodes).insert(std::stoi(m[1]));
            }
            expectSame(help, table);
        }

        // The manual page: the options in its SYNOPSIS and in the tags of its OPTIONS, the codes
        // in the tags of its EXIT STATUS, those after "With --replay" being the playback's.
        {
            SCOPED_TRACE(std::string("man/") + program + ".6");
            std::ifstream man(std::string(ZARB_SOURCE_DIR "/man/") + program + ".6");
            ASSERT_TRUE(man);
            // The synopsis fills only its own options; the exit codes are gathered in the second
            // one, together with the tags of OPTIONS.
            Named synopsis, options;
            std::string section, previous;
            bool playback = false;
            // The line before is remembered because a tag is known only by the .TP above it.
            for (std::string line; std::getline(man, line); previous = line) {
                // The four characters dropped are ".SH" and a space, so the headings must stand
                // unquoted in the page to match the names below.
                if (line.rfind(".SH", 0) == 0) section = line.substr(4);
                if (section == "SYNOPSIS") optionsIn(line, synopsis.options);
                if (section == "OPTIONS" && previous == ".TP") optionsIn(line, options.options);
                // The switch to playback needs "With" alone on one line and \-\-replay on the
                // next. If that paragraph is wrapped differently, the codes after it are counted
                // as a session's.
                if (section == "EXIT STATUS" && previous == "With" && line.find("\\-\\-replay") != std::string::npos)
                    playback = true;
                if (section == "EXIT STATUS" && previous == ".TP")
                    numbersIn(line, playback ? options.playbackCodes : options.sessionCodes);
            }
            EXPECT_EQ(synopsis.options, table.options) << "SYNOPSIS";
            expectSame(options, table);
        }
    }

    // docs/command-line.md, for both programs: the options in the first column of its table of
    // options, the codes in the first column of its two tables of exit codes.
    SCOPED_TRACE("docs/command-line.md");
    std::ifstream docs(ZARB_SOURCE_DIR "/docs/command-line.md");
    ASSERT_TRUE(docs);
    Named named;
    // Which table the reader is in. A known heading row sets it, and the first line that does not
    // begin with a bar resets it, so rows of other tables are passed over.
    enum { kNone, kOptions, kSession, kPlayback } table = kNone;
    for (std::string line; std::getline(docs, line);) {
        if (line.rfind("| option |", 0) == 0) table = kOptions;
        else if (line.rfind("| exit code | for a game or the setup |", 0) == 0) table = kSession;
        else if (line.rfind("| exit code | for `--replay` |", 0) == 0) table = kPlayback;
        else if (line.rfind("|", 0) != 0) table = kNone;
        else if (table != kNone && line.rfind("|---", 0) != 0) {
            // The text between the first two bars. In "| `--mute` | silence |" the second bar is
            // at position 11, so the ten characters from position 1 are taken, and options or
            // numbers in later columns do not count.
            const std::string first = line.substr(1, line.find('|', 1) - 1);
            if (table == kOptions) optionsIn(first, named.options);
            else numbersIn(first, table == kSession ? named.sessionCodes : named.playbackCodes);
        }
    }
    expectSame(named, tableFor(kBothPrograms));
}

}  // namespace
}  // namespace zarb
