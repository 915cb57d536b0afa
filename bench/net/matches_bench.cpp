// Many matches through the real server on the loopback address: two headless machines each
// (the real game, virtual clocks, scripted keys that differ from match to match), several
// matches at once, every screen of both machines held side by side. The goal: no desync in
// 1000 matches.
//
//   matches_bench [MATCHES] [AT_ONCE]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/exit_codes.h"
#include "console/run_layer.h"
#include "content/delivered_table.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "net/lockstep_devices.h"
#include "net/native/websocket_link.h"
#include "server/server.h"
#include "session/recording.h"

namespace {

using namespace zarb;
using namespace zarb::net;

void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Keeps one hash for each presented frame instead of the grid, so two machines' whole runs can be
// held side by side as two vectors. Each machine has its own instance, so the two threads of a
// match append without a lock.
class Hashes final : public Display {
public:
    void present(const ScreenGrid& grid, int column, int row, TextMode mode) override {
        hashes.push_back(recording::checkFrame(grid, column, row, mode).whole);
    }
    std::vector<uint32_t> hashes;
};

// One end of a match. Members are destroyed in reverse order, so the link goes before the core and
// both before the rig. An exitCode of -1 means that no run has stored its result yet.
struct Machine {
    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    Hashes screens;
    std::unique_ptr<Lockstep> core;
    std::unique_ptr<WebSocketLink> link;
    int exitCode = -1;
    std::string message;
};

enum class Outcome { kClean, kBrokenOff, kDesync, kFailed };

// A match: the menu's second item, random turns of both players for a while (each worm in a
// staircase away from its corner, never back into a wall or into the other), Esc, KONEC. Should
// a worm crash all the same, the host's later keys go to the menus; a break later in virtual
// time ends whatever they led to.
Outcome playMatch(uint16_t port, uint32_t seed, std::string& why) {
    std::mt19937 random(seed);
    Machine host, guest;
    // The length is given because the second byte is zero: built from the bare literal, the string
    // would end after one byte.
    host.rig.files.memory().put("zarbset.dat", std::string("\x0A\x00", 2));
    host.rig.files.memory().put("zarbdata.dat", std::string(deliveredTable().begin(), deliveredTable().end()));
    const SessionStart start = makeSessionStart(host.rig.files, seed, "bench", &deliveredTable());
    Secret secret{};
    secret[0] = static_cast<uint8_t>(seed);
    host.core = std::make_unique<Lockstep>(LockstepOptions{Role::kHost});
    host.core->setStart(start);
    host.link = std::make_unique<WebSocketLink>(ServerAddress{"127.0.0.1", port}, Hello{kProtocolVersion, Role::kHost, "", secret, start});
    if (!waitFor(*host.core, *host.link, 10'000, [&] { return host.core->welcomed(); })) {
        why = "no session";
        return Outcome::kFailed;
    }
    guest.core = std::make_unique<Lockstep>(LockstepOptions{Role::kGuest});
    // The host's secret has 0 in this byte, so the two ends of a match present different secrets.
    secret[1] = 1;
    guest.link = std::make_unique<WebSocketLink>(ServerAddress{"127.0.0.1", port},
                                                 Hello{kProtocolVersion, Role::kGuest, host.core->welcome()->code, secret, std::nullopt});
    // The guest's welcome alone is not enough: the host must also see player two present before
    // either game starts.
    if (!waitFor(*guest.core, *guest.link, 10'000, [&] { return guest.core->welcomed(); }) ||
        !waitFor(*host.core, *host.link, 10'000, [&] { return host.core->presence(kPlayerTwo) == Presence::kPresent; })) {
        why = "no guest";
        return Outcome::kFailed;
    }
    headless::ScriptedKeyboard& hk = host.rig.keys;
    headless::ScriptedKeyboard& gk = guest.rig.keys;
    hk.extended(kScanDown, 20'000).key(kKeyEnter, 20'200).key('x', 21'000);
    uint64_t t = 21'000;
    // Each gap is 200 to 499 ms, so the sixth turn falls between 22,200 and 23,994 and Esc 300 ms
    // later. The host's draws come before the guest's from one generator, so reordering these
    // loops changes the match a seed gives.
    for (int i = 0; i < 6; ++i) hk.extended(i % 2 == 0 ? kScanDown : kScanRight, t += 200 + random() % 300);
    hk.key(kKeyEsc, t + 300);
    for (int i = 0; i < 4; ++i) hk.extended(kScanDown, t + 1500 + 100 * i);
    hk.key(kKeyEnter, t + 2500);
    hk.pressBreak(t + 60'000);
    // The guest's turns start from the same base time as the host's but use the next six draws, so
    // the two players turn at different moments.
    t = 21'000;
    for (int i = 0; i < 6; ++i) gk.key(i % 2 == 0 ? 'w' : 'a', t += 200 + random() % 300);

    LockstepDevicesOptions options;
    options.deliveredTable = &deliveredTable();
    options.statusAfterMs = 1'000'000;
    auto run = [&](Machine& m, bool ownFiles) {
        // A copy for each machine, since the two runs overlap on different threads and differ in
        // ownFiles.
        LockstepDevicesOptions o = options;
        o.ownFiles = ownFiles;
        Devices devices{m.screens, m.rig.keys, m.rig.tones, m.rig.clock, m.rig.random, m.rig.files};
        m.exitCode = runThroughLayer(lockstepLayer(*m.core, *m.link, o, m.message), devices, playGame);
    };
    // The two ends need each other's keys, so the host plays on its own thread while the guest
    // plays on this one. The get() below must come before anything of the host's is read; it also
    // rethrows an exception from that thread.
    auto hostDone = std::async(std::launch::async, [&] { run(host, true); });
    run(guest, false);
    hostDone.get();
    // Only the frames both machines presented are compared: with 500 and 498 hashes, the first 498
    // count. A difference in length alone is not a desync.
    const std::size_t common = std::min(host.screens.hashes.size(), guest.screens.hashes.size());
    const bool same = std::equal(host.screens.hashes.begin(), host.screens.hashes.begin() + static_cast<std::ptrdiff_t>(common),
                                 guest.screens.hashes.begin());
    // Tested before the exit codes below, so screens that differ count as a desync even when both
    // machines ended normally.
    if (host.exitCode == kDesyncExitCode || guest.exitCode == kDesyncExitCode || !same) {
        why = host.message + " / " + guest.message;
        return Outcome::kDesync;
    }
    if (host.exitCode == kNormalExitCode && guest.exitCode == kNormalExitCode) return Outcome::kClean;
    // The host alone is asked, because the break is scripted on its keyboard only.
    if (host.exitCode == kBreakExitCode) return Outcome::kBrokenOff;
    why = "exit " + std::to_string(host.exitCode) + "/" + std::to_string(guest.exitCode) + ": " + host.message + " / " + guest.message;
    return Outcome::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const int matches = argc > 1 ? std::stoi(argv[1]) : 1000;
    const int atOnce = argc > 2 ? std::stoi(argv[2]) : 8;
    server::ServerOptions o;
    // Port 0 lets the system pick a free port; the workers get the actual one from server.port().
    o.listen = {"127.0.0.1", 0};
    o.limits.joinBurstPerAddress = 1'000'000;  // every match comes from 127.0.0.1
    o.limits.mostConnectionsPerAddress = 1'000'000;
    server::Server server(o);
    std::thread serving([&] { server.run(); });

    std::atomic<int> next{0}, clean{0}, brokenOff{0}, desyncs{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < atOnce; ++w)
        workers.emplace_back([&] {
            // The atomic increment hands each match number to exactly one worker. Every worker
            // takes one number too many before it stops: 10 matches with 8 workers leave next at
            // 18.
            for (int i; (i = next++) < matches;) {
                std::string why;
                // The seed depends only on the match number, so a reported match can be played
                // again with the same script. The product wraps at 32 bits, and as the multiplier
                // is odd, different numbers still give different seeds: 0 gives 1, 1 gives
                // 2654435762.
                switch (playMatch(server.port(), static_cast<uint32_t>(i) * 2654435761u + 1, why)) {
                    case Outcome::kClean: ++clean; break;
                    case Outcome::kBrokenOff: ++brokenOff; break;
                    case Outcome::kDesync:
                        ++desyncs;
                        std::printf("  match %d: DESYNC %s\n", i, why.c_str());
                        break;
                    case Outcome::kFailed:
                        ++failed;
                        std::printf("  match %d: failed: %s\n", i, why.c_str());
                        break;
                }
            }
        });
    for (auto& w : workers) w.join();
    // Taken before the server stops, so its shutdown is not counted in the time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.stop();
    serving.join();
    std::printf("%d scripted matches through the real server on loopback, %d at once, in %.1f s: %d played to KONEC,\n"
                "%d broken off where the keys led astray, %d failed, %d desyncs\n",
                matches, atOnce, seconds, clean.load(), brokenOff.load(), failed.load(), desyncs.load());
    // Matches broken off do not count against the goal, but failed ones do, since they show
    // nothing about staying in step.
    const bool met = desyncs == 0 && failed == 0;
    std::printf("          goal: 0 desyncs in %d matches: %s\n", matches, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
