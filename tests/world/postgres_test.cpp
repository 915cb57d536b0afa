// The world's table on a PostgreSQL server of the test's own, and two servers sharing it that
// take the same submissions at once: each run is ranked once, nothing lost, nothing twice.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "board/board_store.h"
#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "programs/world_client.h"
#include "server/world_table.h"
#include "tests/harness/postgres_server.h"
#include "tests/harness/world_sessions.h"

namespace zarb {
namespace {

void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Each server opens a store of its own on the given location, so the database is all that two of
// them share.
struct SharingServer {
    explicit SharingServer(const std::string& location)
        : store(board::openBoardStore(location)), server(loopback()),
          table(*store, playGame, &deliveredTable(), {.submitBurst = 1000}) {
        table.addTo(server);
        thread = std::thread([this] { server.run(); });
        address.host = "127.0.0.1";
        address.port = server.port();
    }
    ~SharingServer() {
        // Ends run(), without which the join would wait forever.
        server.stop();
        thread.join();
    }
    static server::ServerOptions loopback() {
        server::ServerOptions o;
        o.listen = {"127.0.0.1", 0};
        return o;
    }
    std::unique_ptr<board::BoardStore> store;
    server::Server server;
    server::WorldTable table;
    std::thread thread;
    WorldServer address;
};

TEST(WorldTableOnPostgres, TwoServersTakingTheSameSubmissionsAtOnceRankEachOnce) {
    std::string why;
    std::unique_ptr<harness::PostgresServer> postgres = harness::PostgresServer::start(why);
    if (!postgres) {
        const char* ci = std::getenv("CI");
        // Only the exact value "true" turns a missing PostgreSQL into a failure; with CI unset or
        // "1" the test is skipped. Both macros return from the test, so postgres is not null
        // below.
        if (ci && std::string(ci) == "true") FAIL() << why;
        GTEST_SKIP() << why;
    }
    // Declared after postgres, so both servers are stopped before the database goes.
    SharingServer one(postgres->location()), two(postgres->location());

    constexpr int kRuns = 24;
    std::vector<std::vector<uint8_t>> runs;
    // From 200 ticks up to 3650 (200 + 150 * 23), each run a different length and so a recording
    // of its own.
    for (int i = 0; i < kRuns; ++i) runs.push_back(world_testing::recordSession({.escAfterTicks = 200u + 150u * i}));

    // Every run to both servers at once, from threads of their own.
    std::vector<std::future<WorldAnswer>> answers;
    // Run i gets the neighbouring slots 2i and 2i + 1, so run 5 is answers 10 and 11, first from
    // one, then from two.
    for (int i = 0; i < kRuns; ++i)
        for (const SharingServer* s : {&one, &two})
            answers.push_back(std::async(std::launch::async, [s, &runs, i] {
                // The runs are shared by reference. If an assertion returns early, the futures,
                // declared later, are destroyed first, and each waits for its thread, so the bytes
                // outlive every request.
                return worldRequest(s->address, "POST", "/submit", runs[i]);
            }));
    std::set<long> ids;
    for (int i = 0; i < kRuns; ++i) {
        std::optional<Json> a = parseJson(answers[2 * i].get().body), b = parseJson(answers[2 * i + 1].get().body);
        ASSERT_TRUE(a && b && (*a)["id"] && (*b)["id"]) << "run " << i;
        EXPECT_EQ(*(*a)["id"]->number(), *(*b)["id"]->number()) << "run " << i;
        // Which server wins is left open; only a pair of equal flags fails.
        const bool firstNew = !std::get<bool>((*a)["already"]->value), secondNew = !std::get<bool>((*b)["already"]->value);
        EXPECT_NE(firstNew, secondNew) << "run " << i << ": exactly one of the two is new";
        ids.insert(static_cast<long>(*(*a)["id"]->number()));
    }
    // Two runs given the same id would leave fewer than 24 in the set.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRuns));

    // Both servers show the same board of every run, in the order of the scores.
    for (const SharingServer* s : {&one, &two}) {
        // The limit has to be at least kRuns, or the board would be cut short and the count below
        // would fail.
        std::optional<Json> board = parseJson(worldRequest(s->address, "GET", "/board?limit=100").body);
        ASSERT_TRUE(board && (*board)["entries"]);
        const Json::Array& entries = *(*board)["entries"]->array();
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(kRuns));
        // Starts at 1 to compare each entry with the one above; equal scores are allowed.
        for (std::size_t k = 1; k < entries.size(); ++k)
            EXPECT_GE(*entries[k - 1]["score"]->number(), *entries[k]["score"]->number());
    }
    // And the same day's seed.
    EXPECT_EQ(worldRequest(one.address, "GET", "/daily").body, worldRequest(two.address, "GET", "/daily").body);
}

}  // namespace
}  // namespace zarb
