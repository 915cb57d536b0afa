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
#include "tests/harness/server_process.h"

namespace zarb::e2e {
namespace {

// Taken in UTC, not local time, so the result does not depend on the machine's time zone. A date
// such as 2031-04-09 is 10 characters plus the terminator, which fits the 16 bytes.
std::string todayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// Builds 15 records of 260 bytes, 3900 in all, zero wherever nothing is set. The first holds the
// length 6, then "HRAC A", 99 at offset 256 and 1 at 258; the last holds "HRAC O" and 85.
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
    // Declared after the session, so it is destroyed first, while the session whose folder it was
    // given still exists.
    harness::ServerProcess server(ZARB_SERVER_PATH, s.folder());
    ASSERT_GT(server.port(), 0) << "zarb-server did not start";
    s.writeFile("zarbset.dat", settingsFor(1));
    s.writeFile("zarbdata.dat", deliveredLikeTable());
    s.start(ZARB_PATH, {}, {"--daily", "127.0.0.1:" + std::to_string(server.port())});
    ASSERT_TRUE(s.waitForText("KONEC", 30s)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("ZIVOTY")) << s.screenText();
    // Keys for the game wait until glyph 2 in colour 5 stands at cell 2,2; the text alone is not
    // enough.
    ASSERT_TRUE(s.waitUntil([&] { return s.glyph(2, 2) == 2 && s.foreground(2, 2) == 5; })) << s.screenText();
    s.type("x");
    s.type(keys::kEsc);
    ASSERT_TRUE(s.waitForText(" PROHRAL SI ")) << s.screenText();
    s.type(keys::kEnter);
    s.type("x");
    // The table's own names end in the letters A to O, so this text cannot come from them.
    ASSERT_TRUE(s.waitUntil([&] { return s.screenContains("HRAC 1"); })) << s.screenText();
    s.type("x");
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 31); })) << s.screenText();
    s.type(keys::kDown);
    s.type(keys::kEnter);

    const std::string day = todayUtc();
    ASSERT_TRUE(s.waitForText("place 1 of " + day)) << s.screenText();
    EXPECT_TRUE(s.screenContains("on the world's table")) << s.screenText();
    EXPECT_EQ(s.waitForExit(), 0);
    // Looked for only after the exit; its presence is checked, not its content.
    EXPECT_TRUE(s.readFile("daily-" + day + ".zarbreplay"));
}

}  // namespace
}  // namespace zarb::e2e
