// The game as installed: `cmake --install` into a fresh tree, then the installed commands
// started in a terminal from an unrelated folder, as a player types them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"
#include "tests/harness/server_process.h"

namespace zarb::e2e {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One installation for the whole suite, under /usr in its own DESTDIR.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "zarb-installed-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        std::string command = "DESTDIR='" + root_.string() + "' '" ZARB_CMAKE "' --install '" ZARB_BINARY_DIR
                              "' --component zarb --prefix /usr >'" + (root_ / "install.log").string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << contents(root_ / "install.log").value_or("");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static fs::path command(const char* name) { return root_ / "usr/games" / name; }

    // A folder of its own for a home, outside the session's folder.
    fs::path freshHome() {
        fs::path home = root_ / ("home-" + std::to_string(homes_++));
        fs::create_directories(home);
        return home;
    }

    static inline fs::path root_;
    static inline int homes_ = 0;
};

TEST_F(Installed, ThePlayersFolderIsMadeAndTheGamePlaysThere) {
    const fs::path home = freshHome();
    PtySession s;  // an unrelated, empty folder
    s.start(command("zarb"), {"HOME=" + home.string(), "XDG_DATA_HOME="});
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kUp);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 33) && !menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    EXPECT_TRUE(s.waitForOutput("To je vse...")) << s.screenText();  // shown for a moment
    EXPECT_EQ(s.waitForExit(), 0);

    const fs::path players = home / ".local/share/zarb";
    EXPECT_EQ(contents(players / "zarbset.dat"), settingsFor(10));
    EXPECT_EQ(contents(players / "zarbdata.dat"), contents(root_ / "usr/share/games/zarb/zarbdata.dat"));
    EXPECT_EQ(contents(players / "zarbdata.dat").value_or("").size(), 3900u);
    EXPECT_TRUE(fs::is_empty(s.folder())) << "nothing is written where the game was started";
}

TEST_F(Installed, TheSetupWritesThePlayersSettings) {
    const fs::path home = freshHome();
    PtySession s;
    s.start(command("zarbset"), {"HOME=" + home.string(), "XDG_DATA_HOME="});
    ASSERT_TRUE(s.waitForText("Pomaly pocitac")) << s.screenText();
    // The choice's box in column 30, the markers beside the chosen one.
    const auto boxOn = [&](int row) { return s.glyph(30, row) == 218 && s.foreground(30, row) == 14; };
    ASSERT_TRUE(s.waitUntil([&] { return boxOn(25); })) << s.screenText();
    s.type(keys::kUp);  // from the first choice round to the last, Pomaly pocitac
    ASSERT_TRUE(s.waitUntil([&] { return boxOn(31); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(29, 32) == 26 && s.glyph(52, 32) == 27; })) << s.screenText();
    s.type(keys::kEsc);
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_EQ(contents(home / ".local/share/zarb/zarbset.dat"), settingsFor(1));
    EXPECT_TRUE(fs::is_empty(s.folder()));
}

// Asked for in the player's settings, the launcher offers to send the game once it has ended,
// on the terminal the game gave back; the answer is the place.
TEST_F(Installed, TheGameIsOfferedToTheWorldsTableAfterItEnded) {
    const fs::path home = freshHome();
    harness::ServerProcess server(ZARB_SERVER_PATH, home);
    ASSERT_GT(server.port(), 0);
    const fs::path players = home / ".local/share/zarb";
    fs::create_directories(players);
    std::ofstream(players / "world-table.conf") << "# sent after each game\noffer = yes\nserver = 127.0.0.1:"
                                                 << server.port() << "\n";
    PtySession s;
    s.start(command("zarb"), {"HOME=" + home.string(), "XDG_DATA_HOME="});
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("ZIVOTY")) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(2, 2) == 2 && s.foreground(2, 2) == 5; })) << s.screenText();
    s.type("x");
    s.type(keys::kEsc);
    ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
    s.type(keys::kEnter);
    s.type("x");
    ASSERT_TRUE(s.waitForText("SLUNECNICE")) << s.screenText();  // the table, from the delivered file
    s.type("x");
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
    s.type(keys::kDown);
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("Send this game to the world's table at 127.0.0.1:")) << s.screenText();
    s.type("y\r");
    ASSERT_TRUE(s.waitForText(": place 1 on the world's table")) << s.screenText();
    EXPECT_EQ(s.waitForExit(), 0);
}

TEST_F(Installed, AFolderNamedOnTheCommandLineIsUsedAsItIs) {
    // A read-only folder without a settings file: the game's own stop for a missing file,
    // nothing made in it, and the player's folder left alone.
    const fs::path home = freshHome();
    const fs::path readOnly = root_ / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    PtySession s;
    const fs::path script = s.folder() / "start";
    std::ofstream(script) << "#!/bin/sh\nexec '" << command("zarb").string() << "' --folder '" << readOnly.string()
                          << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    s.start(script, {"HOME=" + home.string()});
    EXPECT_EQ(s.waitForExit(), 2);
    EXPECT_TRUE(s.screenContains("Runtime error 002 at ")) << s.screenText();
    EXPECT_TRUE(fs::is_empty(readOnly));
    EXPECT_FALSE(fs::exists(home / ".local"));
}

// The programs do not link the media library; they find it when the first tone sounds and when
// a window is asked for. Both, installed: the sound through the library's disk driver, the window
// on its dummy display (no desktop needed), each still playing after a while.
TEST_F(Installed, FindsTheMediaLibraryForTheSoundAndTheWindow) {
    if (!ZARB_WITH_SDL2) GTEST_SKIP() << "built without the media library";
    for (const std::string frontend : {"", "--window"}) {
        SCOPED_TRACE(frontend.empty() ? "terminal" : frontend);
        const fs::path home = freshHome();
        PtySession s;
        const fs::path sound = s.folder() / "sound.raw";
        const fs::path script = s.folder() / "start";
        std::ofstream(script) << "#!/bin/sh\nexec '" << command("zarb").string() << "' " << frontend << "\n";
        fs::permissions(script, fs::perms::owner_all);
        s.start(script, {"HOME=" + home.string(), "XDG_DATA_HOME=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                         "SDL_DISKAUDIOFILE=" + sound.string()});
        if (frontend.empty()) {
            ASSERT_TRUE(s.waitForText("KONEC")) << s.screenText();
        }
        EXPECT_TRUE(s.waitUntil([&] { return contents(sound).value_or("").find_first_not_of('\0') != std::string::npos; }))
            << "the intro's tones were recorded";
        EXPECT_TRUE(s.running()) << s.screenText();
        s.sendSignal(SIGTERM);
        s.waitForExit();
    }
}

}  // namespace
}  // namespace zarb::e2e
