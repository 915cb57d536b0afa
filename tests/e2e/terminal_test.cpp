// The terminal as the player meets it: the run-time error left readable on the normal screen,
// the notice of a too small window, Ctrl+C, the termination signals and the stops, each
// leaving the terminal as it was found.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kSettingsFastest("\xe8\x03", 2);  // delay unit 1000: the intro pauses long
const std::string kSettingsSlowest("\x01\x00", 2);  // delay unit 1: the menu soon

constexpr tcflag_t kEveryday = ECHO | ICANON | ISIG;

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
    ASSERT_TRUE(s.waitUntilIdle());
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
    ASSERT_TRUE(s.waitUntilIdle());
    s.type(keys::kCtrlC);  // typed during a long pause: seen at the next text write
    // The intro writes its next block within a second at this pace.
    EXPECT_EQ(s.waitForExit(), 255);
    expectRestored(s);
}

TEST(Terminal, SigintFromOutsideIsCtrlBreak) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return s.alternateScreen(); }));
    ASSERT_TRUE(s.waitUntilIdle());
    s.sendSignal(SIGINT);
    EXPECT_EQ(s.waitForExit(), 255);
    expectRestored(s);
}

// Blocks of the sweep under the studio banner (row 32), one a delay unit.
int sweepBlocks(const PtySession& s) {
    int n = 0;
    for (int column = 6; column <= 74; ++column) n += s.glyph(column, 32) == 219;
    return n;
}

class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsALongPauseAtOnceWith128PlusTheSignal) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(30000));  // each block of the sweep 30 s
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return sweepBlocks(s) > 0; })) << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle());  // in the first block's pause
    s.sendSignal(GetParam());
    EXPECT_EQ(s.waitForExit(20s), 128 + GetParam()) << "before the pause would have ended";
    expectRestored(s);
}

INSTANTIATE_TEST_SUITE_P(TermAndHangUp, EndSignal, ::testing::Values(SIGTERM, SIGHUP));

TEST(Terminal, WithoutASoundDeviceNothingIsPrintedOnTheScreen) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    // No audio server and no device: the speaker falls back to silence, quietly.
    s.start(ZARB_PATH, {"SDL_AUDIODRIVER=alsa", "AUDIODEV=/nonexistent", "PULSE_SERVER=/nonexistent"});
    // The device is looked for at the first tone, the first block of the sweep; a second on.
    ASSERT_TRUE(s.waitUntil([&] { return sweepBlocks(s) >= 2; })) << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle());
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
    ASSERT_TRUE(s.waitUntilIdle());
    const int blocks = redBlocks(s);

    uint64_t before = s.bytesReceived();
    s.resize(90, 55);  // the game sleeps in a one-second pause of the sweep
    EXPECT_TRUE(s.waitUntil([&] { return s.bytesReceived() - before > 1000; }))
        << "the whole screen is sent again";
    ASSERT_TRUE(s.waitUntilIdle());
    EXPECT_GE(redBlocks(s), blocks);

    s.resize(80, 24);
    ASSERT_TRUE(s.waitForText("needs 80 x 50, has 80 x 24")) << s.screenText();
    s.resize(80, 50);
    EXPECT_TRUE(s.waitUntil([&] { return redBlocks(s) >= blocks; })) << s.screenText();
    EXPECT_TRUE(s.running());
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
}

TEST(Terminal, CtrlZAndCtrlBackslashNeitherStopNorKillTheGame) {
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return sweepBlocks(s) > 0; }));
    ASSERT_TRUE(s.waitUntilIdle());  // all it wrote is read: what comes now comes after the keys
    const int blocks = sweepBlocks(s);
    s.type("\x1a\x1c\x11\x13");  // Ctrl+Z, Ctrl+\, Ctrl+Q, then Ctrl+S, which would hold the output
    EXPECT_TRUE(s.waitUntil([&] { return sweepBlocks(s) > blocks; }))
        << "the next block of the sweep: output flows, neither stopped nor held by Ctrl+S";
    EXPECT_TRUE(s.running());
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
}

TEST(Terminal, ContinuingAfterAStopSendsTheWholeScreenAgain) {
    // Whoever stopped the game may have drawn on the terminal meanwhile.
    PtySession s;
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    ASSERT_TRUE(s.holdInItsWait());  // SIGSTOP; all it wrote before is read
    uint64_t before = s.bytesReceived();
    s.release();
    // More than the next block of the sweep: the whole screen.
    EXPECT_TRUE(s.waitUntil([&] { return s.bytesReceived() - before > 1000; }));
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
    expectRestored(s);
}

// A stop from a shell's job control (`kill -TSTP`, a suspend key the game does not read)
// hands the terminal back as it was found while the game is stopped, and `fg` has it taken
// again, the whole screen sent.
// The game as the job of an interactive shell, which stops and continues it.
class UnderAShell {
public:
    explicit UnderAShell(const std::string& settings) {
        s.writeFile("zarbset.dat", settings);
        s.start("/bin/sh", {"PS1=$ ", "ENV="}, {"-i"});
    }
    // Types the command once the shell waits for one, and finds the game's process.
    ::testing::AssertionResult startTheGame() {
        if (!s.waitForText("$ ") || !s.waitUntilIdle()) return ::testing::AssertionFailure() << "no prompt";
        s.type(std::string(ZARB_PATH) + "\r");
        if (!s.waitUntil([&] { return s.alternateScreen() && (game = childOf(s.pid())) > 0; }))
            return ::testing::AssertionFailure() << "no game";
        return ::testing::AssertionSuccess();
    }
    // Stopped, on the normal screen in the modes it was found in, with the shell reading
    // its next command (it has said that the job stopped).
    bool stopped() {
        return s.waitUntil([&] {
            return !s.alternateScreen() && processState(game) == 'T' &&
                   (s.terminalModes().c_lflag & kEveryday) == kEveryday;
        }) && s.waitUntilIdle(s.pid());
    }
    // Continued by `fg`: the game's own modes, and the whole screen sent again.
    bool continued() {
        const uint64_t before = s.bytesReceived();
        s.type("fg\r");
        return s.waitUntil([&] {
            return s.alternateScreen() && s.bytesReceived() - before > 1000 &&
                   (s.terminalModes().c_lflag & kEveryday) == 0;
        }) && s.waitUntilIdle(game);
    }
    // Ended by SIGTERM; the shell gets `exit` once it reads again, in the terminal's own modes.
    ::testing::AssertionResult endBoth() {
        kill(game, SIGTERM);
        if (!s.waitUntil([&] { return !s.alternateScreen(); }) || !s.waitUntilIdle(s.pid()))
            return ::testing::AssertionFailure() << "the game did not end";
        if ((s.terminalModes().c_lflag & kEveryday) != kEveryday)
            return ::testing::AssertionFailure() << "the terminal's modes are not back";
        s.type("exit 0\r");
        if (s.waitForExit() != 0) return ::testing::AssertionFailure() << "the shell did not end";
        return ::testing::AssertionSuccess();
    }

    PtySession s;
    pid_t game = 0;
};

// A stop from a shell's job control (`kill -TSTP`, a suspend key the game does not read)
// hands the terminal back as it was found while the game is stopped, and `fg` has it taken
// again, the whole screen sent.
TEST(Terminal, AStopFromTheShellGivesTheTerminalBackUntilTheGameGoesOn) {
    UnderAShell shell(kSettingsFastest);
    PtySession& s = shell.s;
    ASSERT_TRUE(shell.startTheGame()) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    ASSERT_TRUE(s.waitUntilIdle(shell.game));

    kill(shell.game, SIGTSTP);
    ASSERT_TRUE(shell.stopped()) << "stopped, on the normal screen\n" << s.screenText();
    EXPECT_EQ(s.terminalModes().c_lflag & kEveryday, kEveryday);
    EXPECT_TRUE(s.cursorVisible());

    ASSERT_TRUE(shell.continued()) << s.screenText();
    EXPECT_EQ(s.terminalModes().c_lflag & kEveryday, 0u) << "the game's own modes again";
    EXPECT_GT(redBlocks(s), 0) << s.screenText();

    EXPECT_TRUE(shell.endBoth()) << s.screenText();
}

// Looks at a process until `seen` holds, a little apart; bounded in looks and in time.
template <typename Seen>
bool lookUntil(Seen seen) {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    for (int looks = 0; looks < 1000000 && std::chrono::steady_clock::now() < deadline; ++looks) {
        if (seen()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Makes the game send the whole screen again and again (a SIGCONT asks for it) without reading
// any of it, until the terminal holds no more and the game waits in the middle of a write.
bool blockedInAWrite(pid_t game) {
    return lookUntil([&] {
        if (systemCallOf(game) == SYS_write && processState(game) == 'S') return true;
        kill(game, SIGCONT);
        return false;
    });
}

// A stop that lands while a whole screen is being written waits for that write's end: the
// terminal is given back between two updates, never inside a character or an escape sequence
// (the last whole screen before the give-back is the same as the others).
TEST(Terminal, AStopDuringAWholeScreenGivesTheTerminalBackAfterIt) {
    UnderAShell shell(kSettingsSlowest);
    PtySession& s = shell.s;
    ASSERT_TRUE(shell.startTheGame()) << s.screenText();
    ASSERT_TRUE(s.waitForText("KONEC")) << s.screenText();
    ASSERT_TRUE(s.waitUntilIdle(shell.game));  // the menu waits for a key: the screen stays
    const std::size_t from = s.output().size();

    ASSERT_TRUE(blockedInAWrite(shell.game));
    kill(shell.game, SIGTSTP);
    ASSERT_TRUE(shell.stopped()) << s.screenText();

    // Each whole screen starts with plain drawing and a cleared screen; the give-back starts
    // with plain drawing and leaves the alternate screen.
    const std::string clear = "\x1b(B\x1b[m\x1b[H\x1b[2J";
    const std::string out = s.output().substr(from);
    const std::size_t normalScreen = out.find("\x1b[?1049l");
    ASSERT_NE(normalScreen, std::string::npos);
    const std::size_t giveBack = out.rfind("\x1b(B\x1b[m", normalScreen);
    const std::size_t last = out.rfind(clear, giveBack);
    ASSERT_TRUE(giveBack != std::string::npos && last != std::string::npos && last < giveBack);
    const std::string cut = out.substr(last, giveBack - last);

    // `fg` has the same menu sent whole once more: the screen the stop must not have cut.
    ASSERT_TRUE(shell.continued()) << s.screenText();
    const std::string whole = s.output().substr(s.output().rfind(clear));
    EXPECT_EQ(cut.size(), whole.size()) << "the screen before the give-back was cut short";
    EXPECT_TRUE(cut == whole) << "the screen before the give-back differs from a whole one";
    EXPECT_TRUE(menuCursorOn(s, 23)) << s.screenText();
    EXPECT_TRUE(shell.endBoth()) << s.screenText();
}

// Without a shell's job control (the game started by `exec`, or as a terminal window's own
// command) nobody could continue a stopped game, and the kernel does not stop it: the game
// goes on, on its whole screen, in its own modes.
TEST(Terminal, AStopWithNoShellToContinueTheGameLetsItGoOnDrawing) {
    PtySession s;  // the game leads a session of its own: no shell above it
    s.writeFile("zarbset.dat", kSettingsFastest);
    s.start(ZARB_PATH);
    ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
    ASSERT_TRUE(s.waitUntilIdle());
    const int blocks = redBlocks(s);
    const uint64_t before = s.bytesReceived();
    s.sendSignal(SIGTSTP);
    ASSERT_TRUE(s.waitUntil([&] { return s.bytesReceived() > before; })) << "the stop was noticed";
    ASSERT_TRUE(s.waitUntilIdle());
    EXPECT_TRUE(s.alternateScreen());
    EXPECT_GE(redBlocks(s), blocks) << "the whole screen, not a blank one\n" << s.screenText();
    EXPECT_EQ(s.terminalModes().c_lflag & kEveryday, 0u) << "the game's own modes";
    EXPECT_NE(processState(s.pid()), 'T');
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143);
    expectRestored(s);
}

// Whether the process's main thread (which a signal from outside goes to) is inside its
// handler of `sig`, which blocks the signal there, and waits in a write.
bool handlingInAWrite(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    unsigned long long blocked = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    return (blocked >> (sig - 1) & 1) != 0 && systemCallOf(pid) == SYS_write;
}

// A crash while the terminal takes no more output: the terminal's modes are back before the
// normal screen is even sent, so whatever is typed from then on reaches the shell as a line.
// A write seen blocked may still go on: the pseudo-terminal moves what it holds toward its
// reader in the background, and on a busy machine that can come after the look, giving the
// crash's own bytes room. Then the crash is not caught in its write, and the whole is tried
// again (three times at most).
TEST(Terminal, ACrashPutsTheModesBackBeforeItSendsTheNormalScreen) {
    bool caught = false;
    for (int attempt = 1; attempt <= 3 && !caught; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        PtySession s;
        s.writeFile("zarbset.dat", kSettingsFastest);
        s.start(ZARB_PATH, {"ASAN_OPTIONS=handle_segv=0:detect_leaks=0"});  // the crash is the test's
        ASSERT_TRUE(s.waitUntil([&] { return redBlocks(s) > 0; }));
        ASSERT_TRUE(s.waitUntilIdle());
        ASSERT_TRUE(blockedInAWrite(s.pid()));
        s.sendSignal(SIGSEGV);
        // Nothing is read yet: the crash's own bytes wait in a write too.
        const pid_t game = s.pid();
        ASSERT_TRUE(lookUntil([&] { return handlingInAWrite(game, SIGSEGV) || processState(game) == 'Z' || processState(game) == '?'; }));
        caught = handlingInAWrite(game, SIGSEGV);
        if (caught) {
            EXPECT_EQ(s.terminalModes().c_lflag & kEveryday, kEveryday) << "the modes as they were found";
        }
        EXPECT_EQ(s.waitForExit(), 128 + SIGSEGV);
        expectRestored(s);
    }
    EXPECT_TRUE(caught) << "the crash was never caught in its own write";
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
