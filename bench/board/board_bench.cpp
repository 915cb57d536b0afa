// The world's table's storage under load: submissions a minute sustained, and how long the
// board takes to answer meanwhile, on a PostgreSQL server of the bench's own (durable: every
// commit on the disk) and on an SQLite file. Only the storage is measured here: the check of
// each recording costs its own time elsewhere.
//   board_bench [LOCATION...]   a postgresql:// location or an SQLite file to measure instead
// BOARD_BENCH_SECONDS (default 10) is the length of each measured stretch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/board_store.h"
#include "session/recording.h"
#include "tests/harness/postgres_server.h"

namespace {

using namespace zarb::board;
using Clock = std::chrono::steady_clock;

constexpr int kPreload = 20'000;   // entries on the board before the measuring starts
constexpr int kWriters = 8;        // submitting threads, as a server's pool runs them
constexpr int kReaders = 4;        // threads asking for the board...
constexpr auto kReaderPause = std::chrono::milliseconds(10);  // ...each this often: 400 a second
constexpr int kBoardLength = 100;  // the best hundred, as the page shows them
constexpr double kGoalPerMinute = 1000;
constexpr double kGoalP99Ms = 50;

// A recording the size of a campaign's (a few kilobytes), told apart by its seed.
std::vector<uint8_t> recordingOf(uint32_t seed) {
    using zarb::recording::Event;
    zarb::recording::Recording r;
    r.gameVersion = "1.0.0";
    r.deliveredFiles = true;
    r.pace = 10;
    r.events.push_back({Event::Kind::kSeed, seed});
    for (int i = 0; i < 800; ++i) {
        r.events.push_back({Event::Kind::kNoKey, 3 + (seed + i) % 40});
        r.events.push_back({Event::Kind::kKeyReady});
        r.events.push_back({Event::Kind::kExtended, 72 + static_cast<uint32_t>(i % 4) * 3});
    }
    r.events.push_back({Event::Kind::kEnd, 0});
    return zarb::recording::encode(r);
}

Submission submissionOf(uint32_t seed, std::optional<Day> day, uint32_t daySeed) {
    Submission s;
    s.recording = recordingOf(seed);
    s.name = "HRAC " + std::to_string(seed % 1000);
    s.score = static_cast<int16_t>((seed * 2654435761u) % 20000);
    s.level = static_cast<int16_t>(1 + seed % 11);
    s.pace = 10;
    // A third of the runs are the day's challenge.
    if (seed % 3 == 0) {
        s.day = day;
        s.seed = daySeed;
    }
    return s;
}

struct Stretch {
    double perMinute = 0;
    double p50 = 0, p99 = 0, max = 0;  // board, ms
    long queries = 0;
};

double at(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

// Writers submit for `seconds`, as fast as they go or, with `perMinute`, at that rate in all;
// readers ask for the world's board and the day's in turn.
Stretch measure(BoardStore& store, std::atomic<uint32_t>& nextSeed, Day day, uint32_t daySeed, double seconds,
                double perMinute) {
    std::atomic<bool> stop{false};
    std::atomic<long> submitted{0};
    std::mutex latenciesMutex;
    std::vector<double> latencies;
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    std::vector<std::thread> threads;
    const int writers = perMinute > 0 ? 1 : kWriters;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&] {
            const auto interval = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(perMinute > 0 ? 60.0 / perMinute : 0));
            auto next = Clock::now();
            while (Clock::now() < end) {
                if (perMinute > 0) {
                    std::this_thread::sleep_until(next);
                    next += interval;
                }
                store.submit(submissionOf(nextSeed++, day, daySeed));
                ++submitted;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            std::vector<double> mine;
            for (int i = r; !stop; ++i) {
                const auto t0 = Clock::now();
                const auto rows = store.board(i % 2 == 0 ? std::nullopt : std::optional<Day>(day), kBoardLength);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (rows.empty()) std::fprintf(stderr, "an empty board\n");
                std::this_thread::sleep_for(kReaderPause);
            }
            std::lock_guard lock(latenciesMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (int w = 0; w < writers; ++w) threads[w].join();
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    stop = true;
    for (std::size_t i = writers; i < threads.size(); ++i) threads[i].join();

    std::sort(latencies.begin(), latencies.end());
    Stretch s;
    s.perMinute = static_cast<double>(submitted) * 60 / took;
    s.p50 = at(latencies, 0.50);
    s.p99 = at(latencies, 0.99);
    s.max = latencies.empty() ? 0 : latencies.back();
    s.queries = static_cast<long>(latencies.size());
    return s;
}

struct Outcome {
    std::string name;
    Stretch full, goal;
};

Outcome bench(const std::string& name, const std::string& location, double seconds) {
    std::unique_ptr<BoardStore> store = openBoardStore(location, {.connections = kWriters + kReaders});
    const Day day = dayInUtc(std::chrono::system_clock::now());
    const uint32_t daySeed = store->dailySeed(day);
    std::atomic<uint32_t> nextSeed{static_cast<uint32_t>(std::random_device{}())};
    {
        std::atomic<int> left{kPreload};
        std::vector<std::thread> fill;
        for (int w = 0; w < kWriters; ++w)
            fill.emplace_back([&] {
                while (left-- > 0) store->submit(submissionOf(nextSeed++, day, daySeed));
            });
        for (std::thread& t : fill) t.join();
    }
    Outcome o;
    o.name = name;
    o.full = measure(*store, nextSeed, day, daySeed, seconds, 0);
    o.goal = measure(*store, nextSeed, day, daySeed, seconds, kGoalPerMinute);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const char* secondsText = std::getenv("BOARD_BENCH_SECONDS");
    const double seconds = secondsText ? std::max(1.0, std::atof(secondsText)) : 10.0;
    std::vector<Outcome> outcomes;
    try {
        if (argc > 1) {
            for (int i = 1; i < argc; ++i)
                outcomes.push_back(bench(isPostgresLocation(argv[i]) ? "postgresql" : "sqlite", argv[i], seconds));
        } else {
            std::string why;
            auto server = zarb::harness::PostgresServer::start(why, {.durable = true});
            if (server) {
                outcomes.push_back(bench("postgresql", server->location(), seconds));
            } else {
                std::printf("  postgresql: not measured: %s\n", why.c_str());
            }
            char folder[] = "/tmp/zarb-board-bench-XXXXXX";
            if (!mkdtemp(folder)) return 1;
            outcomes.push_back(bench("sqlite", std::string(folder) + "/board.db", seconds));
            std::filesystem::remove_all(folder);
        }
    } catch (const std::exception& e) {
        std::printf("  the bench failed: %s\n", e.what());
        return 1;
    }

    std::printf("world's table storage (%d entries on the board first; %d submitting threads, or one at %.0f a\n"
                "minute; %d readers each asking for the best %d every %lld ms, the world's board and the day's\n"
                "in turn; %.0f s each)\n",
                kPreload, kWriters, kGoalPerMinute, kReaders, kBoardLength,
                static_cast<long long>(kReaderPause.count()), seconds);
    std::printf("  %-11s %16s %30s %30s\n", "database", "submissions/min", "board at full load, ms",
                "board at 1000/min, ms");
    std::printf("  %-11s %16s %30s %30s\n", "", "", "p50 / p99 / max", "p50 / p99 / max");
    for (const Outcome& o : outcomes) {
        char full[64], goal[64];
        std::snprintf(full, sizeof full, "%.2f / %.2f / %.2f", o.full.p50, o.full.p99, o.full.max);
        std::snprintf(goal, sizeof goal, "%.2f / %.2f / %.2f", o.goal.p50, o.goal.p99, o.goal.max);
        std::printf("  %-11s %16.0f %30s %30s\n", o.name.c_str(), o.full.perMinute, full, goal);
    }
    for (const Outcome& o : outcomes) {
        if (o.name != "postgresql") continue;
        std::printf("  %-52s %8.0f (target >= %.0f) %s\n", "postgresql: submissions a minute sustained",
                    o.full.perMinute, kGoalPerMinute, o.full.perMinute >= kGoalPerMinute ? "ok" : "MISSED");
        std::printf("  %-52s %8.2f ms (target < %.0f) %s\n", "postgresql: the board's p99 under that load", o.full.p99,
                    kGoalP99Ms, o.full.p99 < kGoalP99Ms ? "ok" : "MISSED");
        std::printf("  %-52s %8.2f ms (target < %.0f) %s\n", "postgresql: the board's p99 at 1000 a minute", o.goal.p99,
                    kGoalP99Ms, o.goal.p99 < kGoalP99Ms ? "ok" : "MISSED");
    }
    return 0;
}
