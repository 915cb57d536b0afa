// The real server on the loopback address: two headless programs playing through it, every bad
// input answered with a clear message and nothing else touched, the web page's files.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/native/websocket_link.h"
#include "server/session_replay.h"
#include "tests/net/running_server.h"
#include "tests/net/two_machines.h"

namespace zarb::testing {
namespace {

using namespace zarb::net;

// Exercises a real server at four depths: whole games on Machine, single frames through RawClient,
// raw WebSocket bytes through WireClient, and plain HTTP requests. A session starts the same way
// throughout: the host's Hello carries a start and no code, the Welcome brings the code back, and
// others join with it. The Hello builders and BareSession take a test to that point, and
// expectRefused checks how a refusal ends, with an Error followed by a close. Each server lives
// within one test, so its sessions and limits start afresh.
net::SessionStart aStart() {
    recording::Recording header;
    header.gameVersion = "test";
    header.deliveredFiles = true;
    header.pace = 10;
    return {7, recording::encode(header)};
}

Hello hostHello() { return {kProtocolVersion, Role::kHost, "", secretOf(1), aStart()}; }
// The secret tells joiners apart. The host has seed 1 and a guest seed 2 by default, so a test
// passes another seed, such as 9, to pose as somebody else at a seat already taken.
Hello joinHello(const std::string& code, Role role = Role::kGuest, uint8_t secret = 2) {
    return {kProtocolVersion, role, code, secretOf(secret), std::nullopt};
}

// A session of two bare clients, both welcomed.
struct BareSession {
    // The guest can join only once the host's Welcome has brought the code. The checks are EXPECT
    // because an ASSERT returns from its function, which gtest does not allow in a constructor.
    explicit BareSession(uint16_t port) : host(port) {
        host.send(hostHello());
        const std::optional<Welcome> w = host.nextOf<Welcome>();
        EXPECT_TRUE(w);
        if (w) code = w->code;
        guest = std::make_unique<RawClient>(port);
        guest->send(joinHello(code));
        EXPECT_TRUE(guest->nextOf<Welcome>());
    }
    // The host's keys for ticks 1..through reach the guest.
    bool relays(uint32_t through) {
        // One run covers ticks 1 to through, with a single key at the last of them. A second call
        // starts at tick 1 again: relays(3) and then relays(6) send ticks 1 to 3 twice, and the
        // server has to accept the overlap.
        host.send(ClientKeys{0, KeyRun{1, through, {{through, {77, true}}}}, CheckRun{}});
        for (int i = 0; i < 20; ++i) {
            std::optional<ServerKeys> k = guest->nextOf<ServerKeys>(2000);
            if (!k) return false;
            if (k->player == kPlayerOne && k->keys.through >= through) return true;
        }
        return false;
    }
    RawClient host;
    std::unique_ptr<RawClient> guest;
    std::string code;
};

// nextOf skips what comes before the Error, such as the Welcome to a first Hello that was good.
// After it nothing more may come, and closed() then tells a real close from a read that merely
// timed out.
void expectRefused(RawClient& client, ErrorKind kind, const std::string& says, const std::string& what) {
    std::optional<Error> e = client.nextOf<Error>();
    ASSERT_TRUE(e) << what << ": no Error came";
    EXPECT_EQ(e->kind, kind) << what << ": " << e->message;
    EXPECT_NE(e->message.find(says), std::string::npos) << what << ": " << e->message;
    EXPECT_FALSE(client.next(3000)) << what << ": the connection stays open";
    EXPECT_TRUE(client.closed()) << what;
}

TEST(Server, TwoProgramsPlayAScriptedMatchThroughItWithTheSameScreenAtEveryStep) {
    RunningServer running;
    const ServerAddress address{"127.0.0.1", running.server.port()};
    Machine host(Role::kHost), guest(Role::kGuest);
    host.giveDeliveredFiles();
    host.link = std::make_unique<WebSocketLink>(address, Hello{kProtocolVersion, Role::kHost, "", secretOf(1), host.sessionStart(99)});
    ASSERT_TRUE(waitFor(*host.core, *host.link, 10'000, [&] { return host.core->welcomed(); }));
    host.core->setStart(host.sessionStart(99));
    const std::string code = host.core->welcome()->code;
    guest.link = std::make_unique<WebSocketLink>(address, joinHello(code));
    ASSERT_TRUE(waitFor(*guest.core, *guest.link, 10'000, [&] { return guest.core->welcomed(); }));
    // Play begins only when the host has seen the guest arrive, so neither program starts against
    // an empty seat.
    ASSERT_TRUE(waitFor(*host.core, *host.link, 10'000, [&] { return host.core->presence(kPlayerTwo) == Presence::kPresent; }));

    scriptMatchForHost(host.rig.keys);
    scriptMatchForGuest(guest.rig.keys);
    host.start(playGame, true);
    guest.start(playGame, true);
    ASSERT_TRUE(host.finish());
    ASSERT_TRUE(guest.finish());
    EXPECT_EQ(host.exitCode, 0) << host.message;
    EXPECT_EQ(guest.exitCode, 0) << guest.message;
    EXPECT_EQ(host.hashes.hashes, guest.hashes.hashes);
    // Equal lists would also come from two machines that never got into a match.
    EXPECT_GT(guest.hashes.matchFrames, 20);

    std::vector<server::FinishedSession> finished;
    // The server may hand over the session after both programs have returned, so this polls up to
    // 300 times with 10 ms between, about 3 s.
    for (int i = 0; i < 300 && finished.empty(); ++i) {
        finished = running.finishedSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(finished.size(), 1u);
    std::string error;
    const std::optional<recording::Recording> kept = server::replaySession(finished[0], playGame, &deliveredTable(), error);
    ASSERT_TRUE(kept) << error;
    ASSERT_TRUE(host.recorded && guest.recorded);
    const std::pair<const char*, const recording::Recording*> recordings[] = {
        {"host", &*host.recorded}, {"guest", &*guest.recorded}, {"server", &*kept}};
    for (const auto& [whose, recorded] : recordings) {
        std::string said;
        EXPECT_EQ(checkRecorded(*recorded, said), 0) << whose << ": " << said;
    }
}

TEST(Server, AServerThatGoesAwayMidSessionTellsBothPlayersAndTheirRecordingsAreKept) {
    auto running = std::make_unique<RunningServer>();
    const ServerAddress address{"127.0.0.1", running->server.port()};
    Machine host(Role::kHost), guest(Role::kGuest);
    host.giveDeliveredFiles();
    ConnectionsOptions quick;
    quick.giveUpMs = 500;
    host.link = std::make_unique<WebSocketLink>(address, Hello{kProtocolVersion, Role::kHost, "", secretOf(1), host.sessionStart(5)}, quick);
    ASSERT_TRUE(waitFor(*host.core, *host.link, 10'000, [&] { return host.core->welcomed(); }));
    host.core->setStart(host.sessionStart(5));
    guest.link = std::make_unique<WebSocketLink>(address, joinHello(host.core->welcome()->code), quick);
    ASSERT_TRUE(waitFor(*guest.core, *guest.link, 10'000, [&] { return guest.core->welcomed(); }));
    ASSERT_TRUE(waitFor(*host.core, *host.link, 10'000, [&] { return host.core->presence(kPlayerTwo) == Presence::kPresent; }));
    scriptMatchForHost(host.rig.keys);
    scriptMatchForGuest(guest.rig.keys);
    std::atomic<bool> stopped{false};
    // Runs on the host's game thread, so it only asks the server to stop and leaves the join to
    // RunningServer's destructor. It is set before start(), since that thread reads it.
    // matchFrames can stay at 10 over frames shown outside the match, and the flag keeps this to
    // one stop.
    host.hashes.onFrame = [&](std::size_t) {
        if (host.hashes.matchFrames == 10 && !stopped.exchange(true)) running->server.stop();
    };
    host.start(playGame, true);
    guest.start(playGame, true);
    ASSERT_TRUE(host.finish());
    ASSERT_TRUE(guest.finish());
    for (const Machine* m : {&host, &guest}) {
        EXPECT_EQ(m->exitCode, kSessionLostExitCode) << m->message;
        EXPECT_NE(m->message.find("connection to the server was lost"), std::string::npos) << m->message;
    }
    for (const Machine* m : {&host, &guest}) {
        ASSERT_TRUE(m->recorded);
        std::string said;
        EXPECT_EQ(checkRecorded(*m->recorded, said), 0) << said;
    }
}

// send gets a fresh client and the code of the session that must stay untouched; says is a part of
// the expected message, not the whole of it.
struct BadInput {
    const char* what;
    std::function<void(RawClient&, const std::string& code)> send;
    ErrorKind kind;
    const char* says;
};

// One server takes every case while the session called other stays open beside them. The test
// makes 25 connections from a single address, fewer than the 40 the flood test below expects to be
// let in at once, so a longer table has to mind that limit.
TEST(Server, EveryBadInputIsAnsweredWithAClearMessageAndTouchesNoOtherSession) {
    server::ServerOptions o = RunningServer::loopback();
    o.limits.silentMs = 60'000;  // the bare clients send no heartbeats
    RunningServer running(o);
    const uint16_t port = running.server.port();
    BareSession other(port);
    ASSERT_TRUE(other.relays(3));

    std::vector<uint8_t> tooLarge(kLargestFrame + 100, 0);
    tooLarge[0] = static_cast<uint8_t>(Kind::kPing);
    std::vector<uint8_t> cut = encode(ClientKeys{0, KeyRun{1, 2, {{2, {'w', false}}}}, CheckRun{}});
    cut.pop_back();
    const BadInput cases[] = {
        {"a frame too large", [&](RawClient& c, auto&) { c.sendBytes(tooLarge); }, ErrorKind::kBadFrame, "larger than 65536"},
        {"a frame cut off", [&](RawClient& c, auto&) { c.sendBytes(cut); }, ErrorKind::kBadFrame, "cut off"},
        {"an unknown kind", [](RawClient& c, auto&) { c.sendBytes({99, 1, 2}); }, ErrorKind::kBadFrame, "kind 99 is unknown"},
        {"a text frame", [](RawClient& c, auto&) { c.sendBytes({'h', 'i'}, true); }, ErrorKind::kBadFrame, "unknown"},
        {"keys before the Hello", [](RawClient& c, auto&) { c.send(ClientKeys{}); }, ErrorKind::kOutOfOrder, "before the Hello"},
        {"a second Hello",
         [](RawClient& c, auto&) {
             c.send(hostHello());
             c.send(hostHello());
         },
         ErrorKind::kOutOfOrder, "a second Hello"},
        {"keys with a gap",
         [](RawClient& c, auto&) {
             c.send(hostHello());
             // A session's keys start at tick 1, so a run from 5 to 6 leaves ticks 1 to 4 missing.
             c.send(ClientKeys{0, KeyRun{5, 6, {}}, CheckRun{}});
         },
         ErrorKind::kOutOfOrder, "keys from tick 5"},
        {"a frame only the server sends", [](RawClient& c, auto&) { c.send(hostHello()); c.send(End{}); },
         ErrorKind::kBadFrame, "sent only by the server"},
        {"another protocol version",
         [](RawClient& c, auto&) {
             Hello h = hostHello();
             h.version = 2;
             c.send(h);
         },
         ErrorKind::kVersion, "version 1"},
        {"a start that is no recording's header",
         [](RawClient& c, auto&) {
             Hello h = hostHello();
             h.start->header = {1, 2, 3};
             c.send(h);
         },
         ErrorKind::kBadFrame, "no header of a recording"},
        {"a code no session has", [](RawClient& c, auto&) { c.send(joinHello("0000-0000-0000")); }, ErrorKind::kNoSession, "no session"},
        {"a code that is no code", [](RawClient& c, auto&) { c.send(joinHello("../../etc")); }, ErrorKind::kNoSession, "no session"},
        {"a full session", [](RawClient& c, const std::string& code) { c.send(joinHello(code, Role::kGuest, 9)); },
         ErrorKind::kSessionFull, "has both its players"},
        {"player one's seat with another secret",
         [](RawClient& c, const std::string& code) { c.send(joinHello(code, Role::kHost, 9)); }, ErrorKind::kWrongSecret,
         "not yours"},
        {"a spectator's keys",
         [](RawClient& c, const std::string& code) {
             c.send(joinHello(code, Role::kSpectator));
             // The join itself is allowed; even an empty ClientKeys is then refused.
             c.send(ClientKeys{});
         },
         ErrorKind::kNotYours, "spectator"},
        {"a flood of frames",
         [](RawClient& c, auto&) {
             c.send(hostHello());
             // The server may close partway through the 5000. sendBytes lets failed writes pass,
             // so the loop still reaches its end.
             for (int i = 0; i < 5000; ++i) c.send(Ping{static_cast<uint32_t>(i), 0});
         },
         ErrorKind::kFlood, "too many frames"},
    };
    for (const BadInput& bad : cases) {
        RawClient client(port);
        bad.send(client, other.code);
        expectRefused(client, bad.kind, bad.says, bad.what);
    }

    {
        // A frame far too large to read at all: the WebSocket itself closes (1009, too big), or,
        // when the client is still writing as it closes, the connection is simply reset.
        RawClient client(port);
        // 1 << 20 is 1048576 bytes, far past the 65536 named in the refusal above, and here no
        // Error frame is expected, only the end of the connection.
        client.sendBytes(std::vector<uint8_t>(1u << 20, 32));
        EXPECT_FALSE(client.next());
        EXPECT_TRUE(client.closed());
        // A reset brings no close frame and leaves the code at 0, so 1009 is asked for only when a
        // code came.
        if (client.closeCode() != 0) {
            EXPECT_EQ(client.closeCode(), 1009);
        }
    }
    {
        // A guest that sends player one's keys is refused; it may come back with the code.
        BareSession session(port);
        session.guest->send(ClientKeys{0, KeyRun{1, 2, {{2, {77, true}}}}, CheckRun{}});
        expectRefused(*session.guest, ErrorKind::kNotYours, "w, a, s and d", "player one's keys from player two");
        std::optional<PeerStatus> status;
        // The host may see other states of the guest first, so they are passed over until the
        // drop. nextOf giving nothing ends the loop too, and the check after it then fails.
        do status = session.host.nextOf<PeerStatus>();
        while (status && status->presence != Presence::kDropped);
        EXPECT_TRUE(status) << "the host was not told";
        RawClient back(port);
        // Seed 5 is not the secret the first guest had. The seat is open again after the refusal,
        // so the code is enough, whereas seed 9 was turned away above while the guest was still
        // there.
        back.send(joinHello(session.code, Role::kGuest, 5));
        EXPECT_TRUE(back.nextOf<Welcome>());
    }
    {
        // Any number of spectators.
        for (int i = 0; i < 3; ++i) {
            RawClient spectator(port);
            spectator.send(joinHello(other.code, Role::kSpectator));
            const std::optional<Welcome> w = spectator.nextOf<Welcome>();
            ASSERT_TRUE(w);
            EXPECT_EQ(w->player, kNoPlayer);
        }
    }
    // The first session went on untouched by all of it (it stayed alive with its keys).
    other.host.send(Ping{1, 0});
    other.guest->send(Ping{1, 0});
    // A higher tick than the earlier 3, so an answer still waiting from before cannot pass for a
    // new one.
    EXPECT_TRUE(other.relays(6));
}

// A client's WebSocket frame as bytes: masked, FIN and opcode as given.
std::vector<uint8_t> wsFrame(uint8_t opcode, const std::vector<uint8_t>& payload, bool fin = true, bool masked = true) {
    // FIN is the top bit: opcode 2 gives 0x82 as a whole message and 0x02 as a first fragment.
    std::vector<uint8_t> out{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
    const std::size_t n = payload.size();
    const uint8_t maskBit = masked ? 0x80 : 0;
    // A length under 126 fits the second byte. Longer ones put 126 there and the length in two
    // bytes, high byte first: 300 masked gives 0xfe, 0x01, 0x2c. The eight-byte form is not made,
    // so a payload has to stay below 65536.
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(maskBit | n));
    } else {
        out.insert(out.end(), {static_cast<uint8_t>(maskBit | 126), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    const uint8_t mask[4] = {0x12, 0x9e, 0x00, 0xf1};
    if (masked) out.insert(out.end(), mask, mask + 4);
    // Each byte is XORed with the mask byte at its index modulo 4: 'h', 0x68, goes out as 0x7a and
    // 'i', 0x69, as 0xf7.
    for (std::size_t i = 0; i < n; ++i) out.push_back(masked ? payload[i] ^ mask[i & 3] : payload[i]);
    return out;
}

// Bytes written straight to the socket under a WebSocket, and the server's answers read as
// messages (the library answers control frames itself).
struct WireClient {
    // The library does the handshake, after which write() goes beneath it to the socket and next()
    // reads through it. pongs fills only inside next(), because the callback is called from a
    // read.
    explicit WireClient(uint16_t port) : ws(io) {
        boost::asio::ip::tcp::resolver resolver(io);
        boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws.handshake("127.0.0.1", "/play");
        ws.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
            if (kind == boost::beast::websocket::frame_type::pong) pongs.emplace_back(payload);
        });
    }
    // Goes past the library's own framing, so broken or split frames leave exactly as given. The
    // library writes its control answers only from inside next(), on this same thread, so they
    // cannot fall in the middle of these bytes.
    void write(const std::vector<uint8_t>& bytes) { boost::asio::write(ws.next_layer(), boost::asio::buffer(bytes)); }
    // The next frame, or nothing once the WebSocket closed (the read gives up after 5 s).
    std::optional<Frame> next() {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        boost::beast::get_lowest_layer(ws).non_blocking(false);
        timeval limit{5, 0};
        ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ws.read(buffer, ec);
        if (ec) {
            closeCode = ws.reason().code;
            return std::nullopt;
        }
        const auto data = buffer.cdata();
        return decode(static_cast<const uint8_t*>(data.data()), data.size()).frame;
    }
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
    std::vector<std::string> pongs;
    int closeCode = 0;
};

TEST(Server, FramesAreTakenHoweverTheWireCutsOrGathersThem) {
    RunningServer running;
    WireClient client(running.server.port());
    const std::vector<uint8_t> hello = encode(hostHello());
    const std::vector<uint8_t> ping = encode(Ping{7, 0});
    // Two messages in one write.
    std::vector<uint8_t> both = wsFrame(2, hello);
    const std::vector<uint8_t> second = wsFrame(2, ping);
    both.insert(both.end(), second.begin(), second.end());
    client.write(both);
    std::optional<Frame> f = client.next();
    ASSERT_TRUE(f && std::holds_alternative<Welcome>(*f));
    f = client.next();
    ASSERT_TRUE(f && std::holds_alternative<Pong>(*f));
    EXPECT_EQ(std::get<Pong>(*f).seq, 7u);

    // One message a byte a write.
    for (uint8_t byte : wsFrame(2, encode(Ping{8, 0}))) client.write({byte});
    f = client.next();
    ASSERT_TRUE(f && std::holds_alternative<Pong>(*f));
    EXPECT_EQ(std::get<Pong>(*f).seq, 8u);

    // One message in three fragments, with a ping of the WebSocket's own between them.
    const std::vector<uint8_t> third = encode(Ping{9, 0});
    // The message is cut into its first byte, its middle and its last byte. The first part has
    // opcode 2 without FIN, the next ones opcode 0, and only the last sets FIN. The ping, opcode
    // 9, may come between them because control frames are allowed inside a fragmented message.
    std::vector<uint8_t> parts = wsFrame(2, {third.begin(), third.begin() + 1}, false);
    for (const std::vector<uint8_t>& more : {wsFrame(9, {'h', 'i'}), wsFrame(0, {third.begin() + 1, third.end() - 1}, false),
                                             wsFrame(0, {third.end() - 1, third.end()})})
        parts.insert(parts.end(), more.begin(), more.end());
    client.write(parts);
    f = client.next();
    ASSERT_TRUE(f && std::holds_alternative<Pong>(*f));
    EXPECT_EQ(std::get<Pong>(*f).seq, 9u);
    EXPECT_EQ(client.pongs, std::vector<std::string>{"hi"});

    // A frame that breaks the WebSocket's rules closes it (1002), and only it.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> broken = {
        {"not masked", wsFrame(2, ping, true, false)},
        {"a continuation with no message", wsFrame(0, ping)},
        {"an unknown opcode", wsFrame(3, ping)},
    };
    // client sends nothing during this loop. The server here has the default silence limit, 1000
    // ms by the next test, so the loop must finish well within that for the Ping after it to be
    // answered.
    for (const auto& [what, bytes] : broken) {
        WireClient bad(running.server.port());
        bad.write(wsFrame(2, encode(Hello{kProtocolVersion, Role::kHost, "", secretOf(3), aStart()})));
        ASSERT_TRUE(bad.next()) << what;
        bad.write(bytes);
        EXPECT_FALSE(bad.next()) << what;
        EXPECT_EQ(bad.closeCode, 1002) << what;
    }
    client.write(wsFrame(2, encode(Ping{10, 0})));
    f = client.next();
    ASSERT_TRUE(f && std::holds_alternative<Pong>(*f));
    EXPECT_EQ(std::get<Pong>(*f).seq, 10u);
}

TEST(Server, AConnectionThatGoesSilentIsClosedWithinASecondOrSo) {
    RunningServer running;
    RawClient silent(running.server.port());
    silent.send(hostHello());
    ASSERT_TRUE(silent.nextOf<Welcome>());
    // No limit is changed here, so this pins the default of 1000 ms. The 5000 ms that nextOf waits
    // leaves ample room.
    expectRefused(silent, ErrorKind::kSilent, "nothing came for 1000 ms", "a silent connection");
}

TEST(Server, AFloodOfConnectionsFromOneAddressIsRefused) {
    RunningServer running;
    std::vector<std::unique_ptr<RawClient>> clients;
    int refused = 0, welcomed = 0;
    for (int i = 0; i < 60; ++i) {
        // Kept in the vector so that the clients' ends of all 60 connections stay open together;
        // every Hello goes out before any answer is read.
        clients.push_back(std::make_unique<RawClient>(running.server.port()));
        clients.back()->send(hostHello());
    }
    for (auto& c : clients) {
        std::optional<Frame> f = c->next();
        if (f && std::holds_alternative<Error>(*f)) {
            EXPECT_EQ(std::get<Error>(*f).kind, ErrorKind::kTooManyJoins);
            ++refused;
        } else if (f && std::holds_alternative<Welcome>(*f)) {
            ++welcomed;
        }
    }
    // A burst of 40 is let in, then 2 a second: however slowly the 60 came, some were refused.
    EXPECT_GE(welcomed, 40);
    // At 2 a second, 15 more are let in over 7.5 s; up to then at most 55 of the 60 are welcomed
    // and at least 5 refused.
    EXPECT_GE(refused, 5);
    EXPECT_EQ(welcomed + refused, 60);
}

TEST(Server, TheWebPagesFilesAreServedWithTheirTypesAndNothingOutsideTheirFolder) {
    namespace fs = std::filesystem;
    fs::create_directories("site/sub/empty");
    fs::create_directories("outside");
    std::ofstream("site/index.html") << "<p>page</p>";
    std::ofstream("site/zarb.wasm") << "wasm";
    std::ofstream("site/zarb.js") << "js";
    std::ofstream("site/.secret") << "hidden";
    std::ofstream("site/sub/a b.txt") << "spaced";
    std::ofstream("outside/secret.txt") << "secret";
    // The links lead out of the folder, one to a file and one to a directory; the second is
    // relative to site, where it lies. create_symlink throws if the link exists, so the working
    // folder must not hold a site from an earlier run.
    fs::create_symlink(fs::absolute("outside/secret.txt"), "site/leak.txt");
    fs::create_symlink("../outside", "site/out");
    server::ServerOptions o = RunningServer::loopback();
    o.site = "site";
    RunningServer running(o);
    const uint16_t port = running.server.port();

    // A null type or body is not compared. Climbing, hidden and NUL targets get 400 for the way
    // they are written, while links that lead outside get 404, like a file that is not there.
    const struct {
        const char* method;
        const char* target;
        int status;
        const char* type;
        const char* body;
    } cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", "<p>page</p>"},
        {"GET", "/index.html?v=2", 200, "text/html; charset=utf-8", "<p>page</p>"},
        {"GET", "/zarb.wasm", 200, "application/wasm", "wasm"},
        {"GET", "/zarb.js", 200, "text/javascript; charset=utf-8", "js"},
        {"GET", "/sub/a%20b.txt", 200, "text/plain; charset=utf-8", "spaced"},
        {"HEAD", "/zarb.wasm", 200, "application/wasm", ""},
        {"GET", "/missing.html", 404, nullptr, nullptr},
        {"GET", "/sub/empty/", 404, nullptr, nullptr},  // no listing
        {"GET", "/sub", 404, nullptr, nullptr},
        {"GET", "/../outside/secret.txt", 400, nullptr, nullptr},
        {"GET", "/%2e%2e/outside/secret.txt", 400, nullptr, nullptr},
        {"GET", "/sub/..%2f..%2foutside/secret.txt", 400, nullptr, nullptr},
        {"GET", "/.secret", 400, nullptr, nullptr},
        {"GET", "/zarb.js%00.html", 400, nullptr, nullptr},
        {"GET", "/leak.txt", 404, nullptr, nullptr},
        {"GET", "/out/secret.txt", 404, nullptr, nullptr},
        {"POST", "/index.html", 405, nullptr, nullptr},
        {"DELETE", "/index.html", 405, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = httpRequest(port, c.method, c.target);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
        if (c.type) {
            EXPECT_EQ(a.contentType, c.type) << c.target;
        }
        if (c.body) {
            EXPECT_EQ(a.body, c.body) << c.target;
        }
        // Holds for error answers too, so the answer to /.secret may not even repeat the path
        // asked for.
        EXPECT_EQ(a.body.find("secret"), std::string::npos) << c.target;
    }
    // The sessions' WebSocket lives at /play only.
    EXPECT_THROW(RawClient(port, "/elsewhere"), boost::system::system_error);
}

TEST(Server, MoreRoutesAnswerBeforeTheFiles) {
    server::ServerOptions o = RunningServer::loopback();
    // RunningServer would start its thread at once; a bare Server leaves time to add a route
    // before run().
    server::Server s(o);
    s.addRoute([](const server::HttpRequest& r) -> std::optional<server::HttpResponse> {
        // Returning nothing passes the request on: /other falls through and, with no site set,
        // ends in 404.
        if (r.target != "/count") return std::nullopt;
        server::HttpResponse answer;
        answer.body = {'4', '2'};
        return answer;
    });
    std::thread t([&] { s.run(); });
    // These stay EXPECT: an ASSERT that returned early would destroy t while it is still joinable,
    // and that ends the whole program.
    EXPECT_EQ(httpRequest(s.port(), "GET", "/count").body, "42");
    EXPECT_EQ(httpRequest(s.port(), "GET", "/other").status, 404);
    s.stop();
    t.join();
}

TEST(Server, ListenAddressesAndServerAddressesAreReadAsWritten) {
    EXPECT_EQ(server::parseListenAddress("127.0.0.1:9000")->host, "127.0.0.1");
    EXPECT_EQ(server::parseListenAddress("127.0.0.1:9000")->port, 9000);
    EXPECT_EQ(server::parseListenAddress("[::1]:0")->host, "::1");
    EXPECT_EQ(server::parseListenAddress(":8000")->host, "");
    EXPECT_EQ(server::parseListenAddress("8000")->port, 8000);
    // An IPv6 host needs brackets, or its colons could not be told from the one before the port;
    // 99999 is beyond 65535, the highest port.
    for (const char* bad : {"", "host:", "host:99999", "::1:80", "host:8a", "[::1]80"})
        EXPECT_FALSE(server::parseListenAddress(bad)) << bad;
    // Without a port, 8765 is taken. Port 0 is fine to listen on, as in [::1]:0 above, but is
    // refused below as a port to connect to.
    EXPECT_EQ(parseServerAddress("example.org")->port, 8765);
    EXPECT_EQ(parseServerAddress("ws://example.org:9")->port, 9);
    EXPECT_EQ(parseServerAddress("[fe80::1]:70")->host, "fe80::1");
    for (const char* bad : {"", "a b", "host:", "host:0", "exa/mple", "[::1", "host:70000", "ws://"})
        EXPECT_FALSE(parseServerAddress(bad)) << bad;
}

}  // namespace
}  // namespace zarb::testing
