// Every way into the terminal and out of it leaves the terminal's modes exactly as they were
// (`stty -g` before and after): terminal types the game cannot use end at once with a clear
// message; usable ones in every colour depth and locale are set up and given back.
#include <gtest/gtest.h>

#include <csignal>
#include <cctype>
#include <ostream>
#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

// A terminal description without cursor addressing, compiled into the session's folder.
const char kNoCursorTerminal[] =
    "nocup|a terminal without cursor addressing,\n"
    "\tam, cols#80, lines#50,\n"
    "\tbel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n,\n";

struct Case {
    const char* what;
    const char* environment;  // put before the program on the shell's command line
    bool settings;            // with zarbset.dat the game runs; without it, it stops with error 2
    int exitCode;
    const char* message;      // expected in what it printed on stderr ("": nothing expected)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TerminalTypes : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalTypes, EndWithTheModesAsTheyWere) {
    const Case& c = GetParam();
    PtySession s;
    s.writeFile("nocup.src", kNoCursorTerminal);
    if (c.settings) s.writeFile("zarbset.dat", settingsFor(1000));
    s.start("/bin/sh");
    // Without a settings file the game sets the terminal up, shows the error and gives it back.
    // With one, the game plays its intro until a SIGTERM, sent once it has the screen.
    s.type("tic -o ti nocup.src 2>/dev/null; stty -g > before.txt; " + std::string(c.environment) + " " +
           ZARB_PATH + " 2>err.txt; echo \"code=$?\"; stty -g > after.txt; exit\r");
    if (c.exitCode == 128 + SIGTERM) {
        pid_t game = 0;
        ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen() && (game = childOf(s.pid())) > 0; })) << c.what;
        ASSERT_TRUE(s.waitUntilIdle(game));
        kill(game, SIGTERM);
    }
    ASSERT_EQ(s.waitForExit(), 0) << s.screenText();
    EXPECT_TRUE(s.screenContains("code=" + std::to_string(c.exitCode))) << c.what << "\n" << s.screenText();
    auto before = s.readFile("before.txt");
    auto after = s.readFile("after.txt");
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(before->empty());
    EXPECT_EQ(*after, *before) << c.what;
    auto err = s.readFile("err.txt");
    ASSERT_TRUE(err);
    if (*c.message != '\0') {
        EXPECT_NE(err->find(c.message), std::string::npos) << c.what << ": " << *err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WaysInAndOut, TerminalTypes,
    ::testing::Values(
        Case{"TERM not set", "env -u TERM", true, 1, "TERM is not set, so the type of this terminal is not known; "
                                                        "set it to the terminal's type, for example TERM=xterm-256color"},
        Case{"TERM empty", "TERM=", true, 1, "TERM is not set"},
        Case{"dumb", "TERM=dumb", true, 1, "'dumb' cannot place its cursor"},
        Case{"unknown", "TERM=no-such-terminal", true, 1, "'no-such-terminal' is not known here"},
        Case{"no cursor addressing", "TERMINFO=$PWD/ti TERM=nocup", true, 1, "'nocup' cannot place its cursor"},
        Case{"8 colours, no UTF-8, error stop", "TERM=xterm LC_ALL=C", false, 2, ""},
        Case{"linux console, error stop", "TERM=linux LC_ALL=C.UTF-8", false, 2, ""},
        Case{"screen, no UTF-8, ended by SIGTERM", "TERM=screen LC_ALL=C", true, 143, ""},
        Case{"256 colours, ended by SIGTERM", "TERM=xterm-256color", true, 143, ""}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// A crash is a way out too: the normal screen and the modes come back before the program dies
// of the signal as it would have.
TEST(TerminalCrash, ACrashGivesTheTerminalBackAndDiesOfItsSignal) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        PtySession s;
        s.writeFile("zarbset.dat", settingsFor(1000));
        // A sanitizer build would report the deliberate crash as a fault of its own and end
        // with its own code; this crash is the test's, so the sanitizer leaves it alone.
        s.start(ZARB_PATH, {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"});
        ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); })) << s.screenText();
        ASSERT_TRUE(s.waitUntilIdle());
        s.sendSignal(sig);
        EXPECT_EQ(s.waitForExit(), 128 + sig);
        EXPECT_FALSE(s.alternateScreen()) << sig;
        const termios modes = s.terminalModes();
        EXPECT_TRUE(modes.c_lflag & ICANON) << sig;
        EXPECT_TRUE(modes.c_lflag & ECHO) << sig;
        EXPECT_TRUE(modes.c_lflag & ISIG) << sig;
    }
}

}  // namespace
}  // namespace zarb::e2e
