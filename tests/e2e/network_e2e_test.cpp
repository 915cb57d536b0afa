// A second player not at the keyboard, as players meet it on real terminals: two machines
// (two programs on the loopback address) playing one session through a server, a spectator
// who comes in late, a guest who drops out and comes back, and the computer as player two.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

namespace zarb::e2e {
namespace {

const std::string kTenthSecondSteps = settingsFor(10);

// Every cell as its glyph and colours: what two machines must show alike.
std::string cells(const PtySession& s) {
    std::string all;
    for (int row = 1; row <= 50; ++row)
        for (int column = 1; column <= 80; ++column) {
            all.push_back(static_cast<char>(s.glyph(column, row)));
            all.push_back(static_cast<char>(s.foreground(column, row) * 16 + s.background(column, row)));
        }
    return all;
}

// Waits on `s` until `ready` holds, reading the others meanwhile: a program whose output nobody
// reads stalls, and its peer waits for it.
bool waitReading(PtySession& s, std::initializer_list<PtySession*> others, const std::function<bool()>& ready) {
    return s.waitUntil([&] {
        for (PtySession* o : others) o->drain();
        return ready();
    });
}

// Reads both until they show the same screen.
bool sameScreen(PtySession& a, PtySession& b) {
    return a.waitUntil([&] {
        b.drain();
        return cells(a) == cells(b);
    });
}

// What the host said the other player types: "SERVER/CODE" from "zarb --join SERVER/CODE".
std::string joinTarget(PtySession& host) {
    if (!host.waitForOutput("Waiting for the other player")) return "";
    std::smatch m;
    const std::string& said = host.output();
    if (!std::regex_search(said, m, std::regex(R"(zarb --join (\S+:(\d+)/([0-9a-z-]+)))"))) return "";
    return m[1];
}

// A face of the playfield's interior whose cell satisfies `where`.
template <typename Where>
bool headWhere(const PtySession& s, Where where) {
    for (int row = 2; row <= 49; ++row)
        for (int column = 2; column <= 49; ++column)
            if (s.glyph(column, row) == 2 && s.foreground(column, row) == 5 && where(column, row)) return true;
    return false;
}

// `zarb --replay FILE --check` on the file: its exit code.
std::optional<int> checked(const std::filesystem::path& file) {
    PtySession check;
    check.start(ZARB_PATH, {}, {"--replay", file.string(), "--check"});
    return check.waitForExit();
}

// Reads every one of them (a program whose output nobody reads stalls, and its peer waits for
// it) until all have ended; then their exit codes.
std::vector<std::optional<int>> exitCodes(std::initializer_list<PtySession*> all) {
    const auto allEnded = [&] {
        bool running = false;
        for (PtySession* s : all) {
            s->drain();
            running = s->running() || running;
        }
        return !running;
    };
    for (PtySession* s : all) s->waitUntil(allEnded);
    std::vector<std::optional<int>> codes;
    for (PtySession* s : all) codes.push_back(s->waitForExit());
    return codes;
}

// From the main menu's first item down to KONEC and Enter.
void toKonec(PtySession& host) {
    for (int i = 0; i < 5 && !menuCursorOn(host, 33); ++i) {
        host.type(keys::kDown);
        host.waitUntil([&] { return menuCursorOn(host, 27 + 2 * i) || menuCursorOn(host, 33); });
    }
    host.type(keys::kEnter);
}

TEST(NetworkE2e, TwoTerminalsPlayOneSessionThroughAServerAWatcherFollowsAndEveryRecordingPassesTheCheck) {
    PtySession server;
    std::filesystem::create_directory(server.folder() / "kept");
    std::filesystem::create_directory(server.folder() / "site");
    server.writeFile("site/index.html", "<!doctype html>");
    server.start(ZARB_SERVER_PATH, {}, {"--listen", "127.0.0.1:0", "--recordings", "kept", "--site", "site"});
    ASSERT_TRUE(server.waitForText("port ")) << server.screenText();
    std::smatch m;
    const std::string listening = server.screenText();
    ASSERT_TRUE(std::regex_search(listening, m, std::regex(R"(port (\d+))")));
    const std::string port = m[1];

    PtySession host, guest, watcher;
    host.writeFile("zarbset.dat", kTenthSecondSteps);
    host.start(ZARB_PATH, {}, {"--host", "127.0.0.1:" + port, "--record", "host.rec"});
    const std::string target = joinTarget(host);
    ASSERT_EQ(target.rfind("127.0.0.1:" + port + "/", 0), 0u) << host.output();
    // The server serves the web page: the host gives its link to the session too.
    const std::string code = target.substr(target.find('/') + 1);
    EXPECT_NE(host.output().find("http://127.0.0.1:" + port + "/index.html#join=" + code), std::string::npos)
        << host.output();
    // The guest has no files of its own: it plays on the host's.
    guest.start(ZARB_PATH, {}, {"--join", target, "--record", "guest.rec"});

    for (PtySession* s : {&host, &guest})
        ASSERT_TRUE(waitReading(*s, {&host, &guest}, [&] { return menuCursorOn(*s, 23); })) << s->screenText();
    ASSERT_TRUE(sameScreen(host, guest));
    // While the host stands still the guest waits for it, saying so in its terminal's title
    // (it has no line below the game's screen), and leaves the game's screen as it was.
    const std::string before = cells(guest);
    ASSERT_TRUE(host.holdInItsWait());
    ASSERT_TRUE(guest.waitForOutput("\x1b]2;Cekam na spoluhrace\a")) << guest.screenText();
    EXPECT_EQ(cells(guest), before);
    host.release();
    // The host, let go, paints its whole screen again: read it meanwhile, or it stalls.
    ASSERT_TRUE(host.waitUntil([&] {
        guest.drain();
        return guest.output().find("\x1b[23;2t") != std::string::npos;
    })) << "the terminal's own title back";
    // The host's keys move the menus on both machines.
    host.type(keys::kDown);
    ASSERT_TRUE(waitReading(guest, {&host}, [&] { return menuCursorOn(guest, 25); })) << guest.screenText();
    host.type(keys::kEnter);
    ASSERT_TRUE(waitReading(guest, {&host}, [&] { return guest.screenContains("HRAC 2"); })) << guest.screenText();
    ASSERT_TRUE(sameScreen(host, guest)) << "the same thousand apples";

    // A watcher who comes in now catches up on what was played and shows the same board.
    watcher.start(ZARB_PATH, {}, {"--watch", target});
    ASSERT_TRUE(waitReading(watcher, {&host, &guest}, [&] { return watcher.screenContains("HRAC 2"); }))
        << watcher.screenText();
    ASSERT_TRUE(sameScreen(watcher, host));

    // The match: the guest's arrow keys steer player two, up from its corner.
    const auto all = {&host, &guest, &watcher};
    host.type("x");
    ASSERT_TRUE(waitReading(host, all, [&] { return !headWhere(host, [](int c, int r) { return c == 2 && r == 2; }); }));
    guest.type(keys::kUp);
    ASSERT_TRUE(waitReading(host, all, [&] { return headWhere(host, [](int c, int r) { return c >= 40 && r <= 45; }); }))
        << host.screenText();
    host.type(keys::kEsc);
    for (PtySession* s : all)
        ASSERT_TRUE(waitReading(*s, all, [&] { return menuCursorOn(*s, 25) && !s->screenContains("HRAC 2"); }))
            << s->screenText();
    ASSERT_TRUE(sameScreen(host, guest));
    ASSERT_TRUE(sameScreen(watcher, host));

    toKonec(host);
    EXPECT_EQ(exitCodes({&host, &guest, &watcher}), (std::vector<std::optional<int>>{0, 0, 0}));

    // One session, kept alike by both machines and by the server.
    ASSERT_TRUE(server.waitForText("recorded in")) << server.screenText();
    const std::string kept = server.screenText();
    ASSERT_TRUE(std::regex_search(kept, m, std::regex(R"(recorded in (kept/[0-9a-z-]+\.rec))")));
    for (const std::filesystem::path& file :
         {host.folder() / "host.rec", guest.folder() / "guest.rec", server.folder() / m[1].str()})
        EXPECT_EQ(checked(file), 0) << file;
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(NetworkE2e, TheHostsOwnServerKeepsADroppedGuestsSeatAndTheSameJoinTakesItBack) {
    PtySession host(80, 51), guest;  // the host's terminal has a line below the game's screen
    host.writeFile("zarbset.dat", kTenthSecondSteps);
    host.start(ZARB_PATH, {}, {"--host", "--port", "0", "--record", "host.rec"});
    // Its own server listens on every address; this test reaches it on the loopback one.
    std::string target = joinTarget(host);
    ASSERT_FALSE(target.empty()) << host.output();
    target = "127.0.0.1" + target.substr(target.rfind(':', target.find('/')));
    guest.start(ZARB_PATH, {}, {"--join", target});
    for (PtySession* s : {&host, &guest})
        ASSERT_TRUE(waitReading(*s, {&host, &guest}, [&] { return menuCursorOn(*s, 23); })) << s->screenText();
    host.type(keys::kDown);
    ASSERT_TRUE(waitReading(guest, {&host}, [&] { return menuCursorOn(guest, 25); })) << guest.screenText();
    host.type(keys::kEnter);
    ASSERT_TRUE(waitReading(guest, {&host}, [&] { return guest.screenContains("HRAC 2"); })) << guest.screenText();
    host.type("x");

    guest.sendSignal(SIGKILL);
    ASSERT_TRUE(host.waitUntil([&] { return host.rowText(51).find("Spoluhrac ztratil spojeni") != std::string::npos; }))
        << host.screenText();
    EXPECT_TRUE(host.screenContains("HRAC 2")) << "the game waits on its own screen";

    PtySession back;
    back.start(ZARB_PATH, {}, {"--join", target, "--record", "back.rec"});
    ASSERT_TRUE(waitReading(back, {&host}, [&] { return back.screenContains("HRAC 2"); })) << back.screenText();
    ASSERT_TRUE(waitReading(host, {&back}, [&] { return host.rowText(51).find_first_not_of(' ') == std::string::npos; }))
        << host.rowText(51);
    ASSERT_TRUE(sameScreen(host, back));
    host.type(keys::kEsc);
    ASSERT_TRUE(waitReading(back, {&host}, [&] { return menuCursorOn(back, 25) && !back.screenContains("HRAC 2"); }));
    toKonec(host);
    EXPECT_EQ(exitCodes({&host, &back}), (std::vector<std::optional<int>>{0, 0}));
    // The guest that came back replayed the session from its start: its recording is whole.
    for (const std::filesystem::path& file : {host.folder() / "host.rec", back.folder() / "back.rec"})
        EXPECT_EQ(checked(file), 0) << file;
}

TEST(NetworkE2e, TheComputerPlaysTheMatchAsPlayerTwoUntilItEnds) {
    PtySession s;
    s.writeFile("zarbset.dat", kTenthSecondSteps);
    s.start(ZARB_PATH, {}, {"--opponent", "computer", "--record", "match.rec"});
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 23); })) << s.screenText();
    s.type(keys::kDown);
    ASSERT_TRUE(s.waitUntil([&] { return menuCursorOn(s, 25); }));
    s.type(keys::kEnter);
    ASSERT_TRUE(s.waitForText("HRAC 2")) << s.screenText();
    s.type("x");
    // Player one goes straight on into the wall; the computer eats meanwhile. A key after the
    // crash ends the match.
    bool ate = false;
    const auto backAtTheMenu = [&] {
        if (s.screenContains("HRAC 2") && s.rowText(24).find("DELKA    : 1 ") == std::string::npos) ate = true;
        return menuCursorOn(s, 25) && !s.screenContains("HRAC 2");
    };
    for (int i = 0; i < 120 && !s.waitUntil(backAtTheMenu, 1s); ++i) s.type("x");
    ASSERT_TRUE(menuCursorOn(s, 25) && !s.screenContains("HRAC 2")) << s.screenText();
    EXPECT_TRUE(ate) << "player two's worm never grew";
    toKonec(s);
    EXPECT_EQ(s.waitForExit(), 0) << s.screenText();
    EXPECT_EQ(checked(s.folder() / "match.rec"), 0);
}

}  // namespace
}  // namespace zarb::e2e
