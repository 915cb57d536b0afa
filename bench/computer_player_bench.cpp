// What the computer player costs at a key check, beside the match step it answers (see
// match_bench.cpp: two worms of 500 cells, about a microsecond or two), and how its matches
// come out against three players one over 200 seeds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/harness/computer_match.h"

namespace {

using namespace zarb;
using namespace zarb::computer_match;

// The screens the computer was asked with through one whole match against the careful player.
class Recorded final : public SecondPlayer {
public:
    explicit Recorded(SecondPlayer& player) : player_(player) {}
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override {
        screens.push_back(shown);
        return player_.keyAt(shown, step);
    }
    std::vector<ScreenGrid> screens;

private:
    SecondPlayer& player_;
};

constexpr uint32_t kRecordedSeed = 3;

const std::vector<ScreenGrid>& recordedMatch() {
    static const std::vector<ScreenGrid> screens = [] {
        ComputerPlayer computer(kRecordedSeed);
        Recorded recorded(computer);
        ComputerPlayer careful(kRecordedSeed + 3000, Skill::flawless(), Seat::playerOne());
        Table table(kRecordedSeed, careful, recorded);
        table.play(20000);
        return recorded.screens;
    }();
    return screens;
}

// One key check, the screens of the recorded match in turn; the player starts afresh with
// each pass over them.
void checkCost(benchmark::State& state, Skill skill) {
    const std::vector<ScreenGrid>& screens = recordedMatch();
    std::optional<ComputerPlayer> computer;
    std::size_t next = screens.size();
    uint64_t presses = 0;
    for (auto _ : state) {
        if (next == screens.size()) {
            state.PauseTiming();
            computer.emplace(kRecordedSeed, skill);
            next = 0;
            state.ResumeTiming();
        }
        const std::optional<KeyEvent> key = computer->keyAt(screens[next], next);
        benchmark::DoNotOptimize(key);
        presses += key.has_value();
        ++next;
    }
    state.counters["checks_a_match"] = static_cast<double>(screens.size());
    state.SetItemsProcessed(state.iterations());
    (void)presses;
}

void BM_ComputerCheck(benchmark::State& state) { checkCost(state, Skill::person()); }
// Without the limits the searches reach across the whole board: the cost's upper end.
void BM_ComputerCheckFlawless(benchmark::State& state) { checkCost(state, Skill::flawless()); }
BENCHMARK(BM_ComputerCheck);
BENCHMARK(BM_ComputerCheckFlawless);

// The computer's record over 200 seeds against each player one; the counters are the matches
// it won and lost, and those it lost by a crash it chose or by a key that had to wait
// behind player one's.
void matches(benchmark::State& state, int opponent) {
    constexpr uint32_t kSeeds = 200;
    double won = 0, lost = 0, careless = 0, late = 0, steps = 0;
    for (auto _ : state) {
        won = lost = careless = late = steps = 0;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            ComputerPlayer computer(seed);
            CarelessPlayer random(seed + 1000, 15, false);
            CarelessPlayer hasty(seed + 2000, 15, true);
            ComputerPlayer careful(seed + 3000, Skill::flawless(), Seat::playerOne());
            SecondPlayer* one = opponent == 0 ? static_cast<SecondPlayer*>(&random)
                                : opponent == 1 ? static_cast<SecondPlayer*>(&hasty)
                                                : &careful;
            Table table(seed, *one, computer);
            random.follow(table.match.playerOne);
            hasty.follow(table.match.playerOne);
            const Result result = table.play(20000);
            won += result.winner == Winner::Computer;
            lost += result.winner == Winner::PlayerOne;
            careless += result.crash[kSecondPlayer] == Crash::Careless;
            late += result.crash[kSecondPlayer] == Crash::Late;
            steps += result.steps;
        }
    }
    state.counters["won"] = won;
    state.counters["lost"] = lost;
    state.counters["lost_careless"] = careless;
    state.counters["lost_late_key"] = late;
    state.counters["steps_a_match"] = steps / kSeeds;
}
void BM_ComputerAgainstRandomTurns(benchmark::State& state) { matches(state, 0); }
void BM_ComputerAgainstNextCellOnly(benchmark::State& state) { matches(state, 1); }
void BM_ComputerAgainstCareful(benchmark::State& state) { matches(state, 2); }
BENCHMARK(BM_ComputerAgainstRandomTurns)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputerAgainstNextCellOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputerAgainstCareful)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
