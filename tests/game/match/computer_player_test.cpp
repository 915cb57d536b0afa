// The computer as player two: when it presses nothing, what it steers toward and away from on
// boards laid out by hand, how it lives with player one's keys coming first, and whole matches
// against simple players one.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/campaign/campaign.h"
#include "tests/harness/computer_match.h"

namespace zarb::computer_match {
namespace {

constexpr KeyEvent kUp2{kKeyW, false};

// Player one pressing the given keys at the given checks, and nothing else.
class ScriptedPlayer final : public SecondPlayer {
public:
    explicit ScriptedPlayer(std::map<uint64_t, KeyEvent> keys = {}) : keys_(std::move(keys)) {}
    std::optional<KeyEvent> keyAt(const ScreenGrid&, uint64_t step) override {
        const auto found = keys_.find(step);
        if (found == keys_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::map<uint64_t, KeyEvent> keys_;
};

// The keys a player gives, by check.
class Watched final : public SecondPlayer {
public:
    explicit Watched(SecondPlayer& player) : player_(player) {}
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override {
        const std::optional<KeyEvent> key = player_.keyAt(shown, step);
        if (key) keys.emplace_back(step, *key);
        return key;
    }
    std::vector<std::pair<uint64_t, KeyEvent>> keys;

private:
    SecondPlayer& player_;
};

// A match whose board is emptied of apples once it is drawn; the computer has seen the start
// board at the start wait (check 0), and each step ends with a check (step n, check n).
// Player one, idle unless scripted, runs right along row 2.
class Scene {
public:
    explicit Scene(Skill skill, std::map<uint64_t, KeyEvent> playerOneKeys = {})
        : one_(std::move(playerOneKeys)), computer(1, skill), watched_(computer), table_(1, one_, watched_) {
        table_.setUp();
        for (int row = kInteriorFirst; row <= kInteriorLast; ++row)
            for (int column = kInteriorFirst; column <= kInteriorLast; ++column)
                if (cell(column, row).glyph == kGlyphApple) put(column, row, {kGlyphSpace, 7});
    }

    void wall(int column, int row) { put(column, row, {kGlyphBlock, kWallAttribute}); }
    void apple(int column, int row) { put(column, row, {kGlyphApple, kAppleAttribute}); }
    Cell cell(int column, int row) const { return table_.console.grid().at(column, row); }

    // Steps until the match ends or `steps` have gone; false when it ended.
    bool run(int steps) {
        for (int i = 0; i < steps; ++i)
            if (!table_.step()) return false;
        return true;
    }

    const TwoPlayerWorm& computerWorm() const { return table_.match.playerTwo; }
    const std::vector<std::pair<uint64_t, KeyEvent>>& keys() const { return watched_.keys; }
    const Result& result() const { return table_.result; }

private:
    ScriptedPlayer one_;

public:
    ComputerPlayer computer;

private:
    void put(int column, int row, Cell c) {
        table_.console.setCellGlyph(column, row, c.glyph);
        table_.console.setCellAttribute(column, row, c.attribute);
    }

    Watched watched_;
    Table table_;
};

TEST(ComputerPlayer, PressesNothingOnOtherScreensNorWhileTheMatchWaitsForItsStart) {
    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    Game game{rig.console};
    game.delayUnit = 10;
    ComputerPlayer computer(1, Skill::flawless());
    uint64_t step = 0;

    rig.console.setTextMode(TextMode::Text80x50);
    EXPECT_EQ(computer.keyAt(rig.console.grid(), step++), std::nullopt);

    // The campaign's board has the walled playfield too, and a head beside the apples.
    rig.keys.key('x');
    CampaignState campaign;
    setUpAttempt(game, campaign);
    EXPECT_EQ(computer.keyAt(rig.console.grid(), step++), std::nullopt);
    EXPECT_EQ(computer.headSeen(), std::nullopt);

    // The match's start wait, an apple just beside the computer's head: the start is player
    // one's key.
    rig.keys.key('x');
    setUpMatch(game);
    rig.console.setCellGlyph(48, 49, kGlyphApple);
    rig.console.setCellAttribute(48, 49, kAppleAttribute);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(computer.keyAt(rig.console.grid(), step++), std::nullopt);
    EXPECT_EQ(computer.headSeen(), (ComputerPlayer::Position{49, 49}));
}

TEST(ComputerPlayer, AskedTwiceAtOneCheckPressesOnce) {
    Scene scene(Skill::flawless());
    scene.wall(46, 49);  // two cells ahead after the first step: it turns up at once
    ASSERT_TRUE(scene.run(1));
    ASSERT_EQ(scene.keys().size(), 1u);
    const uint64_t check = scene.keys()[0].first;
    EXPECT_EQ(scene.computer.keyAt(ScreenGrid{}, check), std::nullopt);
}

// What lies ahead of the computer after its first step, heading left from (48, 49), and the
// key it turns with.
struct Ahead {
    const char* name;
    int wallColumn;                  // a wall cell in row 49 there
    std::optional<uint64_t> turnAt;  // the check of the turn; none: it goes on
};

void PrintTo(const Ahead& ahead, std::ostream* out) { *out << ahead.name; }

class ComputerAhead : public ::testing::TestWithParam<Ahead> {};

TEST_P(ComputerAhead, TurnsWhenAWallComesNearAndNeverRunsIntoIt) {
    const Ahead& ahead = GetParam();
    Scene scene(Skill::flawless());
    scene.wall(ahead.wallColumn, 49);
    ASSERT_TRUE(scene.run(8));
    if (ahead.turnAt) {
        ASSERT_FALSE(scene.keys().empty());
        EXPECT_EQ(scene.keys()[0], (std::pair{*ahead.turnAt, kUp2}));  // down is the border
        EXPECT_EQ(scene.computerWorm().heading, Heading::Up2);
    } else {
        EXPECT_TRUE(scene.keys().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Walls, ComputerAhead,
                         ::testing::Values(Ahead{"NextButOne", 46, 1}, Ahead{"ThreeOn", 45, 1},
                                           Ahead{"FourOn", 44, 2}, Ahead{"FarOff", 30, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComputerPlayer, KeepsOutOfAPocketItsApplesLureTo) {
    // Going up from (48, 49) leads into columns 48..49 of rows 41..48, walled round, with
    // apples all along it; going on left leads to the open board, bare of apples. (Once the
    // tail has left row 49 the pocket opens there, so only the first choice is a pocket's.)
    for (const Skill skill : {Skill::flawless(), Skill{1, 2, 5, 0, 0}}) {
        Scene scene(skill);
        for (int row = 40; row <= 48; ++row) scene.wall(47, row);
        for (int column = 47; column <= 49; ++column) scene.wall(column, 40);
        for (int row = 41; row <= 48; ++row) scene.apple(48, row);
        ASSERT_TRUE(scene.run(2));
        EXPECT_TRUE(scene.keys().empty()) << "sight " << skill.sight;
        EXPECT_EQ(scene.computerWorm().headColumn, 47) << "sight " << skill.sight;
    }
}

TEST(ComputerPlayer, TurnsForAnAppleBesideItAtOnceOrAfterItsReaction) {
    // One apple on the board, above (47, 49): at the second check the head stands below it.
    for (const auto& [skill, turnAt] : {std::pair{Skill::flawless(), uint64_t{2}},
                                       std::pair{Skill{2, 2, 0, 0, 0}, uint64_t{4}}}) {
        Scene scene(skill);
        scene.apple(47, 48);
        ASSERT_TRUE(scene.run(6));
        ASSERT_FALSE(scene.keys().empty()) << skill.reactionMin;
        EXPECT_EQ(scene.keys()[0], (std::pair{turnAt, kUp2})) << skill.reactionMin;
    }
}

TEST(ComputerPlayer, AKeyThatWaitsBehindPlayerOnesIsNotGivenAgainAndTurnsAStepLater) {
    // Player one presses at the very check at which the computer turns away from the wall.
    Scene scene(Skill::flawless(), {{1, {kKeyDown, true}}});
    scene.wall(46, 49);
    ASSERT_TRUE(scene.run(2));
    EXPECT_EQ(scene.computerWorm().headColumn, 47);
    EXPECT_EQ(scene.computerWorm().heading, Heading::Up2);  // taken at the second check
    ASSERT_TRUE(scene.run(3));
    EXPECT_EQ(scene.keys(), (std::vector<std::pair<uint64_t, KeyEvent>>{{1, kUp2}}));
    EXPECT_EQ(scene.computerWorm().headColumn, 47);
    EXPECT_EQ(scene.computerWorm().headRow, 46);
}

// A second player asked only from a check on, as by a layer that asks at the checks of the
// steps and not at the start wait.
class AskedFrom final : public SecondPlayer {
public:
    AskedFrom(SecondPlayer& player, uint64_t first) : player_(player), first_(first) {}
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override {
        return step < first_ ? std::nullopt : player_.keyAt(shown, step);
    }

private:
    SecondPlayer& player_;
    uint64_t first_;
};

TEST(ComputerPlayer, FindsItsHeadWhenFirstAskedAfterTheStartAndAfterAnArrowStartedTheMatch) {
    // An arrow pressed at the start wait leaves its second value for the first step, which
    // then takes it without a look at the keyboard: no check is asked there.
    for (const bool arrowStarts : {false, true}) {
        for (const uint64_t firstAsked : {uint64_t{0}, uint64_t{1}}) {
            ComputerPlayer computer(1, Skill::flawless());
            AskedFrom asked(computer, firstAsked);
            std::map<uint64_t, KeyEvent> start;
            if (arrowStarts) start[0] = {kKeyDown, true};
            ScriptedPlayer one(start);
            Table table(1, one, asked);
            table.setUp();
            for (int step = 1; step <= 6; ++step) {
                ASSERT_TRUE(table.step());
                if (step < 2) continue;
                const TwoPlayerWorm& worm = table.match.playerTwo;
                EXPECT_EQ(computer.headSeen(), (ComputerPlayer::Position{worm.headColumn, worm.headRow}))
                    << "arrow " << arrowStarts << ", first asked " << firstAsked << ", step " << step;
            }
        }
    }
}

TEST(ComputerPlayer, LeavesTheKeyThatEndsACrashedMatchToPlayerOne) {
    // Player one, left alone, runs into the right border at the 48th step.
    Scene scene(Skill::flawless());
    EXPECT_FALSE(scene.run(100));
    EXPECT_EQ(scene.result().steps, 48);
    EXPECT_EQ(scene.result().crash[kPlayerOne], Crash::Careless);
    EXPECT_EQ(scene.result().crash[kSecondPlayer], Crash::None);
    EXPECT_EQ(scene.result().winner, Winner::Computer);
    for (const auto& [check, key] : scene.keys()) EXPECT_LT(check, 48u);
}

// Whole matches against three players one: one who turns at random and never looks, one who
// looks only at the next cell, and the computer's own search without its limits.
enum class Opponent { Random, Hasty, Careful };
const char* nameOf(Opponent opponent) {
    switch (opponent) {
        case Opponent::Random: return "Random";
        case Opponent::Hasty: return "Hasty";
        case Opponent::Careful: return "Careful";
    }
    return "";
}
void PrintTo(Opponent opponent, std::ostream* out) { *out << nameOf(opponent); }

struct Tally {
    int matches = 0;
    int wins = 0;
    int losses = 0;
    std::array<int, 4> crashes{};  // the computer's, by Crash
    int headsMissed = 0;           // checks after which it held its head to be elsewhere
};

// The computer, and at every check whether it holds its head to be where the game has it.
class HeadChecked final : public SecondPlayer {
public:
    explicit HeadChecked(ComputerPlayer& computer) : computer_(computer) {}
    void watch(const MatchState& match) { match_ = &match; }
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override {
        const std::optional<KeyEvent> key = computer_.keyAt(shown, step);
        const TwoPlayerWorm& worm = match_->playerTwo;
        if (computer_.headSeen() != ComputerPlayer::Position{worm.headColumn, worm.headRow}) ++missed;
        return key;
    }
    int missed = 0;

private:
    ComputerPlayer& computer_;
    const MatchState* match_ = nullptr;
};

Tally playAgainst(Opponent opponent, int seeds) {
    Tally tally;
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(seeds); ++seed) {
        ComputerPlayer computer(seed);
        CarelessPlayer random(seed + 1000, 15, false);
        CarelessPlayer hasty(seed + 2000, 15, true);
        ComputerPlayer careful(seed + 3000, Skill::flawless(), Seat::playerOne());
        SecondPlayer* one = opponent == Opponent::Random ? static_cast<SecondPlayer*>(&random)
                            : opponent == Opponent::Hasty ? static_cast<SecondPlayer*>(&hasty)
                                                          : &careful;
        HeadChecked checked(computer);
        Table table(seed, *one, checked);
        checked.watch(table.match);
        random.follow(table.match.playerOne);
        hasty.follow(table.match.playerOne);
        const Result result = table.play(20000);
        ++tally.matches;
        tally.wins += result.winner == Winner::Computer;
        tally.losses += result.winner == Winner::PlayerOne;
        ++tally.crashes[static_cast<std::size_t>(result.crash[kSecondPlayer])];
        tally.headsMissed += checked.missed;
    }
    return tally;
}

class WholeMatches : public ::testing::TestWithParam<Opponent> {
protected:
    static constexpr int kSeeds = 60;
    // Each opponent's matches are played once for all the tests.
    static const Tally& tally(Opponent opponent) {
        static std::map<Opponent, Tally> played;
        auto found = played.find(opponent);
        if (found == played.end()) found = played.emplace(opponent, playAgainst(opponent, kSeeds)).first;
        return found->second;
    }
};

TEST_P(WholeMatches, NeverRunIntoAWallOrAWormWhileASafeCellIsLeft) {
    const Tally& t = tally(GetParam());
    EXPECT_EQ(t.matches, kSeeds);
    EXPECT_EQ(t.crashes[static_cast<std::size_t>(Crash::Careless)], 0);
    EXPECT_EQ(t.headsMissed, 0);
}

TEST_P(WholeMatches, MostlyBeatACarelessPlayerAndLoseAFairShareToACarefulOne) {
    const Tally& t = tally(GetParam());
    switch (GetParam()) {
        case Opponent::Random: EXPECT_GE(t.wins, kSeeds * 95 / 100); break;
        case Opponent::Hasty: EXPECT_GE(t.wins, kSeeds * 85 / 100); break;
        case Opponent::Careful:
            EXPECT_GE(t.losses, kSeeds / 2);
            EXPECT_GE(t.wins, kSeeds / 10);  // beatable, not hopeless
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Against, WholeMatches,
                         ::testing::Values(Opponent::Random, Opponent::Hasty, Opponent::Careful),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST(ComputerPlayer, TheSameSeedPlaysTheSameMatch) {
    const auto play = [](uint32_t computerSeed) {
        ComputerPlayer computer(computerSeed);
        Watched watched(computer);
        ComputerPlayer careful(7, Skill::flawless(), Seat::playerOne());
        Table table(5, careful, watched);
        const Result result = table.play(20000);
        return std::pair{result.steps, watched.keys};
    };
    const auto first = play(11);
    EXPECT_EQ(play(11), first);
    EXPECT_GT(first.second.size(), 10u);
    EXPECT_NE(play(12).second, first.second);
}

}  // namespace
}  // namespace zarb::computer_match
