// The command line: every option and its bad values, and which frontend starts.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programs/command_line.h"

namespace zarb {
namespace {

TEST(CommandLine, OptionsAndTheirValues) {
    struct Case {
        std::vector<std::string> args;
        Frontend frontend;
        int scale;
        bool fourByThree;
        std::optional<std::string> folder;
    };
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
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->frontend, c.frontend);
        EXPECT_EQ(parsed.options->scale, c.scale);
        EXPECT_EQ(parsed.options->fourByThree, c.fourByThree);
        EXPECT_EQ(parsed.options->folder, c.folder);
    }
    EXPECT_TRUE(parseCommandLine({"--help"}).options->help);
    EXPECT_TRUE(parseCommandLine({"--version"}).options->version);
}

TEST(CommandLine, BadOptionsAndValuesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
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
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        EXPECT_FALSE(parsed.options) << c.args[0];
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, RecordingAndPlayingBack) {
    const ParsedCommandLine replay = parseCommandLine({"--replay", "a.zarbreplay", "--check", "--speed=0.25"});
    ASSERT_TRUE(replay.options) << replay.error;
    EXPECT_EQ(replay.options->replay, "a.zarbreplay");
    EXPECT_TRUE(replay.options->check);
    EXPECT_EQ(replay.options->speed, 0.25);
    EXPECT_EQ(parseCommandLine({"--record=b"}).options->record, "b");
    EXPECT_EQ(parseCommandLine({"--replay", "c", "--speed", "64"}).options->speed, 64);

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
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
        EXPECT_EQ(parsed.options->volume, c.volume) << testing::PrintToString(c.args);
    }
}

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
    const ProgramStart program{"zarb", [&](const CommandLine&, const RunLayer&) { return ++started, 0; },
                               [&](const CommandLine&, const RunLayer&) { return ++started, 0; }};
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
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"--help", "--window"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("--aspect 1:1|4:3"), std::string::npos);
    EXPECT_EQ(started, 0);
    EXPECT_STREQ(programVersion(), "1.0.0");
}

// The help lists every exit code the README's "Exit codes:" paragraph names, each on a line
// of its own in the help's table.
TEST(CommandLine, HelpListsEveryExitCodeTheReadmeNames) {
    std::ifstream readme(ZARB_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme) << "no README.md in " ZARB_SOURCE_DIR;
    std::string paragraph;
    for (std::string line; std::getline(readme, line);) {
        if (paragraph.empty() && line.rfind("Exit codes:", 0) != 0) continue;
        if (line.empty()) break;
        paragraph += line + " ";
    }
    ASSERT_FALSE(paragraph.empty()) << "the README has no paragraph starting \"Exit codes:\"";
    std::set<int> documented;
    const std::regex number(R"(\b\d+\b)");
    for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), number); it != std::sregex_iterator(); ++it)
        documented.insert(std::stoi(it->str()));
    ASSERT_TRUE(documented.count(0) && documented.count(64)) << paragraph;

    const std::string help = helpText("zarbset");
    const std::string table = help.substr(help.find("Exit codes:"));
    std::set<int> listed;  // "  CODE  meaning" or "  FROM - TO  meaning"
    std::istringstream lines(table);
    const std::regex row(R"(^  (\d+)(?: - (\d+))?  )");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        const int from = std::stoi(m[1]), to = m[2].matched ? std::stoi(m[2]) : from;
        for (int code = from; code <= to; ++code) listed.insert(code);
    }
    for (int code : documented) EXPECT_TRUE(listed.count(code)) << "exit code " << code << " is not in\n" << table;
}

// The exit codes of --replay are the same in the README's table, the help and both manual
// pages.
TEST(CommandLine, ReplayExitCodesAgreeInTheReadmeTheHelpAndTheManualPages) {
    const auto numbersIn = [](const std::string& text, std::set<int>& into) {
        const std::regex number(R"(\b\d+\b)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
            into.insert(std::stoi(it->str()));
    };
    // The first cell of each row of the README's table for --replay.
    std::set<int> readme;
    std::ifstream readmeFile(ZARB_SOURCE_DIR "/README.md");
    bool inTable = false;
    for (std::string line; std::getline(readmeFile, line);) {
        if (line.rfind("| exit code | for `--replay` |", 0) == 0) inTable = true;
        else if (inTable && line.rfind("|", 0) != 0) break;
        else if (inTable && line.rfind("|---", 0) != 0) numbersIn(line.substr(1, line.find('|', 1) - 1), readme);
    }
    // The help's lines after "For --replay:".
    std::set<int> help;
    const std::string text = helpText("zarb");
    std::istringstream helpLines(text.substr(text.find("For --replay:")));
    const std::regex row(R"(^  (\d+)  )");
    for (std::string line; std::getline(helpLines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) help.insert(std::stoi(m[1]));
    }
    EXPECT_FALSE(readme.empty());
    EXPECT_EQ(help, readme);
    // The manual pages' entries after "With --replay" in EXIT STATUS.
    for (const char* page : {"zarb.6", "zarbset.6"}) {
        SCOPED_TRACE(page);
        std::ifstream man(std::string(ZARB_SOURCE_DIR "/man/") + page);
        std::set<int> listed;
        bool exitStatus = false, replay = false;
        std::string previous;
        for (std::string line; std::getline(man, line); previous = line) {
            if (line.rfind(".SH", 0) == 0) exitStatus = line == ".SH EXIT STATUS";
            if (exitStatus && previous == "With" && line.find("\\-\\-replay") != std::string::npos) replay = true;
            if (replay && exitStatus && previous == ".TP") numbersIn(line, listed);
        }
        EXPECT_EQ(listed, readme);
    }
}

}  // namespace
}  // namespace zarb
