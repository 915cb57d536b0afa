// The lockstep, the parallel connections and the relay over a simulated network: whatever the
// wire does (delay, jitter, loss, packets overtaking each other on parallel connections, a cut,
// a machine that starts again), both machines give their program the same answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/network_sim.h"

namespace zarb::sim {
namespace {

using net::Role;

constexpr uint32_t kStepMs = 100;

// Keys from both players through menus and a match of 300 steps, then keys for the last take.
void pressKeys(NetworkSim& sim) {
    for (int i = 0; i < 5; ++i) sim.press(Role::kHost, {200u + 500u * i, {'\r', false}});
    const KeyEvent arrows[] = {{72, true}, {77, true}, {80, true}, {75, true}};
    const KeyEvent wasd[] = {{'w', false}, {'d', false}, {'s', false}, {'a', false}};
    for (int i = 0; i < 40; ++i) sim.press(Role::kHost, {3000u + 900u * i, arrows[i % 4]});
    for (int i = 0; i < 50; ++i) sim.press(Role::kGuest, {3100u + 700u * i, wasd[i % 4]});
    for (int i = 0; i < 30; ++i) sim.press(Role::kHost, {36000u + 3000u * i, {'x', false}});
}

NetworkSim::Options matchOptions(int connections) {
    NetworkSim::Options o;
    o.program = menuAndMatch(5, 300, kStepMs);
    o.connections = connections;
    return o;
}

void expectSameAnswers(const NetworkSim& sim, const std::string& what) {
    EXPECT_TRUE(sim.host().done) << what;
    EXPECT_TRUE(sim.guest().done) << what;
    EXPECT_FALSE(sim.host().stop) << what << ": " << sim.host().stop->message;
    EXPECT_FALSE(sim.guest().stop) << what << ": " << sim.guest().stop->message;
    EXPECT_EQ(sim.host().answers, sim.guest().answers) << what;
    EXPECT_GT(sim.host().answers.size(), 300u) << what;
    ASSERT_EQ(sim.finished.size(), 1u) << what;
    EXPECT_FALSE(sim.finished[0].desync) << what;
}

TEST(LockstepSim, BothMachinesGiveTheSameAnswersAtEveryRoundTripAndLoss) {
    const struct {
        uint32_t oneWayMs, jitterMs;
    } wires[] = {{10, 2}, {37, 5}, {75, 10}};
    for (const auto& w : wires) {
        for (double loss : {0.0, 0.01, 0.05}) {
            for (int connections : {1, 3}) {
                const std::string what = "round trip " + std::to_string(2 * w.oneWayMs) + " ms, loss " +
                                         std::to_string(loss) + ", " + std::to_string(connections) + " connections";
                NetworkSim sim(matchOptions(connections), {}, {w.oneWayMs, w.jitterMs, loss});
                pressKeys(sim);
                ASSERT_TRUE(sim.run(600'000)) << what << sim.describe();
                expectSameAnswers(sim, what);
            }
        }
    }
}

TEST(LockstepSim, AFixedDelayAndTheFastestPaceGiveTheSameAnswersToo) {
    for (uint32_t delay : {1u, 3u, 10u}) {
        NetworkSim::Options o = matchOptions(2);
        o.fixedDelay = delay;
        NetworkSim sim(o, {1, 0, 0}, {40, 20, 0.02});
        pressKeys(sim);
        ASSERT_TRUE(sim.run(600'000));
        expectSameAnswers(sim, "delay " + std::to_string(delay));
    }
    NetworkSim::Options fastest = matchOptions(3);
    fastest.program = menuAndMatch(5, 3000, 1);
    NetworkSim sim(fastest, {}, {75, 10, 0.05});
    pressKeys(sim);
    ASSERT_TRUE(sim.run(600'000));
    expectSameAnswers(sim, "steps of 1 ms");
}

TEST(LockstepSim, ACutOfThreeSecondsHoldsBothMachinesAndThenTheyGoOn) {
    NetworkSim sim(matchOptions(3), {}, {75, 10, 0.01});
    pressKeys(sim);
    sim.cutGuest(15'000, 3'000);
    ASSERT_TRUE(sim.run(600'000));
    expectSameAnswers(sim, "a cut");
    // The cut was waited out inside a step.
    ASSERT_FALSE(sim.host().waitsMs.empty());
    EXPECT_GE(*std::max_element(sim.host().waitsMs.begin(), sim.host().waitsMs.end()), 2'000u);
}

TEST(LockstepSim, AGuestThatStartsAgainCatchesUpOnTheStreamAndTheSessionGoesOn) {
    NetworkSim sim(matchOptions(2), {}, {37, 5, 0.01});
    pressKeys(sim);
    sim.restartGuest(12'000, 20'000);
    ASSERT_TRUE(sim.run(600'000));
    // The guest started again replays the whole session: its answers are the host's from the first.
    expectSameAnswers(sim, "a restart");
}

TEST(LockstepSim, AGuestThatDoesNotComeBackLeavesTheHostPlayingAlone) {
    NetworkSim::Options o = matchOptions(2);
    o.limits.seatKeptMs = 5'000;
    NetworkSim sim(o, {}, {37, 5, 0});
    pressKeys(sim);
    sim.restartGuest(12'000, 1'000'000'000);
    ASSERT_TRUE(sim.run(600'000));
    EXPECT_TRUE(sim.host().done);
    EXPECT_FALSE(sim.host().stop);
    // The host waited for the seat's time, then went on with the guest's keys it had.
    ASSERT_EQ(sim.finished.size(), 1u);
    EXPECT_EQ(sim.finished[0].players[net::kPlayerTwo].presence, net::Presence::kGone);
}

TEST(LockstepSim, ASpectatorWhoJoinsLateSeesTheSameSession) {
    NetworkSim::Options o = matchOptions(2);
    o.spectator = true;
    o.spectatorFromMs = 18'000;
    NetworkSim sim(o, {}, {37, 5, 0.01});
    pressKeys(sim);
    ASSERT_TRUE(sim.run(600'000));
    expectSameAnswers(sim, "with a spectator");
    EXPECT_TRUE(sim.spectator().done) << (sim.spectator().stop ? sim.spectator().stop->message : "") << " "
                                      << sim.spectator().answers.size() << " of " << sim.host().answers.size();
    EXPECT_EQ(sim.spectator().answers, sim.host().answers);
}

}  // namespace
}  // namespace zarb::sim
