// One machine of a match played through a real server at the game's real pace, for the suite
// that runs two of them in network namespaces with a wire between them: the host makes the
// session and writes its code, the guest joins it; both steer their worms in a zigzag from the
// moment the match shows, and the host ends the match and the game. Each writes the check value
// of every screen it showed, when it committed the keys of each tick and when the other
// player's keys of each tick arrived, and how many steps waited. `report` holds the two
// machines' files side by side.
//
//   match_probe host SERVER:PORT OUT [--connections N]
//   match_probe guest SERVER:PORT OUT [--connections N]   (reads OUT/code)
//   match_probe report OUT LABEL
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/exit_codes.h"
#include "console/game_events.h"
#include "console/memory_file_system.h"
#include "console/null_platform.h"
#include "console/posix/system_clock.h"
#include "console/run_layer.h"
#include "session/portable_random.h"
#include "session/recording.h"
#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "net/lockstep_devices.h"
#include "net/native/websocket_link.h"

namespace {

using namespace zarb;
using namespace zarb::net;

int64_t nowMs() { return SystemClock::nowMs(); }

void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// The link, with the time each tick's keys were first sent and first came (on whichever
// connection, as they come, not when the program looks), written down.
class MeasuredLink final : public Link {
public:
    MeasuredLink(WebSocketLink& inner, uint8_t me) : inner_(inner), me_(me) {
        inner.observe([this](const Frame& f, uint64_t) {
            const ServerKeys* k = std::get_if<ServerKeys>(&f);
            if (!k || k->player == me_) return;
            std::lock_guard lock(mutex_);
            for (; arrived_ < k->keys.through && k->keys.from <= arrived_ + 1; ++arrived_)
                arrivals.emplace_back(arrived_ + 1, SystemClock::nowMs());
        });
    }
    ~MeasuredLink() override { inner_.observe(nullptr); }
    void send(const Frame& frame) override {
        if (const ClientKeys* k = std::get_if<ClientKeys>(&frame))
            for (; committed_ < k->keys.through; ++committed_) commits.emplace_back(committed_ + 1, SystemClock::nowMs());
        inner_.send(frame);
    }
    std::optional<Frame> receive() override { return inner_.receive(); }
    void wait(uint32_t ms) override { inner_.wait(ms); }
    uint64_t nowMs() override { return inner_.nowMs(); }
    uint32_t rttMs() override { return inner_.rttMs(); }
    uint32_t peerRttMs() override { return inner_.peerRttMs(); }
    LinkState state() override { return inner_.state(); }
    void close(uint32_t ms) override { inner_.close(ms); }

    std::vector<std::pair<uint32_t, int64_t>> commits, arrivals;

    std::vector<std::pair<uint32_t, int64_t>> arrivalsSoFar() {
        std::lock_guard lock(mutex_);
        return arrivals;
    }

private:
    WebSocketLink& inner_;
    uint8_t me_;
    std::mutex mutex_;
    uint32_t committed_ = 0;
    uint32_t arrived_ = 0;
};

// Every screen's check value; the moment the game says the match is on the screen.
class Screens final : public Display, public EventSink {
public:
    void present(const ScreenGrid& grid, int column, int row, TextMode mode) override {
        hashes.push_back(recording::checkFrame(grid, column, row, mode).whole);
    }
    void tell(const GameEvent& event) override {
        if (event.kind == GameEvent::Kind::kMatchBegan && matchAt < 0) matchAt = nowMs();
    }
    std::vector<uint32_t> hashes;
    std::atomic<int64_t> matchAt{-1};
};

// Keys pressed at times counted from the match's first screen (or, for the menu, from the start).
class TimedKeys final : public Keyboard {
public:
    struct Key {
        int64_t atMs;
        bool fromMatch;
        KeyEvent key;
    };
    TimedKeys(std::vector<Key> keys, Screens& screens, int64_t startMs, int64_t giveUpMs)
        : keys_(std::move(keys)), screens_(screens), start_(startMs), giveUp_(giveUpMs) {}
    bool ready() override {
        if (at_ >= keys_.size()) return false;
        const Key& k = keys_[at_];
        const int64_t base = k.fromMatch ? screens_.matchAt.load() : start_;
        return base >= 0 && nowMs() >= base + k.atMs;
    }
    KeyEvent next() override { return keys_[at_++].key; }
    // A game that has not ended by its time (a worm crashed, and the keys went astray) is broken off.
    bool breakPressed() override { return nowMs() - start_ > giveUp_; }

private:
    std::vector<Key> keys_;
    std::size_t at_ = 0;
    Screens& screens_;
    int64_t start_;
    int64_t giveUp_;
};

// Each worm in a zigzag of short rows two apart, in the middle columns, each in its own half
// of the rows: far from the borders and from each other, so that a key that comes a second
// late crashes nothing.
std::vector<TimedKeys::Key> keysOf(bool host) {
    std::vector<TimedKeys::Key> keys;
    const KeyEvent down{kScanDown, true}, left{kScanLeft, true}, right{kScanRight, true};
    const KeyEvent away = host ? down : KeyEvent{'w', false};
    const KeyEvent back = host ? left : KeyEvent{'d', false};
    const KeyEvent forth = host ? right : KeyEvent{'a', false};
    if (host) {
        keys.push_back({0, false, down});
        keys.push_back({0, false, {kKeyEnter, false}});
        keys.push_back({0, false, {'x', false}});
    }
    int64_t t = 2800;
    for (int i = 0; t < 15'000; ++i) {
        keys.push_back({t, true, away});
        keys.push_back({t + 200, true, i % 2 == 0 ? back : forth});
        t += 1400;
    }
    if (host) {
        keys.push_back({16'000, true, {kKeyEsc, false}});
        for (int i = 0; i < 4; ++i) keys.push_back({17'000 + 300 * i, true, down});
        keys.push_back({19'000, true, {kKeyEnter, false}});
    }
    return keys;
}

template <typename T>
void writeLines(const std::string& path, const std::vector<T>& lines) {
    std::ofstream out(path);
    for (const T& l : lines) out << l << "\n";
}

int play(bool host, const std::string& server, const std::string& out, int connections) {
    const std::optional<ServerAddress> address = parseServerAddress(server);
    if (!address) {
        std::fprintf(stderr, "match_probe: %s is no server address\n", server.c_str());
        return kUsageExitCode;
    }
    MemoryFileSystem files;
    files.put("zarbset.dat", std::string("\x0A\x00", 2));
    files.put("zarbdata.dat", std::string(deliveredTable().begin(), deliveredTable().end()));
    ConnectionsOptions co;
    if (connections > 0) co.fewest = co.most = connections;
    Secret secret{};
    randomBytes(secret.data(), secret.size());
    LockstepOptions lo;
    lo.role = host ? Role::kHost : Role::kGuest;
    Lockstep core(lo);

    std::unique_ptr<WebSocketLink> link;
    if (host) {
        uint32_t seed = 0;
        randomBytes(reinterpret_cast<uint8_t*>(&seed), sizeof seed);
        const SessionStart start = makeSessionStart(files, seed, "probe", &deliveredTable());
        link = std::make_unique<WebSocketLink>(*address, Hello{kProtocolVersion, Role::kHost, "", secret, start}, co);
        core.setStart(start);
        if (!waitFor(core, *link, 20'000, [&] { return core.welcomed(); })) {
            std::fprintf(stderr, "match_probe: no session: %s\n", link->state().message.c_str());
            return kSessionLostExitCode;
        }
        std::ofstream(out + "/code.new") << core.welcome()->code << "\n";
        std::rename((out + "/code.new").c_str(), (out + "/code").c_str());
        if (!waitFor(core, *link, 60'000, [&] { return core.presence(kPlayerTwo) == Presence::kPresent; })) {
            std::fprintf(stderr, "match_probe: no guest came\n");
            return kSessionLostExitCode;
        }
    } else {
        std::string code;
        std::ifstream(out + "/code") >> code;
        link = std::make_unique<WebSocketLink>(*address, Hello{kProtocolVersion, Role::kGuest, code, secret, std::nullopt}, co);
        if (!waitFor(core, *link, 20'000, [&] { return core.welcomed(); })) {
            std::fprintf(stderr, "match_probe: could not join %s: %s\n", code.c_str(),
                         core.stop() ? core.stop()->message.c_str() : link->state().message.c_str());
            return kSessionLostExitCode;
        }
    }

    MeasuredLink measured(*link, host ? kPlayerOne : kPlayerTwo);
    Screens screens;
    TimedKeys keys(keysOf(host), screens, nowMs(), 90'000);
    NullSpeaker quiet;
    SystemClock clock;
    recording::PortableRandom random;
    Devices devices{screens, keys, quiet, clock, random, files, screens};
    LockstepDevicesOptions options;
    options.ownFiles = host;
    options.deliveredTable = &deliveredTable();
    // The screens are held side by side: no status line over them.
    options.statusAfterMs = 1'000'000;
    std::string message;
    LockstepStats stats;
    const int code = runThroughLayer(lockstepLayer(core, measured, options, message, &stats), devices, playGame);

    const std::string role = host ? "host" : "guest";
    writeLines(out + "/" + role + ".frames", screens.hashes);
    std::vector<std::string> commits, arrivals;
    for (auto [t, ms] : measured.commits) commits.push_back(std::to_string(t) + " " + std::to_string(ms));
    for (auto [t, ms] : measured.arrivalsSoFar()) arrivals.push_back(std::to_string(t) + " " + std::to_string(ms));
    writeLines(out + "/" + role + ".commits", commits);
    writeLines(out + "/" + role + ".arrivals", arrivals);
    std::ofstream(out + "/" + role + ".result") << code << " " << stats.steps << " " << stats.ticks << " " << stats.waits
                                               << " " << stats.waitedMs << " " << stats.longestWaitMs << " " << stats.checks
                                               << " " << stats.checkWaits << "\n"
                                               << message << "\n";
    std::ofstream waits(out + "/" + role + ".waits");
    for (const LockstepStats::Wait& w : stats.waitList) waits << "step " << w.step << ": " << w.ms << " ms\n";
    return 0;
}

std::map<uint32_t, int64_t> readTimes(const std::string& path) {
    std::map<uint32_t, int64_t> times;
    std::ifstream in(path);
    uint32_t t;
    int64_t ms;
    while (in >> t >> ms) times.emplace(t, ms);
    return times;
}

uint32_t percentile(std::vector<int64_t> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<uint32_t>(v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))]);
}

int report(const std::string& out, const std::string& label) {
    std::vector<uint32_t> frames[2];
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(out + (i == 0 ? "/host.frames" : "/guest.frames"));
        for (uint32_t h; in >> h;) frames[i].push_back(h);
    }
    const std::size_t common = std::min(frames[0].size(), frames[1].size());
    const bool same = common > 0 && std::equal(frames[0].begin(), frames[0].begin() + static_cast<std::ptrdiff_t>(common),
                                                frames[1].begin());
    std::vector<int64_t> arrive;
    for (const auto& [from, to] : {std::pair{"host", "guest"}, std::pair{"guest", "host"}}) {
        const auto commits = readTimes(out + "/" + from + ".commits");
        const auto arrivals = readTimes(out + "/" + to + ".arrivals");
        for (const auto& [t, ms] : arrivals)
            if (auto c = commits.find(t); c != commits.end()) arrive.push_back(ms - c->second);
    }
    std::string messages[2];
    long steps[2] = {0, 0}, waits[2] = {0, 0}, longest[2] = {0, 0}, checks[2] = {0, 0}, checkWaits[2] = {0, 0};
    int codes[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(out + (i == 0 ? "/host.result" : "/guest.result"));
        long ticks = 0, waitedMs = 0;
        in >> codes[i] >> steps[i] >> ticks >> waits[i] >> waitedMs >> longest[i] >> checks[i] >> checkWaits[i];
        std::getline(in, messages[i]);
        std::getline(in, messages[i]);
    }
    const double waiting = steps[0] + steps[1] > 0 ? 100.0 * static_cast<double>(waits[0] + waits[1]) /
                                                         static_cast<double>(steps[0] + steps[1])
                                                   : 0;
    const double checkWaiting = checks[0] + checks[1] > 0 ? 100.0 * static_cast<double>(checkWaits[0] + checkWaits[1]) /
                                                               static_cast<double>(checks[0] + checks[1])
                                                         : 0;
    std::printf("%-30s %s screens (%zu frames), key arrival p50 %u p99 %u ms; waited: %.2f %% of %ld steps, "
                "%.2f %% of %ld key checks (longest %ld ms); exit %d/%d%s%s\n",
                label.c_str(), same ? "same" : "DIFFERENT", common, percentile(arrive, 0.5), percentile(arrive, 0.99),
                waiting, steps[0] + steps[1], checkWaiting, checks[0] + checks[1], std::max(longest[0], longest[1]),
                codes[0], codes[1], messages[0].empty() ? "" : ("; host: " + messages[0]).c_str(),
                messages[1].empty() ? "" : ("; guest: " + messages[1]).c_str());
    const bool desync = codes[0] == kDesyncExitCode || codes[1] == kDesyncExitCode;
    return same && !desync ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "report") return report(args[1], args[2]);
    int connections = 0;
    if (args.size() == 5 && args[3] == "--connections") connections = std::stoi(args[4]);
    if ((args.size() == 3 || args.size() == 5) && (args[0] == "host" || args[0] == "guest"))
        return play(args[0] == "host", args[1], args[2], connections);
    std::fprintf(stderr, "usage: match_probe host|guest SERVER:PORT OUT [--connections N] | report OUT LABEL\n");
    return kUsageExitCode;
}
