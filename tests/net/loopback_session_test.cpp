// Two headless programs playing one session through a server in the same process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "server/loopback.h"
#include "server/recording_keeper.h"
#include "server/session_replay.h"
#include "tests/net/two_machines.h"

namespace zarb::testing {
namespace {

using net::Role;

struct Session {
    explicit Session(uint32_t fixedDelay = 2, server::RelayLimits limits = quietLimits())
        : server(limits), host(Role::kHost, fixedDelay), guest(Role::kGuest, fixedDelay) {
        host.giveDeliveredFiles();
    }
    static server::RelayLimits quietLimits() {
        server::RelayLimits l;
        l.silentMs = 3'600'000;  // the loopback sends no heartbeats
        return l;
    }

    // The host makes the session, the guest joins; both are welcomed.
    void open(uint32_t seed = 1234) {
        host.link = server.connect({net::kProtocolVersion, Role::kHost, "", secretOf(1), host.sessionStart(seed)});
        ASSERT_TRUE(net::waitFor(*host.core, *host.link, 5000, [&] { return host.core->welcomed(); }))
            << host.core->describe() << "; link " << host.link->state().message;
        code = host.core->welcome()->code;
        host.core->setStart(host.sessionStart(seed));
        guest.link = server.connect({net::kProtocolVersion, Role::kGuest, code, secretOf(2), std::nullopt});
        ASSERT_TRUE(net::waitFor(*guest.core, *guest.link, 5000, [&] { return guest.core->welcomed(); }));
        ASSERT_TRUE(net::waitFor(*host.core, *host.link, 5000,
                                 [&] { return host.core->presence(net::kPlayerTwo) == net::Presence::kPresent; }));
    }

    server::LoopbackServer server;
    Machine host;
    Machine guest;
    std::string code;
};

TEST(LoopbackSession, TwoProgramsPlayAScriptedMatchWithTheSameScreenAtEveryStep) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    scriptMatchForHost(s.host.rig.keys);
    scriptMatchForGuest(s.guest.rig.keys);
    s.host.start(playGame, true);
    s.guest.start(playGame, true);
    ASSERT_TRUE(s.host.finish());
    ASSERT_TRUE(s.guest.finish());

    EXPECT_EQ(s.host.exitCode, 0) << s.host.message;
    EXPECT_EQ(s.guest.exitCode, 0) << s.guest.message;
    EXPECT_EQ(s.host.hashes.hashes, s.guest.hashes.hashes);
    EXPECT_EQ(s.host.stats.steps, s.guest.stats.steps);
    EXPECT_GT(s.host.stats.steps, 30u);
    EXPECT_EQ(s.host.stats.ticks, s.guest.stats.ticks);
    // The match was played for some steps.
    EXPECT_GT(s.guest.hashes.matchFrames, 20);
    // The server kept the session: player two's arrows came as w, a, s, d, and only those.
    const std::vector<server::FinishedSession> finished = s.server.finished();
    ASSERT_EQ(finished.size(), 1u);
    std::string two;
    for (const net::TickKey& k : finished[0].players[net::kPlayerTwo].keys) two.push_back(static_cast<char>(k.key.code));
    EXPECT_EQ(two, "waas");
    // Player one's keys went, but not the w and D it pressed in the match.
    std::string one;
    for (const net::TickKey& k : finished[0].players[net::kPlayerOne].keys)
        if (!k.key.extended) one.push_back(static_cast<char>(k.key.code));
    EXPECT_EQ(one, std::string("\rx\x1b\r"));
    EXPECT_EQ(finished[0].players[net::kPlayerOne].keys.size(), 12u);
    EXPECT_FALSE(finished[0].desync);

    // Both machines and the server keep the session as a recording that passes --check.
    std::string error;
    const std::optional<recording::Recording> kept = server::replaySession(finished[0], playGame, &deliveredTable(), error);
    ASSERT_TRUE(kept) << error;
    ASSERT_TRUE(s.host.recorded && s.guest.recorded);
    const std::pair<const char*, const recording::Recording*> recordings[] = {
        {"host", &*s.host.recorded}, {"guest", &*s.guest.recorded}, {"server", &*kept}};
    for (const auto& [whose, recorded] : recordings) {
        std::string said;
        EXPECT_EQ(checkRecorded(*recorded, said), 0) << whose << ": " << said;
        EXPECT_NE(said.find("replay ok"), std::string::npos) << whose << ": " << said;
    }

    // zarb-server's keeper writes the same recording into its folder, named after the code.
    ASSERT_EQ(::mkdir("kept", 0755), 0);
    std::vector<std::string> said;
    {
        server::RecordingKeeper keeper(playGame, &deliveredTable(), "kept", [&](const std::string& l) { said.push_back(l); });
        keeper.add(finished[0]);
        keeper.drain();
    }
    ASSERT_EQ(said.size(), 1u);
    const std::string path = "kept/" + net::writtenCode(finished[0].code) + ".rec";
    EXPECT_NE(said[0].find("recorded in " + path), std::string::npos) << said[0];
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}), recording::encode(*kept));
}

// The rig's keys, with Ctrl+Break pressed from another thread.
struct BreakFromOutside final : KeyboardWrapper {
    using KeyboardWrapper::KeyboardWrapper;
    bool breakPressed() override { return pressed || KeyboardWrapper::breakPressed(); }
    std::atomic<bool> pressed{false};
};

TEST(LoopbackSession, CtrlBreakWhileTheGameWaitsForTheOtherMachineEndsItAtOnce) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    BreakFromOutside keys(s.host.rig.keys);
    s.host.keyboard = &keys;
    s.host.options.statusAfterMs = 50;
    std::atomic<bool> said{false};
    s.host.hashes.onStatus = [&](const std::string& line) {
        if (!line.empty()) said = true;
    };
    s.host.start();  // the guest's program never starts: the host waits at its first step
    for (int i = 0; i < 1000 && !said; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    keys.pressed = true;
    ASSERT_TRUE(s.host.finish(10));
    EXPECT_EQ(s.host.exitCode, kBreakExitCode);
    EXPECT_EQ(s.host.message, "");
    // While it waited, a line said so beside the screen, which it never touched; it went
    // again before the end.
    const std::vector<std::string>& lines = s.host.hashes.statusLines;
    for (int c = 1; c <= kColumns; ++c)
        EXPECT_NE(s.host.rig.display.lastGrid.at(c, 25).attribute, 0x4F) << "column " << c;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cekam na spoluhrace"), lines.end());
    EXPECT_EQ(lines.back(), "");
}

// A program that shows its step's number, one higher from step 20 on where `drift` says.
std::function<void(Console&)> counting(bool drift) {
    return [drift](Console& c) {
        c.setTextMode(TextMode::Text80x50);
        for (int i = 0; i < 60; ++i) {
            c.moveCursor(1, 1);
            c.writeNumber(drift && i >= 20 ? i + 1 : i);
            c.pause(10);
            c.keyWaiting();
        }
    };
}

TEST(LoopbackSession, ScreensThatPartStopBothMachinesAtTheStepTheyParted) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    s.host.start(counting(false), true);
    s.guest.start(counting(true), true);
    ASSERT_TRUE(s.host.finish());
    ASSERT_TRUE(s.guest.finish());
    for (const Machine* m : {&s.host, &s.guest}) {
        EXPECT_EQ(m->exitCode, kDesyncExitCode) << m->message;
        EXPECT_NE(m->message.find("screens differed at step 21 "), std::string::npos) << m->message;
        EXPECT_LT(m->stats.steps, 40u);  // stopped within a few steps of it
    }
    const std::vector<server::FinishedSession> finished = s.server.finished();
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(finished[0].desync);
    EXPECT_EQ(finished[0].desync->tick, 21u);
    // Each machine's recording holds its own screens up to where it stopped, and ends as at
    // Ctrl+Break.
    for (const Machine* m : {&s.host, &s.guest}) {
        ASSERT_TRUE(m->recorded);
        EXPECT_EQ(m->recorded->events.back().value, uint32_t(kBreakExitCode));
    }
}

TEST(LoopbackSession, AGuestWhoseLinkIsCutComesBackWithTheSameCodeAndTheSessionGoesOn) {
    server::RelayLimits limits = Session::quietLimits();
    limits.silentMs = 1000;
    Session s(2, limits);
    ASSERT_NO_FATAL_FAILURE(s.open());
    scriptMatchForHost(s.host.rig.keys);
    scriptMatchForGuest(s.guest.rig.keys);
    s.guest.options.linkLostMs = 1500;
    // Cut in the match, once it has shown some steps.
    s.guest.hashes.onFrame = [&](std::size_t) {
        if (s.guest.hashes.matchFrames == 10) static_cast<server::LoopbackLink&>(*s.guest.link).cut();
    };
    s.host.start();
    s.guest.start();
    ASSERT_TRUE(s.guest.finish());
    EXPECT_EQ(s.guest.exitCode, kSessionLostExitCode);
    EXPECT_NE(s.guest.message.find("connection to the server was lost"), std::string::npos) << s.guest.message;

    // The server notices the silence and keeps the seat; the same code takes it again.
    for (int i = 0; i < 1000; ++i) {
        const bool dropped = s.server.withRelay([&](server::Relay& r) {
            const server::PlayerStream* two = r.stream(s.code, net::kPlayerTwo);
            return two && two->presence == net::Presence::kDropped;
        });
        if (dropped) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Machine again(Role::kGuest, 2);
    again.link = s.server.connect({net::kProtocolVersion, Role::kGuest, s.code, secretOf(3), std::nullopt});
    ASSERT_TRUE(net::waitFor(*again.core, *again.link, 5000, [&] { return again.core->welcomed(); }));
    again.start();
    ASSERT_TRUE(s.host.finish());
    ASSERT_TRUE(again.finish());
    EXPECT_EQ(s.host.exitCode, 0) << s.host.message;
    EXPECT_EQ(again.exitCode, 0) << again.message;
    // Caught up, it showed what the host showed, frame for frame, to the end.
    EXPECT_GT(again.hashes.hashes.size(), 20u);
    EXPECT_LT(again.hashes.hashes.size(), s.host.hashes.hashes.size());
    EXPECT_TRUE(endsWith(s.host.hashes.hashes, again.hashes.hashes));
    EXPECT_EQ(again.stats.steps, s.host.stats.steps);
}

}  // namespace
}  // namespace zarb::testing
