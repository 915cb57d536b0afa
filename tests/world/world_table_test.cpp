// The world's table through a real server on the loopback address, with its SQLite file in the
// test's folder: campaigns recorded here are submitted and ranked where their scores put them,
// every kind of bad submission is refused with a clear answer and nothing stored, and the
// daily challenge takes only its own seed.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "board/board_store.h"
#include "content/delivered_table.h"
#include "programs/world_client.h"
#include "server/world_table.h"
#include "session/recording.h"
#include "tests/harness/recorded_campaign.h"
#include "tests/harness/world_sessions.h"

namespace zarb {
namespace {

using world_testing::Plan;
using world_testing::recordSession;

void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// A zarb-server as the program puts it together, on a free port, on a thread of its own.
struct TableServer {
    explicit TableServer(server::WorldTableOptions options = {}, std::function<void(Console&)> program = playGame,
                         std::string location = (std::filesystem::current_path() / "world.db").string())
        : store(board::openBoardStore(location)), server(listenAnywhere()),
          table(*store, std::move(program), &deliveredTable(), std::move(options)) {
        table.addTo(server);
        thread = std::thread([this] { server.run(); });
        address.host = "127.0.0.1";
        address.port = server.port();
    }
    ~TableServer() {
        server.stop();
        thread.join();
    }
    static server::ServerOptions listenAnywhere() {
        server::ServerOptions o;
        o.listen = {"127.0.0.1", 0};
        return o;
    }
    WorldAnswer post(const std::vector<uint8_t>& bytes, const std::string& query = "") const {
        return worldRequest(address, "POST", "/submit" + query, bytes);
    }
    Json get(const std::string& target) const {
        const WorldAnswer a = worldRequest(address, "GET", target);
        EXPECT_EQ(a.status, 200) << target << ": " << a.body;
        std::optional<Json> j = parseJson(a.body);
        EXPECT_TRUE(j) << a.body;
        return j.value_or(Json{});
    }

    std::unique_ptr<board::BoardStore> store;
    server::Server server;
    server::WorldTable table;
    std::thread thread;
    WorldServer address;
};

long numberOf(const Json& j, const char* key) {
    const Json* v = j[key];
    return v && v->number() ? static_cast<long>(*v->number()) : -999999;
}
std::string textOf(const Json& j, const char* key) {
    const Json* v = j[key];
    return v && v->string() ? *v->string() : "?";
}
bool isTrue(const Json& j, const char* key) {
    const Json* v = j[key];
    return v && std::get_if<bool>(&v->value) && std::get<bool>(v->value);
}
Json answerOf(const WorldAnswer& a) { return parseJson(a.body).value_or(Json{}); }
std::vector<long> scoresOn(const Json& board) {
    std::vector<long> scores;
    if (const Json* e = board["entries"]; e && e->array())
        for (const Json& row : *e->array()) scores.push_back(numberOf(row, "score"));
    return scores;
}

std::string today() { return board::dayText(board::dayInUtc(std::chrono::system_clock::now())); }

TEST(WorldTable, RanksCheckedCampaignsWhereTheirScoresPutThemAndEachOnce) {
    TableServer s;
    const std::vector<uint8_t> quitEarly = recordSession({.escAfterTicks = 500});
    const std::vector<uint8_t> whole = recording::encode(recorded_campaign::record(deliveredTable()));

    const WorldAnswer first = s.post(quitEarly);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.contentType, "application/json; charset=utf-8");
    const Json a = answerOf(first);
    EXPECT_EQ(numberOf(a, "place"), 1);
    EXPECT_EQ(textOf(a, "name"), "HRAC 1");
    EXPECT_EQ(numberOf(a, "level"), 1);
    EXPECT_EQ(numberOf(a, "pace"), 10);
    EXPECT_FALSE(isTrue(a, "already"));
    EXPECT_TRUE(a["day"] && std::holds_alternative<std::nullptr_t>(a["day"]->value));
    EXPECT_GE(numberOf(a, "waitedMs"), 0);

    // The whole ten levels score higher and go above it.
    const Json b = answerOf(s.post(whole));
    EXPECT_EQ(numberOf(b, "place"), 1);
    EXPECT_EQ(numberOf(b, "level"), 11);
    EXPECT_GT(numberOf(b, "score"), numberOf(a, "score"));

    const Json board = s.get("/board");
    ASSERT_EQ(scoresOn(board), (std::vector<long>{numberOf(b, "score"), numberOf(a, "score")}));
    const Json& top = (*board["entries"]->array())[0];
    EXPECT_EQ(numberOf(top, "place"), 1);
    EXPECT_EQ(numberOf(top, "id"), numberOf(b, "id"));
    EXPECT_EQ(textOf(top, "date").size(), 20u) << textOf(top, "date");
    EXPECT_EQ(scoresOn(s.get("/board?limit=1")).size(), 1u);

    // Sent again, it is the entry already there, now second; nothing is added.
    const Json again = answerOf(s.post(quitEarly));
    EXPECT_TRUE(isTrue(again, "already"));
    EXPECT_EQ(numberOf(again, "id"), numberOf(a, "id"));
    EXPECT_EQ(numberOf(again, "place"), 2);
    EXPECT_EQ(scoresOn(s.get("/board")).size(), 2u);

    // The recording comes back byte for byte.
    const WorldAnswer file = worldRequest(s.address, "GET", "/recording/" + std::to_string(numberOf(a, "id")));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.contentType, "application/octet-stream");
    EXPECT_EQ(std::vector<uint8_t>(file.body.begin(), file.body.end()), quitEarly);
    EXPECT_EQ(worldRequest(s.address, "GET", "/recording/999").status, 404);
}

// A request that does not send its whole body: the header says how much, or a chunked body
// goes on beyond the limit; the answer is read as soon as it comes.
std::string rawExchange(uint16_t port, const std::string& header, std::size_t chunkedBytes) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::ip::tcp::resolver resolver(io);
    asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
    asio::write(socket, asio::buffer(header));
    boost::system::error_code ec;
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'z') + "\r\n";
    for (std::size_t sent = 0; sent < chunkedBytes && !ec; sent += 0x100000) asio::write(socket, asio::buffer(chunk), ec);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        answer.append(buffer, n);
        if (ec) break;
    }
    return answer;
}

TEST(WorldTable, RefusesEveryBadSubmissionClearlyStoresNothingAndGoesOn) {
    TableServer s;
    const std::vector<uint8_t> good = recordSession({.escAfterTicks = 700});

    recording::Recording zarbset = recording::decode(good).recording.value();
    zarbset.program = recording::Program::kZarbset;
    recording::Recording tampered = recording::decode(good).recording.value();
    for (recording::Event& e : tampered.events)
        if (e.kind == recording::Event::Kind::kKey && e.value == ' ') {
            e.value = 'q';  // another start key: the same game, but not the recorded frames
            break;
        }
    for (recording::Event& e : tampered.events)
        if (e.kind == recording::Event::Kind::kSeed) e.value ^= 0x55;
    recording::Recording endless = recording::decode(good).recording.value();
    endless.events.insert(endless.events.begin() + 2, {recording::Event::Kind::kNoKey, 10'000'001});
    const std::vector<uint8_t> otherSeed = recordSession({.escAfterTicks = 700, .daySeed = 12345});

    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::string query;
        int status;
        const char* says;
    };
    const std::string bytes = "hello, world";
    const Case cases[] = {
        {"no recording", {bytes.begin(), bytes.end()}, "", 400, "no recording"},
        {"an empty body", {}, "", 400, "no recording"},
        {"zarbset's", recording::encode(zarbset), "", 400, "zarbset"},
        {"fails its check", recording::encode(tampered), "", 400, "fails its check"},
        {"never reached the table", recordSession({.campaign = false}), "", 400, "never reached the high-score table"},
        {"key checks beyond the reader's limit", recording::encode(endless), "", 400, "fails its check"},
        {"another day's seed", otherSeed, "?day=" + today(), 409, "not played on the seed"},
        {"no seeds of any day", good, "?day=" + today(), 409, "not played on the seed"},
        {"a day long past", good, "?day=2001-01-01", 409, "not open"},
        {"a day that is no date", good, "?day=2024-02-30", 400, "YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorldAnswer a = s.post(c.body, c.query);
        EXPECT_EQ(a.status, c.status) << a.body;
        EXPECT_EQ(a.contentType, "application/json; charset=utf-8");
        EXPECT_NE(textOf(answerOf(a), "error").find(c.says), std::string::npos) << a.body;
    }

    // Too large: by its Content-Length before a byte of it is sent, and a chunked body while
    // it is read.
    const std::string tooLong = rawExchange(s.address.port,
                                            "POST /submit HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\n", 0);
    EXPECT_EQ(tooLong.rfind("HTTP/1.1 413", 0), 0u) << tooLong.substr(0, 200);
    EXPECT_NE(tooLong.find("larger than the 16 MiB"), std::string::npos);
    const std::string chunked = rawExchange(
        s.address.port, "POST /submit HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 17u << 20);
    EXPECT_EQ(chunked.rfind("HTTP/1.1 413", 0), 0u) << chunked.substr(0, 200);
    EXPECT_EQ(worldRequest(s.address, "GET", "/submit").status, 405);

    EXPECT_TRUE(scoresOn(s.get("/board")).empty());
    EXPECT_TRUE(scoresOn(s.get("/board?day=" + today())).empty());
    // Unharmed: the good one still goes in.
    EXPECT_EQ(numberOf(answerOf(s.post(good)), "place"), 1);
}

TEST(WorldTable, BoardQueriesOutOfRangeAreRefused) {
    TableServer s;
    for (const char* target : {"/board?limit=0", "/board?limit=101", "/board?limit=x", "/board?day=yesterday"}) {
        const WorldAnswer a = worldRequest(s.address, "GET", target);
        EXPECT_EQ(a.status, 400) << target;
        EXPECT_TRUE(parseJson(a.body) && (*parseJson(a.body))["error"]) << a.body;
    }
    EXPECT_EQ(scoresOn(s.get("/board?limit=100")).size(), 0u);
}

TEST(WorldTable, ACheckBeyondItsTimeIsRefused) {
    TableServer s({.checkTime = std::chrono::milliseconds(0)});
    const WorldAnswer a = s.post(recordSession({}));
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("longer to check"), std::string::npos) << a.body;
    EXPECT_TRUE(scoresOn(s.get("/board")).empty());
}

TEST(WorldTable, AFloodFromOneAddressIsToldWhenToComeBack) {
    TableServer s({.submitBurst = 2, .submitEvery = std::chrono::hours(1)});
    const std::vector<uint8_t> game = recordSession({});
    EXPECT_EQ(s.post(game).status, 200);
    EXPECT_EQ(s.post(game).status, 200);
    const WorldAnswer flood = s.post(game);
    EXPECT_EQ(flood.status, 429);
    EXPECT_GT(flood.retryAfter, 3000);
    // Refused before its body is read: the answer comes with not a byte of the body sent.
    const std::string unread =
        rawExchange(s.address.port, "POST /submit HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 0);
    EXPECT_EQ(unread.rfind("HTTP/1.1 429", 0), 0u) << unread.substr(0, 200);
    EXPECT_NE(unread.find("Retry-After: "), std::string::npos);
    // Another address behind the proxy on this machine is another's.
    WorldAnswer other;
    {
        namespace asio = boost::asio;
        const std::string body(game.begin(), game.end());
        const std::string request = "POST /submit HTTP/1.1\r\nHost: x\r\nX-Real-IP: 203.0.113.9\r\nConnection: close\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        const std::string answer = rawExchange(s.address.port, request, 0);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 300);
    }
}

// The checks run on their own threads behind a queue: with one checker held busy and one
// submission waiting, the next is told to come back; the waiting one says how long it waited.
TEST(WorldTable, AFullQueueIsToldToComeBackAndTheWaitIsSaid) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false;
    const auto heldGame = [&](Console& console) {
        {
            std::unique_lock lock(mutex);
            if (!started) {
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
        }
        playGame(console);
    };
    TableServer s({.checkers = 1, .waiting = 1}, heldGame);
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
    };
    // Whatever fails below, the checker is let go before the server goes.
    const std::shared_ptr<void> guard(nullptr, [&](void*) { letGo(); });
    const std::vector<uint8_t> one = recordSession({.escAfterTicks = 300});
    const std::vector<uint8_t> two = recordSession({.escAfterTicks = 900});
    auto first = std::async(std::launch::async, [&] { return s.post(one); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    auto second = std::async(std::launch::async, [&] { return s.post(two); });
    for (int i = 0; i < 10000 && s.table.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s.table.waiting(), 1u);
    const WorldAnswer third = s.post(one);
    EXPECT_EQ(third.status, 503);
    EXPECT_GE(third.retryAfter, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    letGo();
    EXPECT_EQ(first.get().status, 200);
    const WorldAnswer waited = second.get();
    EXPECT_EQ(waited.status, 200);
    EXPECT_GE(numberOf(answerOf(waited), "waitedMs"), 20);
}

TEST(WorldTable, NamesOfAnyBytesAreTheGameCharactersJsonEscaped) {
    TableServer s;
    board::Submission sub;
    sub.recording = recordSession({});
    sub.name = std::string("A\0\"\\\x01\x7f\xdb\xff\xe1/", 10);
    sub.score = 5;
    sub.level = 2;
    sub.pace = 10;
    s.store->submit(sub);
    const WorldAnswer raw = worldRequest(s.address, "GET", "/board");
    for (unsigned char c : raw.body) EXPECT_GE(c, 0x20) << "a raw control byte in the JSON";
    const Json board = answerOf(raw);
    ASSERT_EQ(scoresOn(board).size(), 1u);
    // 0 as the blank the game draws, 1 the face, 127 the house, 219 the block, 255 the blank
    // without a break, 225 the sharp s.
    EXPECT_EQ(textOf((*board["entries"]->array())[0], "name"), "A \"\\\u263A\u2302\u2588\u00A0\u00DF/");
    EXPECT_EQ(server::jsonName(std::string("\x1b[2J", 4)), "\"\u2190[2J\"");
}

TEST(WorldTable, TheDailyChallengeTakesItsOwnSeedOnItsOwnBoard) {
    TableServer s;
    const Json daily = s.get("/daily");
    EXPECT_EQ(textOf(daily, "day"), today());
    const auto seed = static_cast<uint32_t>(*daily["seed"]->number());
    EXPECT_EQ(static_cast<uint32_t>(*s.get("/daily")["seed"]->number()), seed);

    const std::vector<uint8_t> played = recordSession({.escAfterTicks = 800, .daySeed = seed});
    const WorldAnswer a = s.post(played, "?day=" + today());
    ASSERT_EQ(a.status, 200) << a.body;
    const Json answer = answerOf(a);
    EXPECT_EQ(textOf(answer, "day"), today());
    EXPECT_EQ(numberOf(answer, "dayPlace"), 1);
    EXPECT_EQ(scoresOn(s.get("/board?day=" + today())).size(), 1u);
    EXPECT_EQ(textOf(s.get("/board?day=" + today()), "day"), today());
    EXPECT_EQ(scoresOn(s.get("/board")).size(), 1u);  // the world's board holds it too
    // The day's campaign is the same whatever the clock said when it was played.
    const std::vector<uint8_t> later = recordSession({.escAfterTicks = 800, .timeOfDay = 999, .daySeed = seed});
    EXPECT_TRUE(isTrue(answerOf(s.post(later, "?day=" + today())), "already"));
}

}  // namespace
}  // namespace zarb
