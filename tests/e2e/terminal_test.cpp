// The terminal as the player meets it: the run-time error left readable on the normal screen,
// the notice of a too small window, Ctrl+C and the termination signals, each leaving the
// terminal as it was found.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsFastest("\xe8\x03", 2);  // delay unit 1000: the intro pauses long

// Whether the terminal is back in its everyday modes.
void expectRestored(const PtySession& s) {
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_TRUE(s.cursorVisible());
    termios modes = s.terminalModes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
}

TEST(Terminal, MissingSettingsFileEndsWithCode2AndTheMessageStaysOnTheNormalScreen) {
    PtySession s;
    s.start(ZARB_PATH);
    ASSERT_EQ(s.waitForExit(), 2);
    EXPECT_TRUE(s.screenContains("Runtime error 002 at ")) << s.screenText();
    expectRestored(s);
}

TEST(Terminal, TooSmallWindowShowsTheNeededSizeAndTheGameGoesOnOnceItIsLarger) {
    PtySession s(80, 24);
    s.start(ZARB_PATH);  // no settings file: the game stops at its first step once it can show it
    ASSERT_TRUE(s.waitForText("needs 80 x 50, has 80 x 24")) << s.screenText();
    s.pump(300ms);
    EXPECT_TRUE(s.running()) << "the game waits while the window is too small";

    s.resize(100, 30);
    ASSERT_TRUE(s.waitForText("has 100 x 30")) << s.screenText();
    EXPECT_TRUE(s.running());

    s.resize(80, 50);
    EXPECT_EQ(s.waitForExit(), 2);
    EXPECT_TRUE(s.screenContains("Runtime error 002")) << s.screenText();
    expectRestored(s);
}

TEST(Terminal, CtrlCEndsWithCode255AndRestoresTheTerminal) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); })) << s.screenText();
    s.pump(300ms);
    s.type(keys::kCtrlC);  // typed during a long pause: seen at the next text write
    // The intro writes its next block within a second at this pace.
    EXPECT_EQ(s.waitForExit(5s), 255);
    expectRestored(s);
}

TEST(Terminal, SigintFromOutsideIsCtrlBreak) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); }));
    s.pump(200ms);
    s.sendSignal(SIGINT);
    EXPECT_EQ(s.waitForExit(5s), 255);
    expectRestored(s);
}

class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsALongPauseAtOnceWith128PlusTheSignal) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); }));
    s.pump(200ms);
    s.sendSignal(GetParam());
    EXPECT_EQ(s.waitForExit(2s), 128 + GetParam());
    expectRestored(s);
}

INSTANTIATE_TEST_SUITE_P(TermAndHangUp, EndSignal, ::testing::Values(SIGTERM, SIGHUP));

TEST(Terminal, WithoutASoundDeviceNothingIsPrintedOnTheScreen) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    // No audio server and no device: the speaker falls back to silence, quietly.
    s.start(ZARB_PATH, {"SDL_AUDIODRIVER=alsa", "AUDIODEV=/nonexistent", "PULSE_SERVER=/nonexistent"});
    ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); }));
    s.pump(1500ms);
    // The studio banner is drawn in red blocks; nothing else but blocks and blanks may be there.
    int blocks = 0;
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 80; ++column) {
            uint8_t g = s.glyph(column, row);
            ASSERT_TRUE(g == 32 || g == 219) << "cell (" << column << ", " << row << ")\n" << s.screenText();
            if (g != 219) continue;
            ++blocks;
            EXPECT_EQ(s.foreground(column, row), 4);
            EXPECT_EQ(s.background(column, row), 0);
        }
    }
    EXPECT_GT(blocks, 0) << s.screenText();
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
}

// Red blocks of the intro's studio banner on the screen.
int redBlocks(const PtySession& s) {
    int n = 0;
    for (int row = 1; row <= s.rows(); ++row) {
        for (int column = 1; column <= s.columns(); ++column) {
            if (s.glyph(column, row) == 219 && s.foreground(column, row) == 4) ++n;
        }
    }
    return n;
}

TEST(Terminal, ResizeDuringAPauseRepaintsAtOnceAndTooSmallShowsTheNotice) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; })) << s.screenText();
    s.settle(100ms);
    const int blocks = redBlocks(s);

    uint64_t before = s.bytesReceived();
    s.resize(90, 55);  // the game sleeps in a one-second pause of the sweep
    EXPECT_TRUE(s.waitUntil([&] { return s.bytesReceived() - before > 1000; }, 3s))
        << "the whole screen is sent again";
    s.settle(100ms);
    EXPECT_GE(redBlocks(s), blocks);

    s.resize(80, 24);
    ASSERT_TRUE(s.waitForText("needs 80 x 50, has 80 x 24", 2s)) << s.screenText();
    s.resize(80, 50);
    EXPECT_TRUE(s.waitUntil([&] { return redBlocks(s) >= blocks; }, 3s)) << s.screenText();
    EXPECT_TRUE(s.running());
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
}

TEST(Terminal, CtrlZAndCtrlBackslashNeitherStopNorKillTheGame) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    s.type("\x1a\x1c\x13\x11");  // Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q
    s.pump(1500ms);                 // past the next block of the sweep: output still flows
    EXPECT_TRUE(s.running());
    uint64_t before = s.bytesReceived();
    s.pump(1200ms);
    EXPECT_GT(s.bytesReceived(), before) << "output must not be held by Ctrl+S";
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
}

TEST(Terminal, ContinuingAfterAStopSendsTheWholeScreenAgain) {
    // Whoever stopped the game may have drawn on the terminal meanwhile.
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    s.settle(100ms);
    s.sendSignal(SIGSTOP);
    s.pump(100ms);
    uint64_t before = s.bytesReceived();
    s.sendSignal(SIGCONT);
    // More than the next block of the sweep: the whole screen.
    EXPECT_TRUE(s.waitUntil([&] { return s.bytesReceived() - before > 1000; }, 3s));
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
    expectRestored(s);
}

// A stop from a shell's job control (`kill -TSTP`, a suspend key the game does not read)
// hands the terminal back as it was found while the game is stopped, and `fg` has it taken
// again, the whole screen sent.
TEST(Terminal, AStopFromTheShellGivesTheTerminalBackUntilTheGameGoesOn) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start("/bin/sh", {"PS1=$ ", "ENV="}, {"-i"});
    ASSERT_TRUE(s.waitForText("$ "));
    s.type(std::string(ZARB_PATH) + "\r");
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    const pid_t game = childOf(s.pid());
    ASSERT_GT(game, 0);
    s.settle(100ms);

    kill(game, SIGTSTP);
    EXPECT_TRUE(s.waitUntil([&] { return !s.alternateScreen() && processState(game) == 'T'; }, 3s))
        << "stopped, on the normal screen";
    const termios stopped = s.terminalModes();
    EXPECT_EQ(stopped.c_lflag & (ECHO | ICANON | ISIG), tcflag_t{ECHO | ICANON | ISIG});
    EXPECT_TRUE(s.cursorVisible());

    uint64_t before = s.bytesReceived();
    s.type("fg\r");
    EXPECT_TRUE(s.waitUntil([&] { return s.alternateScreen() && s.bytesReceived() - before > 1000; }, 3s));
    EXPECT_EQ(s.terminalModes().c_lflag & (ECHO | ICANON | ISIG), 0u) << "the game's own modes again";
    EXPECT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));

    kill(game, SIGTERM);
    EXPECT_TRUE(s.waitUntil([&] { return !s.alternateScreen(); }, 3s));
    s.type("exit\r");
    EXPECT_TRUE(s.waitForExit().has_value());
}

TEST(Terminal, NotATerminalGivesAClearMessageAndCode1) {
    // Run with stdin and stdout redirected to files, from a shell inside the session.
    PtySession s;
    s.start("/bin/sh", {});
    s.type(std::string(ZARB_PATH) + " </dev/null >out.txt 2>err.txt; echo \"code=$?\"; exit\r");
    ASSERT_EQ(s.waitForExit(), 0);
    EXPECT_TRUE(s.screenContains("code=1")) << s.screenText();
    auto err = s.readFile("err.txt");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("terminal"), std::string::npos) << *err;
}

}  // namespace
}  // namespace zarb::e2e
