// Two headless programs playing one session through a server in the same process.
#include <gtest/gtest.h>

#include "server/loopback.h"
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
        ASSERT_TRUE(net::waitFor(*host.core, *host.link, 5000, [&] { return host.core->welcomed(); }));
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
    s.host.start(playGame, "host.rec");
    s.guest.start(playGame, "guest.rec");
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
    EXPECT_EQ(finished[0].players[net::kPlayerOne].keys.size(), 12u);
    EXPECT_FALSE(finished[0].desync);

    // Both machines and the server keep the session as a recording that passes --check.
    std::string error;
    const std::optional<recording::Recording> kept = server::replaySession(finished[0], playGame, &deliveredTable(), error);
    ASSERT_TRUE(kept) << error;
    ASSERT_TRUE(saveRecording("server.rec", *kept));
    for (const char* file : {"host.rec", "guest.rec", "server.rec"}) {
        std::string said;
        EXPECT_EQ(checkRecorded(file, said), 0) << file << ": " << said;
        EXPECT_NE(said.find("replay ok"), std::string::npos) << file << ": " << said;
    }
}

}  // namespace
}  // namespace zarb::testing
