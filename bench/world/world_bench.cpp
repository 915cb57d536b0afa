// The world's table through the server, over HTTP on the loopback address:
//  - the check: a recorded ten-level campaign submitted again and again to a server with one
//    checker, the time from sending to the answer (the queue, the check, the store) and the
//    campaigns one core ranks a second;
//  - the load: distinct campaigns submitted by eight clients at 2,400 a minute in all (more
//    than twice the goal) to a server on a PostgreSQL server of the bench's own (every commit on
//    the disk), for WORLD_BENCH_SECONDS (20 unless told), with four readers asking for the best
//    hundred every 10 ms meanwhile; then as fast as the clients can send, for the ceiling.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board_store.h"
#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "programs/world_client.h"
#include "server/world_table.h"
#include "session/recording.h"
#include "tests/harness/postgres_server.h"
#include "tests/harness/recorded_campaign.h"
#include "tests/harness/world_sessions.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalCheckMs = 10;
constexpr double kGoalPerMinute = 1000;
constexpr double kGoalBoardP99Ms = 50;

void playGame(zarb::Console& console) {
    zarb::Game game(console);
    zarb::startUp(game);
}

struct Served {
    Served(const std::string& location, zarb::server::WorldTableOptions options)
        : store(zarb::board::openBoardStore(location, {.connections = 8})), server(loopback()),
          table(*store, playGame, &zarb::deliveredTable(), options) {
        table.addTo(server);
        thread = std::thread([this] { server.run(); });
        address.host = "127.0.0.1";
        address.port = server.port();
    }
    ~Served() {
        server.stop();
        thread.join();
    }
    static zarb::server::ServerOptions loopback() {
        zarb::server::ServerOptions o;
        o.listen = {"127.0.0.1", 0};
        return o;
    }
    std::unique_ptr<zarb::board::BoardStore> store;
    zarb::server::Server server;
    zarb::server::WorldTable table;
    std::thread thread;
    zarb::WorldServer address;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

bool checkBench(const std::filesystem::path& folder) {
    const std::vector<uint8_t> campaign = zarb::recording::encode(zarb::recorded_campaign::record(zarb::deliveredTable()));
    Served s((folder / "check.db").string(), {.checkers = 1, .submitBurst = 1'000'000});
    // The first ranks it; the others are the same run again, checked all the same.
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point t = Clock::now();
        const zarb::WorldAnswer a = zarb::worldRequest(s.address, "POST", "/submit", campaign);
        ms.push_back(msSince(t));
        if (a.status != 200) {
            std::printf("  the campaign was refused: %d %s\n", a.status, a.body.c_str());
            return false;
        }
    }
    // One core busy: four clients at once, so that the checker never waits for one.
    std::atomic<int> done{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            while (msSince(start) < 3000)
                if (zarb::worldRequest(s.address, "POST", "/submit", campaign).status == 200) ++done;
        });
    for (std::thread& t : clients) t.join();
    const double perSecond = done * 1000.0 / msSince(start);
    const double median = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
    std::printf("  a ten-level campaign (%zu bytes), sent, queued, checked and answered: median %.2f ms, p99 %.2f ms"
                " (goal %.0f ms): %s\n",
                campaign.size(), median, p99, kGoalCheckMs, verdict(p99 <= kGoalCheckMs));
    std::printf("  one checker, four clients: %.0f campaigns a second (goal 100): %s\n", perSecond,
                verdict(perSecond >= 100));
    return p99 <= kGoalCheckMs && perSecond >= 100;
}

struct Load {
    int ranked = 0, refused = 0;
    double seconds = 0;
    std::vector<double> boardMs;
};

// Sends runs[from..] at `perSecond` in all (0: as fast as they go) for `seconds` or until
// they run out.
Load load(const Served& s, const std::vector<std::vector<uint8_t>>& runs, std::size_t from, double perSecond,
          double seconds) {
    std::atomic<std::size_t> next{from};
    std::atomic<int> ranked{0}, refused{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    Load result;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c)
        threads.emplace_back([&] {
            while (!stop) {
                const std::size_t i = next++;
                if (i >= runs.size()) return;
                if (perSecond > 0) {
                    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(static_cast<double>(i - from) / perSecond));
                    std::this_thread::sleep_until(due);
                    if (stop) return;
                }
                const zarb::WorldAnswer a = zarb::worldRequest(s.address, "POST", "/submit", runs[i]);
                (a.status == 200 ? ranked : refused)++;
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            while (!stop) {
                const Clock::time_point t = Clock::now();
                const zarb::WorldAnswer a = zarb::worldRequest(s.address, "GET", "/board?limit=100");
                const double ms = msSince(t);
                if (a.status == 200) {
                    std::lock_guard lock(mutex);
                    result.boardMs.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    while (msSince(start) < seconds * 1000 && next < runs.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : threads) t.join();
    result.seconds = msSince(start) / 1000;
    result.ranked = ranked;
    result.refused = refused;
    return result;
}

bool loadBench(double seconds) {
    std::string why;
    std::unique_ptr<zarb::harness::PostgresServer> postgres = zarb::harness::PostgresServer::start(why, {.durable = true});
    if (!postgres) {
        std::printf("  no PostgreSQL server: %s\n", why.c_str());
        return false;
    }
    // Distinct campaigns: each its own seeding and its own end.
    std::vector<std::vector<uint8_t>> runs;
    const std::size_t wanted = static_cast<std::size_t>(seconds * 40 + 3000);
    for (std::size_t i = 0; i < wanted; ++i)
        runs.push_back(zarb::world_testing::recordSession(
            {.escAfterTicks = 300u + 100u * static_cast<uint32_t>(i % 20), .timeOfDay = 1000u + 7919u * static_cast<uint32_t>(i)}));

    Served s(postgres->location(), {.submitBurst = 1'000'000});
    const std::size_t sustained = static_cast<std::size_t>(seconds * 40);
    const Load paced = load(s, runs, 0, 40, seconds);
    const Load fast = load(s, runs, sustained, 0, seconds);
    const double perMinute = paced.ranked / paced.seconds * 60;
    const double p99 = percentile(paced.boardMs, 0.99);
    std::printf("  PostgreSQL, every commit on the disk, 2,400 a minute offered: %d ranked in %.1f s, %.0f a minute"
                " (goal %.0f): %s%s\n",
                paced.ranked, paced.seconds, perMinute, kGoalPerMinute, verdict(perMinute >= kGoalPerMinute),
                paced.refused > 0 ? (" (" + std::to_string(paced.refused) + " refused)").c_str() : "");
    std::printf("  the board's best hundred meanwhile: %zu asked, median %.2f ms, p99 %.2f ms (goal %.0f ms): %s\n",
                paced.boardMs.size(), percentile(paced.boardMs, 0.5), p99, kGoalBoardP99Ms,
                verdict(p99 < kGoalBoardP99Ms));
    std::printf("  as fast as eight clients send: %d ranked in %.1f s, %.0f a minute; the board's p99 %.2f ms\n",
                fast.ranked, fast.seconds, fast.ranked / fast.seconds * 60, percentile(fast.boardMs, 0.99));
    const int refused = paced.refused + fast.refused;
    return perMinute >= kGoalPerMinute && p99 < kGoalBoardP99Ms && refused == 0;
}

}  // namespace

int main() {
    const char* s = std::getenv("WORLD_BENCH_SECONDS");
    const double seconds = s ? std::max(1.0, std::atof(s)) : 20;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("world_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::printf("The world's table through the server (%u cores)\n", std::thread::hardware_concurrency());
    const bool checked = checkBench(folder);
    const bool loaded = loadBench(seconds);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return checked && loaded ? 0 : 0;  // a missed goal says MISSED; bench/run collects them
}
