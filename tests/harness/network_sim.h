// A session played by two (or three) machines over a simulated network, in simulated time:
// the real lockstep, the real parallel connections and the real relay, the wire in between a
// model of TCP (each connection delivers in order; a lost packet holds up everything behind it
// until it is sent again). Each machine runs the same small program of key takes, pauses and
// steps (a pause, a key check, the key taken when one is ready), so that both machines ask the
// same questions as long as they get the same answers. The tests hold the answers side by
// side; the benchmark reads the waits and the keys' arrival times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "net/connections.h"
#include "net/lockstep.h"
#include "server/relay.h"

namespace zarb::sim {

struct Wire {
    uint32_t oneWayMs = 0;
    uint32_t jitterMs = 0;  // each packet a further 0..jitter
    double loss = 0;        // the share of packets lost (each way)
};

// One operation of the machines' program.
struct Op {
    enum class Kind { kTake, kPause, kStep } kind;
    uint32_t ms = 0;  // kPause, and the pause of a kStep
};

// A menu (takes with a short beep between), a match of `steps` steps of `stepMs`, a last take.
std::vector<Op> menuAndMatch(int menuKeys, int steps, uint32_t stepMs);

struct Press {
    uint64_t atMs;
    KeyEvent key;
};

struct MachineResult {
    std::vector<uint32_t> answers;     // every answer: 1000 + found for a check, the key for a take
    bool done = false;                 // the program ran to its end
    std::optional<net::LockstepStop> stop;
    uint64_t checks = 0;
    uint64_t waitedChecks = 0;         // checks whose keys had not all come when they were asked
    std::vector<uint32_t> waitsMs;     // how long each of those waited
    std::vector<uint32_t> arrivalsMs;  // the other player's keys: commit to arrival, per tick
    uint64_t framesSent = 0;
    int connectionsWanted = 0;  // at the end
};

class NetworkSim final : public server::RelayOutput {
public:
    struct Options {
        std::vector<Op> program;
        int connections = 0;  // for each player; 0: as many as the connections' options choose
        uint32_t fixedDelay = 0;
        uint32_t idleTickMs = 40;
        uint64_t seed = 1;
        bool spectator = false;
        uint32_t spectatorFromMs = 0;  // when the spectator joins
        server::RelayLimits limits{};
        net::ConnectionsOptions connectionOptions{};
    };
    NetworkSim(Options options, Wire host, Wire guest);
    ~NetworkSim() override;

    void press(net::Role role, Press press);
    // Every packet of the guest's (both ways) is lost from `fromMs` for `forMs`.
    void cutGuest(uint64_t fromMs, uint32_t forMs);
    // The guest's machine stops at `atMs` without a word, and starts again (a new program,
    // with the same code) at `againMs`.
    void restartGuest(uint64_t atMs, uint64_t againMs);

    // Runs until every machine's program has ended or stopped, or `untilMs`; false at the limit.
    bool run(uint64_t untilMs);
    uint64_t nowMs() const { return now_; }

    const MachineResult& host() const;
    const MachineResult& guest() const;  // the last start of it
    const MachineResult& spectator() const;
    std::string describe() const;
    std::vector<server::FinishedSession> finished;

    // RelayOutput
    void send(server::ConnectionId connection, const server::Bytes& frame) override;
    void close(server::ConnectionId connection) override;

private:
    struct Machine;
    struct Connection;
    void at(uint64_t t, std::function<void()> f);
    uint64_t travel(Connection& c, bool up, uint64_t sentMs);
    void act(Machine& m);
    void advance(Machine& m);
    void startMachine(Machine& m);
    void tickEverything();
    void arrivalLog(Machine& m);

    Options options_;
    uint64_t now_ = 0;
    std::multimap<uint64_t, std::function<void()>> events_;
    std::mt19937_64 random_;
    std::unique_ptr<server::Relay> relay_;
    std::vector<std::unique_ptr<Machine>> machines_;
    std::vector<std::unique_ptr<Machine>> retired_;  // restarted machines, which old events still name
    // When each player's keys for a tick were committed.
    std::array<std::map<uint32_t, uint64_t>, 2> committed_;
    std::map<server::ConnectionId, std::unique_ptr<Connection>> connections_;
    server::ConnectionId nextConnection_ = 1;
    std::string code_;
    uint64_t cutFrom_ = 0, cutTo_ = 0;
};

// The value below which `share` of the values lie (0 for none).
uint32_t percentile(std::vector<uint32_t> values, double share);

}  // namespace zarb::sim
