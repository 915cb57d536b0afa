// The lockstep's waits and the keys' arrival over the simulated network, for one connection
// and for several in parallel: at each round trip and loss, how late the other player's keys
// come (from the commit on one machine to their arrival on the other) and how many steps of
// the match wait for them. Simulated time: the figures are the same on every machine.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/network_sim.h"

namespace {

using namespace zarb;
using namespace zarb::sim;

struct Figures {
    uint32_t arrivalP50 = 0, arrivalP99 = 0;
    double waitingShare = 0;
    uint32_t waitP99 = 0;
    double framesPerStep = 0;
    bool same = true;
};

Figures measure(uint32_t oneWayMs, uint32_t jitterMs, double loss, int connections, int steps, int seeds) {
    std::vector<uint32_t> arrivals, waits;
    uint64_t checks = 0, waited = 0, frames = 0;
    Figures f;
    for (int seed = 1; seed <= seeds; ++seed) {
        NetworkSim::Options o;
        o.program = menuAndMatch(3, steps, 100);
        o.connections = connections;
        o.seed = static_cast<uint64_t>(seed) * 7919;
        NetworkSim sim(o, {}, {oneWayMs, jitterMs, loss});
        for (int i = 0; i < 3; ++i) sim.press(net::Role::kHost, {200u + 300u * i, {'\r', false}});
        const KeyEvent arrows[] = {{72, true}, {77, true}, {80, true}, {75, true}};
        const KeyEvent wasd[] = {{'w', false}, {'d', false}, {'s', false}, {'a', false}};
        for (int i = 0; i < steps / 7; ++i) sim.press(net::Role::kHost, {2000u + 700u * i, arrows[i % 4]});
        for (int i = 0; i < steps / 5; ++i) sim.press(net::Role::kGuest, {2100u + 500u * i, wasd[i % 4]});
        for (int i = 0; i < 100; ++i) sim.press(net::Role::kHost, {2000u + 100u * steps + 2000u * i, {'x', false}});
        if (!sim.run(100u * steps + 600'000)) f.same = false;
        f.same = f.same && sim.host().answers == sim.guest().answers && !sim.host().stop && !sim.guest().stop;
        for (const MachineResult* r : {&sim.host(), &sim.guest()}) {
            arrivals.insert(arrivals.end(), r->arrivalsMs.begin(), r->arrivalsMs.end());
            waits.insert(waits.end(), r->waitsMs.begin(), r->waitsMs.end());
            checks += r->checks;
            waited += r->waitedChecks;
        }
        frames += sim.guest().framesSent;
    }
    f.arrivalP50 = percentile(arrivals, 0.50);
    f.arrivalP99 = percentile(arrivals, 0.99);
    f.waitingShare = checks ? static_cast<double>(waited) / static_cast<double>(checks) : 0;
    waits.resize(waits.size() + (checks - waited), 0);
    f.waitP99 = percentile(waits, 0.99);
    f.framesPerStep = static_cast<double>(frames) / (static_cast<double>(seeds) * steps);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::stoi(argv[1]) : 3000;
    const int seeds = argc > 2 ? std::stoi(argv[2]) : 4;
    std::printf("The lockstep over a simulated wire (the server beside the host; the guest's wire as shown),\n"
                "a match of %d steps of 100 ms, %d runs each. Key arrival: commit on one machine to arrival\n"
                "on the other; waiting: steps whose keys had not come at the end of their pause.\n\n",
                steps, seeds);
    std::printf("%-9s %-6s %-5s | %9s %9s | %8s %9s | %11s | %s\n", "rtt ms", "loss", "conns", "arrive p50", "p99",
                "waiting", "wait p99", "frames/step", "same answers");
    bool missed = false, parted = false;
    const struct {
        uint32_t oneWay, jitter;
    } wires[] = {{10, 2}, {37, 5}, {75, 10}};
    for (const auto& w : wires) {
        for (double loss : {0.0, 0.01, 0.05}) {
            for (int connections : {1, 2, 3, 4, 0}) {
                const Figures f = measure(w.oneWay, w.jitter, loss, connections, steps, seeds);
                const std::string conns = connections ? std::to_string(connections) : "2-4";
                std::printf("%-9u %-6.2f %-5s | %9u %9u | %7.2f%% %9u | %11.2f | %s\n", 2 * w.oneWay, loss * 100,
                            conns.c_str(), f.arrivalP50, f.arrivalP99, 100 * f.waitingShare, f.waitP99, f.framesPerStep,
                            f.same ? "yes" : "NO");
                parted = parted || !f.same;
                // The goals at 150 ms and 5 % loss, for the connections as the programs choose them.
                if (w.oneWay == 75 && loss == 0.05 && connections == 0) {
                    const bool arrivalOk = f.arrivalP99 <= 130, waitOk = f.waitingShare <= 0.01;
                    std::printf("          goal: p99 key arrival <= 130 ms: %s; <= 1 %% of steps waiting: %s\n",
                                arrivalOk ? "met" : "MISSED", waitOk ? "met" : "MISSED");
                    missed = missed || !arrivalOk || !waitOk;
                }
            }
        }
    }
    // A missed goal is said above (MISSED); machines that parted are a fault.
    (void)missed;
    return parted ? 1 : 0;
}
