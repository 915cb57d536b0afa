// A session recorded on a real terminal: played with --record, checked with --check, and
// watched again on the terminal at twice its pace.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

// The harness starts programs without arguments: a small script gives them theirs.
void startWith(PtySession& s, const std::string& program, const std::string& arguments) {
    const std::filesystem::path script = s.folder() / "run.sh";
    std::ofstream(script) << "#!/bin/sh\nexec '" << program << "' " << arguments << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    s.start(script.string());
}

// The one line and the exit code of a command.
std::pair<std::string, int> run(const std::string& command) {
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    for (int c; (c = std::fgetc(p)) != EOF;) out += static_cast<char>(c);
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RecordedGameE2e, RecordedOnTheTerminalCheckedAndWatchedAgain) {
    const std::string recording = (std::filesystem::current_path() / "played.zarbreplay").string();
    {
        PtySession s;
        s.writeFile("zarbset.dat", settingsFor(1));
        s.writeFile("zarbdata.dat", std::string(3900, '\0'));
        startWith(s, ZARB_PATH, "--record '" + recording + "'");
        ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
        ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
        s.type(keys::kEnter);
        ASSERT_TRUE(s.waitForText("ZIVOTY")) << s.screenText();
        s.type("x");  // the worm runs right along row 2 into the border
        ASSERT_TRUE(s.waitUntil([&] { return s.glyph(50, 2) == 2; })) << s.screenText();
        s.type("x");
        ASSERT_TRUE(s.waitForText(" STRACIS ")) << s.screenText();
        s.pump(1200ms);  // a look at the box, kept in the recording
        s.type(keys::kEnter);
        s.type("x");
        ASSERT_TRUE(s.waitUntil([&] { return s.glyph(2, 2) == 2 && !s.screenContains("STRACIS"); })) << s.screenText();
        s.type(keys::kEsc);  // the start key; Esc then gives the game up in its first step
        s.type(keys::kEsc);
        ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
        s.pump(1200ms);
        s.type(keys::kEnter);
        s.type("x");
        ASSERT_TRUE(s.waitForText("HRAC 1")) << s.screenText();
        s.type("x");
        ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
        s.type(keys::kDown);
        s.type(keys::kEnter);
        EXPECT_EQ(s.waitForExit(), 0);
    }

    const auto [line, code] = run(std::string(ZARB_PATH) + " --replay '" + recording + "' --check");
    EXPECT_EQ(code, 0) << line;
    EXPECT_EQ(line.rfind("replay ok: 2 attempts, level 1, score ", 0), 0u) << line;

    PtySession watched;  // an empty folder: the files come from the recording
    startWith(watched, ZARB_PATH, "--replay '" + recording + "' --speed 2");
    // The playback goes on by itself: each box is read in what it wrote, however soon it goes.
    ASSERT_TRUE(watched.waitForOutput(" STRACIS ")) << watched.screenText();
    ASSERT_TRUE(watched.waitForOutput(" PROHRAL SI ")) << watched.screenText();
    EXPECT_EQ(watched.waitForExit(), 0);
    EXPECT_FALSE(watched.readFile("zarbdata.dat"));
    EXPECT_FALSE(watched.readFile("zarbset.dat"));
}

// A short session on the terminal: the main menu looked at for `look`, then KONEC.
void recordAMenuSession(const std::string& recording, std::chrono::milliseconds look) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(1));
    s.writeFile("zarbdata.dat", std::string(3900, '\0'));
    s.start(ZARB_PATH, {}, {"--record", recording});
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    s.pump(look);
    s.type(keys::kUp);
    s.type(keys::kEnter);
    ASSERT_EQ(s.waitForExit(), 0) << s.screenText();
}

// A playback stopped from outside ends as a game stopped that way, on a real terminal: the
// viewer pauses it at the menu (Space), then the signal or the key comes.
TEST(RecordedGameE2e, APlaybackStoppedFromOutsideGivesTheGamesExitCode) {
    const std::string recording = (std::filesystem::current_path() / "menu.zarbreplay").string();
    recordAMenuSession(recording, 3s);
    const struct {
        const char* what;
        int signal;            // or 0 for the keys
        std::string_view keys;
        int exitCode;
    } cases[] = {
        {"SIGTERM", SIGTERM, "", 143},
        {"SIGHUP", SIGHUP, "", 129},
        {"Ctrl+C", 0, keys::kCtrlC, 255},
        {"Esc", 0, keys::kEsc, 75},
    };
    PtySession sessions[std::size(cases)];  // side by side: each one's intro takes its seconds
    for (PtySession& watched : sessions) watched.start(ZARB_PATH, {}, {"--replay", recording});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        PtySession& watched = sessions[i];
        ASSERT_TRUE(watched.waitForText("KONEC", 30s)) << watched.screenText();
        watched.type(" ");  // held there until the end comes
        if (c.signal != 0)
            watched.sendSignal(c.signal);
        else
            watched.type(c.keys);
        EXPECT_EQ(watched.waitForExit(), c.exitCode) << watched.screenText();
        EXPECT_EQ(watched.screenContains("zarb: the viewer ended the playback at step "), c.exitCode == 75)
            << watched.screenText();
        EXPECT_FALSE(watched.screenContains("replay differs")) << watched.screenText();
    }
}

// A session told to stop, or whose terminal went away, is recorded as it ended, and its
// recording passes its own check.
TEST(RecordedGameE2e, ASessionEndedByASignalChecks) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string recording =
            (std::filesystem::current_path() / ("signal" + std::to_string(signal) + ".zarbreplay")).string();
        PtySession s;
        s.writeFile("zarbset.dat", settingsFor(1));
        s.writeFile("zarbdata.dat", std::string(3900, '\0'));
        s.start(ZARB_PATH, {}, {"--record", recording});
        ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
        s.type(keys::kEnter);  // into the campaign, where the worm runs on its own
        ASSERT_TRUE(s.waitForText("ZIVOTY")) << s.screenText();
        s.type("x");
        ASSERT_TRUE(s.waitUntil([&] { return s.glyph(20, 2) == 2; })) << s.screenText();
        s.sendSignal(signal);
        ASSERT_EQ(s.waitForExit(), 128 + signal) << s.screenText();

        const auto [line, code] = run(std::string(ZARB_PATH) + " --replay '" + recording + "' --check");
        EXPECT_EQ(code, 0) << line;
        EXPECT_EQ(line.rfind("replay ok: 1 attempt, level 1, score ", 0), 0u) << line;
    }
}

}  // namespace
}  // namespace zarb::e2e
