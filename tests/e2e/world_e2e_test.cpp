// The daily challenge as a player meets it: zarb --daily on a real terminal against a real
// zarb-server, a campaign given up with Esc, and the day's place printed once the game has
// given the terminal back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

// zarb-server on a free loopback port, its database in `folder`; stopped by its process id.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& folder) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string database = (folder / "world.db").string();
            ::execl(ZARB_SERVER_PATH, ZARB_SERVER_PATH, "--listen", "127.0.0.1:0", "--database", database.c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(out[1]);
        // Its first line names the port: "zarb-server: listening on 127.0.0.1, port N".
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
        output_ = out[0];
        const std::size_t at = line.find("port ");
        if (at != std::string::npos) port_ = std::stoi(line.substr(at + 5));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

std::string todayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

std::string deliveredLikeTable() {
    std::string bytes;
    for (int k = 1; k <= 15; ++k) {
        std::string record(260, '\0');
        const std::string name = "HRAC " + std::string(1, char('A' + k - 1));
        record[0] = static_cast<char>(name.size());
        record.replace(1, name.size(), name);
        record[256] = static_cast<char>(100 - k);
        record[258] = 1;
        bytes += record;
    }
    return bytes;
}

TEST(WorldE2e, TheDailyChallengeIsPlayedAndSentToTheDaysTable) {
    PtySession s;
    ServerProcess server(s.folder());
    ASSERT_GT(server.port(), 0) << "zarb-server did not start";
    s.writeFile("zarbset.dat", settingsFor(1));
    s.writeFile("zarbdata.dat", deliveredLikeTable());
    s.start(ZARB_PATH, {}, {"--daily", "127.0.0.1:" + std::to_string(server.port())});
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
    ASSERT_TRUE(s.waitUntil([&] { return s.screenContains("HRAC 1"); })) << s.screenText();
    s.type("x");
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
    s.type(keys::kDown);
    s.type(keys::kEnter);

    const std::string day = todayUtc();
    ASSERT_TRUE(s.waitForText("place 1 of " + day)) << s.screenText();
    EXPECT_TRUE(s.screenContains("on the world's table")) << s.screenText();
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_TRUE(s.readFile("daily-" + day + ".zarbreplay"));
}

}  // namespace
}  // namespace zarb::e2e
