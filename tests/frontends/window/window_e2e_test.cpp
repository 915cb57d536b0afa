// The built programs in a real window on a virtual desktop, as a player meets them: typed at
// with xdotool, read back cell by cell from the window's pixels. Few and strong; the headless
// tests carry the rules.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/pty_harness.h"
#include "tests/harness/window_harness.h"

namespace zarb::windowtest {
namespace {

const std::string kUnit1("\x01\x00", 2);   // the shortest intro; the farewell shows 100 ms
const std::string kUnit10("\x0a\x00", 2);  // 100 ms a step

bool menuCursorOn(const Shot& shot, int row) {
    const CellSeen c = shot.cell(30, row);
    return c.known && c.glyph == 2 && c.foreground == 5;
}

bool shows(const Shot& shot, int row, const std::string& text) { return shot.rowText(row).find(text) != std::string::npos; }

bool showsAnywhere(const Shot& shot, const std::string& text) {
    for (int row = 1; row <= 50; ++row)
        if (shows(shot, row, text)) return true;
    return false;
}

// A high-score table of fifteen entries "A" with no points: any finished game ranks.
std::string tableOfZeros() {
    std::string record(260, '\0');
    record[0] = 1;
    record[1] = 'A';
    record[258] = 1;
    std::string table;
    for (int k = 0; k < 15; ++k) table += record;
    return table;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

class WindowE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (windowToolsPresent()) desktop_ = new VirtualDesktop();
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        if (!desktop_ || !desktop_->running()) GTEST_SKIP() << "no Xvfb and xdotool to run a window on";
    }
    // Starts zarb in a window at this pace and waits for its menu.
    static void startAtTheMenu(WindowSession& s, const std::string& settings) {
        s.writeFile("zarbset.dat", settings);
        s.start(ZARB_PATH, {"--window", "--scale", "1"});
        ASSERT_NE(s.waitForWindow(), 0u) << s.output();
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s)) << s.lastShot().text();
    }
    static VirtualDesktop* desktop_;
};
VirtualDesktop* WindowE2e::desktop_ = nullptr;

TEST_F(WindowE2e, TheMenuAfterTheIntroKeysMoveItsCursorNoneLostKonecEnds) {
    WindowSession s(*desktop_);
    s.writeFile("zarbset.dat", kUnit1);
    s.start(ZARB_PATH, {"--window", "--scale", "1"});
    ASSERT_NE(s.waitForWindow(), 0u) << s.output();
    EXPECT_EQ(s.windowTitle(), "ZARB");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23) && shows(shot, 23, "START 1 ZARB"); }, 30s))
        << s.lastShot().text();
    // Read once the window has drawn its menu: the icon is set just after the window maps, and
    // a loaded machine may show the window before that.
    EXPECT_TRUE(s.windowHasIcon());
    EXPECT_EQ(s.lastShot().width(), 640);
    EXPECT_EQ(s.lastShot().height(), 400);
    EXPECT_EQ(s.lastShot().cell(40, 1).glyph, 219);  // the red banner, seamless blocks
    EXPECT_EQ(s.lastShot().cell(40, 1).foreground, 4);

    s.key("Down");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 25) && !menuCursorOn(shot, 23); }));

    // A flood of keys, each read as one value: 301 more Downs go round the six items to row 27.
    std::string downs;
    for (int i = 0; i < 301; ++i) downs += "Down ";
    s.key(downs, 2);
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 27); }, 20s));

    s.key("Down Down Down");  // KONEC
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 33); }));
    ASSERT_TRUE(s.holdInItsWait());  // the key waits for the game, held from here on
    s.key("Return");
    // The farewell shows for 100 ms before the program ends: looked at in each of its waits.
    const WindowSession::Stepped farewell = s.stepUntil([](const Shot& shot) { return shows(shot, 25, "To je vse..."); }, 100ms);
    EXPECT_TRUE(farewell.seen || !farewell.sure) << s.lastShot().text();
    if (!farewell.seen) std::printf("the test was held up longer than the farewell lasts: not looked at\n");
    EXPECT_EQ(s.waitForExit(), 0) << s.output();
}

TEST_F(WindowE2e, TheWormStepsOneCellAFrameAndTheCloseButtonEndsLikeCtrlBreak) {
    WindowSession s(*desktop_);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, kUnit10));
    const auto scoresBefore = s.readFile("zarbdata.dat");

    s.key("Return");
    const auto headAt = [](const Shot& shot) {
        for (int column = 2; column <= 49; ++column) {
            const CellSeen c = shot.cell(column, 2);
            if (c.known && c.glyph == 2) return column;
        }
        return 0;
    };
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return headAt(shot) == 2 && shows(shot, 49, "ZIVOTY"); }))
        << s.lastShot().text();

    // The worm runs right along row 2, a cell each 100 ms. The game is held in each pause and
    // let go for a moment: a held game takes at most one step when let go (its time line drops
    // what it was held), so each picture shows the head where the last one did or one cell on,
    // as long as no moment lasted half a step. A longer one starts the count again.
    s.type("x");
    std::vector<int> seen;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (seen.size() < 5 && std::chrono::steady_clock::now() < until) {
        const auto letGo = std::chrono::steady_clock::now();
        if (!seen.empty()) s.letGo();
        ASSERT_TRUE(s.holdInItsWait()) << s.output();
        if (std::chrono::steady_clock::now() - letGo >= 50ms) seen.clear();
        const int column = headAt(s.shot());
        if (column != 0 && (seen.empty() || column != seen.back())) seen.push_back(column);
        if (seen.empty()) s.release();  // nothing held to count from: the next look lets it go itself
    }
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << "step " << i;
    EXPECT_EQ(s.shot().cell(seen.back() - 1, 2).glyph, 219);  // the body behind it
    s.release();

    s.closeWindow();
    EXPECT_EQ(s.waitForExit(), 255) << s.output();
    EXPECT_EQ(s.readFile("zarbdata.dat"), scoresBefore);
}

// Minimized, the game is paused: it takes no step while nobody sees it; back, the title asks
// for a key and the worm stands until one comes, a key the game does not get (a Down would
// turn the worm); then the worm goes on a cell a step, without a burst of the steps missed.
TEST_F(WindowE2e, MinimizedTheGameTakesNoStepAndGoesOnAfterAKeyItDoesNotGet) {
    WindowSession s(*desktop_);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, std::string("\x14\x00", 2)));  // 200 ms a step
    const auto headAt = [](const Shot& shot) {
        for (int column = 2; column <= 49; ++column) {
            const CellSeen c = shot.cell(column, 2);
            if (c.known && c.glyph == 2) return column;
        }
        return 0;
    };
    const auto titleBecomes = [&](const std::string& title) {
        for (int i = 0; i < 500 && s.windowTitle() != title; ++i) std::this_thread::sleep_for(10ms);
        return s.windowTitle() == title;
    };
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return headAt(shot) == 2; })) << s.lastShot().text();
    s.type("x");
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return headAt(shot) >= 4; })) << s.lastShot().text();
    const int before = headAt(s.lastShot());

    s.minimizeWindow();
    ASSERT_TRUE(titleBecomes("ZARB (paused: press a key)")) << s.windowTitle();
    std::this_thread::sleep_for(1200ms);  // six steps' time
    s.restoreWindow();
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return headAt(shot) != 0; })) << s.lastShot().text();
    const int back = headAt(s.lastShot());
    EXPECT_LE(back - before, 2) << "the worm ran on while minimized";
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(headAt(s.shot()), back) << "the worm ran on before a key";
    EXPECT_EQ(s.windowTitle(), "ZARB (paused: press a key)");

    s.key("Down");
    ASSERT_TRUE(titleBecomes("ZARB")) << s.windowTitle();
    std::vector<int> seen{back};
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) {
        const int column = headAt(shot);
        if (column != 0 && column != seen.back()) seen.push_back(column);
        return seen.size() >= 4;
    })) << s.lastShot().text();
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << "step " << i;
    s.key("Escape");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return showsAnywhere(shot, "PROHRAL SI"); })) << s.lastShot().text();
}

// Closing the window on the high-score table after a campaign, over and over, with the sound
// device resting and opening again (the dummy driver opens; without a card none does): each
// program ends like Ctrl+Break, never through an error of the display's protocol.
TEST_F(WindowE2e, ClosingTheWindowOnTheTableAfterACampaignEndsLikeCtrlBreakEveryTime) {
    constexpr int kPrograms = 4;
    for (int i = 0; i < kPrograms; ++i) {
        SCOPED_TRACE(i);
        WindowSession s(*desktop_);
        s.writeFile("zarbset.dat", kUnit1);
        s.writeFile("zarbdata.dat", tableOfZeros());
        // Half of them with a sound device that opens, rests after half a second and opens
        // again at the next tone.
        std::vector<std::string> environment;
        if (i % 2 == 0) environment.push_back("SDL_AUDIODRIVER=dummy");
        s.start(ZARB_PATH, {"--window", "--scale", "1"}, environment);
        ASSERT_NE(s.waitForWindow(), 0u) << s.output();
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s)) << s.lastShot().text();
        s.key("Return");
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.cell(2, 2).glyph == 2; })) << s.lastShot().text();
        s.key("x Escape");
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return showsAnywhere(shot, "PROHRAL SI"); })) << s.lastShot().text();
        s.key("Return x");
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shows(shot, 16, "1."); })) << s.output();
        // The table's tones are over: the device rests, and the close comes as it opens again
        // or shuts down.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * i));
        s.closeWindow();
        EXPECT_EQ(s.waitForExit(), 255) << s.output();
        EXPECT_EQ(s.output().find("X Error"), std::string::npos) << s.output();
    }
}

// A request about a window that is no more fails at the display; the program is not ended by
// that (the display library's own handler would end it with exit code 1), and it still ends
// as it is told.
TEST_F(WindowE2e, ARequestTheDisplayRefusesEndsNothing) {
    WindowSession s(*desktop_);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, kUnit1));
    s.destroyWindow();
    s.key("Down");  // keys still come to nothing; the menu's cursor would move and redraw
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the blink redraws meanwhile
    s.signal(SIGTERM);
    EXPECT_EQ(s.waitForExit(), 143) << s.output();
    EXPECT_EQ(s.output().find("X Error"), std::string::npos) << s.output();
}

// Full screen switched on and off in a burst, with the window resized in between: whatever
// order the events come in, the picture ends laid out for the window's real size, at the
// largest whole scale that fits, centred on black.
TEST_F(WindowE2e, ABurstOfFullScreenTogglesAndResizesEndsWithThePictureFittingTheWindow) {
    WindowSession s(*desktop_);
    s.start(ZARBSET_PATH, {"--window", "--scale", "1"});
    ASSERT_NE(s.waitForWindow(), 0u) << s.output();
    const auto boxOn = [](const Shot& shot, int row) {
        const CellSeen c = shot.cell(30, row);
        return c.glyph == 218 && c.foreground == 14;
    };
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return boxOn(shot, 25); }));
    for (int round = 0; round < 3; ++round) {
        s.key("F11", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.resizeWindow(640, 400);
        s.key("alt+Return", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.key("F11", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.resizeWindow(700, 500);
        s.key("alt+Return", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Whatever size the window has now, the picture fills it at the largest whole scale that
    // fits, centred, with black around it.
    const auto fits = [&](const Shot& shot) {
        const int scale = std::min(shot.width() / 640, shot.height() / 400);
        if (scale < 1) return false;
        const int left = (shot.width() - 640 * scale) / 2, top = (shot.height() - 400 * scale) / 2;
        if (!boxOn(shot.crop(left, top, 640 * scale, 400 * scale), 25)) return false;
        const int middleX = shot.width() / 2, middleY = shot.height() / 2;
        return (left == 0 || (shot.pixel(left - 1, middleY) == 0 && shot.pixel(left + 640 * scale, middleY) == 0)) &&
               (top == 0 || (shot.pixel(middleX, top - 1) == 0 && shot.pixel(middleX, top + 400 * scale) == 0));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // most of the burst's events are in
    ASSERT_TRUE(s.waitUntil(fits)) << s.lastShot().width() << " x " << s.lastShot().height() << "\n"
                                       << s.lastShot().text();
    s.key("Escape");
    EXPECT_EQ(s.waitForExit(), 0) << s.output();
}

// Started from a terminal, the window keeps the media libraries' talk while they open the
// display and the sound device off that terminal (the sound library says much when there is
// no sound card); our own notes still reach it.
TEST_F(WindowE2e, StartedFromATerminalOnlyOurOwnNotesReachIt) {
    WindowSession s(*desktop_);
    s.writeFile("zarbset.dat", kUnit1);
    s.stderrOnATerminal();
    s.start(ZARB_PATH, {"--window", "--scale", "100"}, {"SDL_AUDIODRIVER=alsa"});
    ASSERT_NE(s.waitForWindow(), 0u) << s.terminalOutput();
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s)) << s.lastShot().text();
    s.key("Down Up");  // tones: the device opens again if it rested
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    s.key("ctrl+c");
    EXPECT_EQ(s.waitForExit(), 255) << s.terminalOutput();
    const std::string said = s.terminalOutput();
    EXPECT_NE(said.find("--scale 100 does not fit the desktop"), std::string::npos) << said;
    EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(WindowE2e, ANameWithAnAcuteTypedInTheSelectionShowsOnThePanel) {
    WindowSession s(*desktop_);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, kUnit1));
    s.key("Down Down");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 27); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return showsAnywhere(shot, "VICE HRACU"); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shows(shot, 27, "JMENO HRACE : "); }));
    s.type("Ev\xc3\xa1");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.cell(46, 27).glyph == 160; })) << s.lastShot().text();
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return showsAnywhere(shot, "VYBER SI ZARBA"); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 27); }));
    s.key("Up Up");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.cell(61, 3).glyph == 'E'; })) << s.lastShot().text();
    EXPECT_EQ(s.lastShot().cell(62, 3).glyph, 'v');
    EXPECT_EQ(s.lastShot().cell(63, 3).glyph, 160);
    s.key("ctrl+c");
    EXPECT_EQ(s.waitForExit(), 255) << s.output();
}

TEST_F(WindowE2e, ClosingTheWindowWhileTheLineEditorWaitsEndsLikeCtrlBreak) {
    WindowSession s(*desktop_);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, kUnit1));
    s.key("Down Down Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return showsAnywhere(shot, "VICE HRACU"); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shows(shot, 27, "JMENO HRACE : "); }));
    s.type("Ev");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.cell(45, 27).glyph == 'v'; })) << s.lastShot().text();
    s.closeWindow();
    EXPECT_EQ(s.waitForExit(), 255) << s.output();
}

TEST_F(WindowE2e, ZarbsetAtTheLargestScaleThatFitsResizedWritesTheChosenPaceEscEnds) {
    WindowSession s(*desktop_);
    s.start(ZARBSET_PATH, {"--window", "--scale", "100"});
    ASSERT_NE(s.waitForWindow(), 0u) << s.output();
    EXPECT_EQ(s.windowTitle(), "ZARBSET");  // the setup's own title, not the game's
    const auto boxOn = [](const Shot& shot, int row) {
        const CellSeen c = shot.cell(30, row);
        return c.glyph == 218 && c.foreground == 14;
    };
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return boxOn(shot, 25); }));
    // The desktop is 1280 x 1024: scale 2 fits, 100 does not.
    EXPECT_EQ(s.lastShot().width(), 1280);
    EXPECT_EQ(s.lastShot().height(), 800);
    EXPECT_NE(s.output().find("--scale 100 does not fit the desktop"), std::string::npos) << s.output();

    // A taller window keeps the whole scale, centred on black; a smaller one gets the largest
    // whole scale that fits. (The window stays on the 1280 x 1024 screen to be photographed.)
    s.resizeWindow(1280, 900);
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) {
        return shot.height() == 900 && boxOn(shot.crop(0, 50, 1280, 800), 25) && shot.pixel(640, 49) == 0 &&
               shot.pixel(640, 850) == 0;
    })) << s.lastShot().width() << " x " << s.lastShot().height();
    s.resizeWindow(1000, 700);
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) {
        return shot.width() == 1000 && boxOn(shot.crop(180, 150, 640, 400), 25) && shot.pixel(179, 350) == 0 &&
               shot.pixel(820, 350) == 0;
    })) << s.lastShot().width() << " x " << s.lastShot().height();

    s.key("Down Down");
    ASSERT_TRUE(s.waitUntil([&](const Shot& shot) { return boxOn(shot.crop(180, 150, 640, 400), 29); }));
    s.key("Return");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) {
        const Shot picture = shot.crop(180, 150, 640, 400);
        return picture.cell(29, 30).glyph == 26 && picture.cell(52, 30).glyph == 27;
    }));
    EXPECT_EQ(s.readFile("zarbset.dat"), std::string("\x0A\x00", 2));
    s.key("Escape");
    EXPECT_EQ(s.waitForExit(), 0) << s.output();
}

TEST_F(WindowE2e, ClosingCtrlCAndSignalsBeforeAnyEnterEndZarbsetWritingNothing) {
    struct Way {
        const char* name;
        int exitCode;
    };
    for (const Way way : {Way{"close", 255}, Way{"ctrl+c", 255}, Way{"SIGINT", 255}, Way{"SIGTERM", 143}, Way{"SIGHUP", 129}}) {
        SCOPED_TRACE(way.name);
        WindowSession s(*desktop_);
        s.start(ZARBSET_PATH, {"--window", "--scale", "1"});
        ASSERT_NE(s.waitForWindow(), 0u) << s.output();
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.cell(30, 25).glyph == 218; }));
        const std::string name = way.name;
        if (name == "close") s.closeWindow();
        if (name == "ctrl+c") s.key("ctrl+c");
        if (name == "SIGINT") s.signal(SIGINT);
        if (name == "SIGTERM") s.signal(SIGTERM);
        if (name == "SIGHUP") s.signal(SIGHUP);
        EXPECT_EQ(s.waitForExit(), way.exitCode) << s.output();
        EXPECT_TRUE(namesIn(s.folder()).empty());
    }
}

// Shift+F12 is the window's own: it never reaches the game, it turns the sound off and on,
// and the title says which. Started muted, no sound device is opened until it is unmuted
// (the audio library's disk driver makes its file at the opening).
TEST_F(WindowE2e, ShiftF12MutesAndUnmutesTheTitleSaysSoAndMutedOpensNoDevice) {
    WindowSession s(*desktop_);
    s.writeFile("zarbset.dat", kUnit1);
    s.start(ZARB_PATH, {"--window", "--scale", "1", "--mute"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=sound.raw"});
    ASSERT_NE(s.waitForWindow(), 0u) << s.output();
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s)) << s.lastShot().text();
    EXPECT_EQ(s.windowTitle(), "ZARB (muted)");
    EXPECT_FALSE(s.readFile("sound.raw")) << "the intro opened a sound device";

    const auto titleBecomes = [&](const std::string& title) {
        for (int i = 0; i < 3000 && s.windowTitle() != title; ++i) std::this_thread::sleep_for(10ms);
        return s.windowTitle() == title;
    };
    const auto heard = [&] {
        const auto bytes = s.readFile("sound.raw").value_or("");
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto sample = static_cast<int16_t>(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8);
            if (std::abs(sample) > 1000) return true;
        }
        return false;
    };
    s.key("shift+F12");
    ASSERT_TRUE(titleBecomes("ZARB")) << s.windowTitle();
    // Every key the menu reads beeps: had the press reached the game, it would sound now.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(heard());
    s.key("Down");  // beeps, now heard
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 25) && !menuCursorOn(shot, 23); }));
    for (int i = 0; i < 3000 && !heard(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(heard());

    s.key("shift+F12");
    ASSERT_TRUE(titleBecomes("ZARB (muted)")) << s.windowTitle();
    s.key("Down");
    ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 27) && !menuCursorOn(shot, 25); }));
    s.closeWindow();
    EXPECT_EQ(s.waitForExit(), 255) << s.output();
}

TEST_F(WindowE2e, ADisplayThatGoesAwayEndsTheProgramWith129) {
    VirtualDesktop own;
    ASSERT_TRUE(own.running());
    WindowSession s(own);
    ASSERT_NO_FATAL_FAILURE(startAtTheMenu(s, kUnit1));
    own.stop();
    EXPECT_EQ(s.waitForExit(), 129) << s.output();
    EXPECT_NE(s.output().find("zarb: the display has gone away"), std::string::npos) << s.output();
}

// These start no window: nothing of the desktop is needed.
// A session recorded in the window passes --check and plays again in a window.
TEST_F(WindowE2e, ASessionRecordedInTheWindowChecksAndPlaysAgain) {
    const std::string recording = (std::filesystem::current_path() / "window.zarbreplay").string();
    {
        WindowSession s(*desktop_);
        s.writeFile("zarbset.dat", kUnit1);
        s.start(ZARB_PATH, {"--window", "--scale", "1", "--record", recording});
        ASSERT_NE(s.waitForWindow(), 0u) << s.output();
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s)) << s.lastShot().text();
        s.key("Down Down Down Down Down");  // KONEC
        ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 33); }));
        s.key("Return");
        EXPECT_EQ(s.waitForExit(), 0) << s.output();
    }
    std::FILE* check = popen((std::string(ZARB_PATH) + " --replay '" + recording + "' --check 2>&1").c_str(), "r");
    std::string line;
    for (int c; (c = std::fgetc(check)) != EOF;) line += static_cast<char>(c);
    EXPECT_EQ(pclose(check), 0) << line;
    EXPECT_EQ(line, "replay ok: 6 steps\n");

    WindowSession watched(*desktop_);  // no files: they come from the recording
    watched.start(ZARB_PATH, {"--window", "--scale", "1", "--replay", recording, "--speed", "2"});
    ASSERT_NE(watched.waitForWindow(), 0u) << watched.output();
    // At twice the pace the farewell shows for 50 ms: looked at in each of its waits.
    const WindowSession::Stepped farewell =
        watched.stepUntil([](const Shot& shot) { return shows(shot, 25, "To je vse..."); }, 50ms, 60s);
    EXPECT_TRUE(farewell.seen || !farewell.sure) << watched.lastShot().text();
    if (!farewell.seen) std::printf("the test was held up longer than the farewell lasts: not looked at\n");
    EXPECT_EQ(watched.waitForExit(), 0) << watched.output();
    EXPECT_FALSE(watched.readFile("zarbset.dat"));

    // Ended from outside while it plays (paused in its intro), it ends as a game would, and Esc
    // with an exit code of its own.
    const struct {
        std::string how;
        int exitCode;
    } ends[] = {{"SIGTERM", 143}, {"close", 255}, {"Escape", 75}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.how);
        WindowSession stopped(*desktop_);
        stopped.start(ZARB_PATH, {"--window", "--scale", "1", "--replay", recording});
        ASSERT_NE(stopped.waitForWindow(), 0u) << stopped.output();
        stopped.key("space");
        if (end.how == "SIGTERM") stopped.signal(SIGTERM);
        if (end.how == "close") stopped.closeWindow();
        if (end.how == "Escape") stopped.key("Escape");
        EXPECT_EQ(stopped.waitForExit(), end.exitCode) << stopped.output();
        EXPECT_EQ(stopped.output().find("replay differs"), std::string::npos) << stopped.output();
        EXPECT_EQ(stopped.output().find("zarb: the viewer ended the playback at step ") != std::string::npos,
                  end.exitCode == 75)
            << stopped.output();
    }
}

TEST(WindowCommandLine, NoDisplayOrABadOptionSaysWhyAndStartsNothing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--window"}, 1, "zarb: no display for a window; start it on a terminal or set DISPLAY\n"},
        {{"DISPLAY=:39", "--window"}, 1, "zarb: no display for a window; start it on a terminal or set DISPLAY\n"},
        {{"--window", "--scale", "0"}, 64, "zarb: --scale needs a whole number from 1 up, not '0'; usage: zarb "},
        {{"--aspect", "5:4"}, 64, "zarb: --aspect is 1:1 or 4:3, not '5:4'; usage: zarb "},
        {{"--bogus"}, 64, "zarb: unknown option '--bogus'; usage: zarb "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string command = [&] {
            // No display, or one that nobody serves.
            std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
            std::size_t first = 0;
            if (c.args[0].rfind("DISPLAY=", 0) == 0) line += " " + c.args[first++];
            line += " " + std::string(ZARB_PATH);
            for (std::size_t i = first; i < c.args.size(); ++i) line += " '" + c.args[i] + "'";
            return line + " </dev/null 2>&1";
        }();
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(output.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

// The same screen in the window as on the terminal: every cell the picture shows for sure, by
// its glyph and colours (a solid cell by its one colour).
bool sameAsTerminal(const Shot& shot, const e2e::PtySession& terminal) {
    int compared = 0;
    for (int row = 1; row <= 50; ++row)
        for (int column = 1; column <= 80; ++column) {
            const CellSeen c = shot.cell(column, row);
            if (!c.known || c.underCursor) continue;
            ++compared;
            const uint8_t glyph = terminal.glyph(column, row);
            if (c.solid) {
                const bool blank = glyph == 32 || glyph == 0 || glyph == 255;
                if (!(glyph == 219 && terminal.foreground(column, row) == c.foreground) &&
                    !(blank && terminal.background(column, row) == c.foreground))
                    return false;
            } else if (c.glyph != glyph || c.foreground != terminal.foreground(column, row) ||
                       c.background != terminal.background(column, row)) {
                return false;
            }
        }
    return compared > 3900;  // nearly every cell: a picture half drawn says nothing
}

// A host in a window, its guest on a terminal: the window's title says how to join, the
// terminal's arrows steer player two, and both show the same screens to KONEC.
TEST_F(WindowE2e, AHostInAWindowAndAGuestOnATerminalPlayOneSessionOnTheSameScreens) {
    WindowSession host(*desktop_);
    host.writeFile("zarbset.dat", kUnit10);
    host.start(ZARB_PATH, {"--window", "--scale", "1", "--host", "--port", "0"});
    ASSERT_NE(host.waitForWindow(), 0u) << host.output();
    std::smatch m;
    std::string said;
    ASSERT_TRUE(host.waitUntil([&](const Shot&) {
        said = host.output();
        return std::regex_search(said, m, std::regex(R"(zarb --join \S+:(\d+)/([0-9a-z-]+))"));
    })) << said;
    const std::string code = m[2];
    // Its own server listens on every address; the test reaches it on the loopback one.
    const std::string target = "127.0.0.1:" + m[1].str() + "/" + code;
    EXPECT_NE(host.windowTitle().find("zarb --join "), std::string::npos) << host.windowTitle();
    EXPECT_NE(host.windowTitle().find(code), std::string::npos) << host.windowTitle();

    e2e::PtySession guest;
    guest.start(ZARB_PATH, {}, {"--join", target});
    const auto both = [&](const std::function<bool(const Shot&)>& ready) {
        return host.waitUntil([&](const Shot& shot) {
            guest.drain();
            return ready(shot);
        });
    };
    ASSERT_TRUE(both([&](const Shot& shot) { return menuCursorOn(shot, 23) && sameAsTerminal(shot, guest); }))
        << host.lastShot().text() << guest.screenText();
    host.key("Down");
    host.key("Return");
    ASSERT_TRUE(both([&](const Shot& shot) { return shows(shot, 18, "HRAC 2") && sameAsTerminal(shot, guest); }))
        << host.lastShot().text() << guest.screenText();
    host.type("x");
    guest.type(e2e::keys::kUp);
    // Player two's head goes up from its corner, in the window.
    ASSERT_TRUE(both([&](const Shot& shot) {
        for (int row = 2; row <= 45; ++row)
            for (int column = 40; column <= 49; ++column)
                if (shot.cell(column, row).glyph == 2 && !shot.cell(column, row).solid) return true;
        return false;
    })) << host.lastShot().text();
    host.key("Escape");
    ASSERT_TRUE(both([&](const Shot& shot) { return menuCursorOn(shot, 25) && sameAsTerminal(shot, guest); }))
        << host.lastShot().text() << guest.screenText();
    host.key("Down Down Down Down");
    ASSERT_TRUE(both([&](const Shot& shot) { return menuCursorOn(shot, 33); }));
    host.key("Return");
    EXPECT_EQ(guest.waitForExit(), 0) << guest.screenText();
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

}  // namespace
}  // namespace zarb::windowtest
