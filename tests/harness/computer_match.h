// Matches against the computer on the headless devices, for tests and benchmarks: a keyboard
// that merges player one's keys with a second player's as the session layer does (one buffer,
// player one's first at the same check, one key a check), simple players one, and a match
// played to its end with who crashed, and how.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "console/second_player.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/match/computer_player.h"
#include "game/match/match.h"
#include "game/playfield.h"

namespace zarb::computer_match {

enum Side { kPlayerOne, kSecondPlayer };

// Player one's keys and the second player's, merged as one keyboard's buffer: both are asked
// at every key check with the screen just shown (a wait for a key, as at the start of the
// match, is a check too), and the keys are taken one a check in the order they were pressed,
// player one's first of those pressed at the same check. A wait at which neither presses
// anything (the start, the end after a crash) gets a plain 'x'.
class MergingKeyboard final : public Keyboard {
public:
    MergingKeyboard(const headless::RecordingDisplay& display, SecondPlayer& one, SecondPlayer& two)
        : display_(display), players_{&one, &two} {}

    bool ready() override {
        ask();
        return !buffer_.empty();
    }
    KeyEvent next() override {
        if (buffer_.empty()) ask();
        if (buffer_.empty()) return {'x', false};
        const KeyEvent key = buffer_.front().key;
        buffer_.pop_front();
        return key;
    }
    bool breakPressed() override { return false; }

    // Whether a key of this side had to wait at the latest check, and at how many checks.
    bool waiting(Side side) const { return waiting_[side]; }
    int waitedChecks(Side side) const { return waitedChecks_[side]; }

private:
    struct Pressed {
        KeyEvent key;
        Side side;
    };
    void ask() {
        const uint64_t step = checks_++;
        for (Side side : {kPlayerOne, kSecondPlayer})
            if (auto key = players_[side]->keyAt(display_.lastGrid, step)) buffer_.push_back({*key, side});
        // The front is taken at this check; a key behind it waits for the next.
        for (Side side : {kPlayerOne, kSecondPlayer}) {
            waiting_[side] = buffer_.size() > 1 && std::any_of(buffer_.begin() + 1, buffer_.end(),
                                                               [&](const Pressed& p) { return p.side == side; });
            if (waiting_[side]) ++waitedChecks_[side];
        }
    }
    const headless::RecordingDisplay& display_;
    std::array<SecondPlayer*, 2> players_;
    std::deque<Pressed> buffer_;
    uint64_t checks_ = 0;
    std::array<bool, 2> waiting_{};
    std::array<int, 2> waitedChecks_{};
};

inline Direction leftOf(Direction d) {
    switch (d) {
        case Direction::Right: return Direction::Up;
        case Direction::Up: return Direction::Left;
        case Direction::Left: return Direction::Down;
        case Direction::Down: return Direction::Right;
    }
    return d;
}
inline Direction rightOf(Direction d) { return leftOf(leftOf(leftOf(d))); }

// Player one as a person who hardly looks: now and then a turn to one side or the other,
// and with `looksAhead` also a turn when the very next cell would kill (to a side that is
// free then, if any). It watches its own worm, as a person at the screen does.
class CarelessPlayer final : public SecondPlayer {
public:
    CarelessPlayer(uint32_t seed, int turnPercent, bool looksAhead)
        : random_(seed), turnPercent_(turnPercent), looksAhead_(looksAhead) {}

    void follow(const TwoPlayerWorm& worm) { worm_ = &worm; }

    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t) override {
        const Direction heading = directionOf(worm_->heading);
        std::optional<Direction> turn;
        if (std::uniform_int_distribution<int>(0, 99)(random_) < turnPercent_)
            turn = std::uniform_int_distribution<int>(0, 1)(random_) == 0 ? leftOf(heading) : rightOf(heading);
        if (looksAhead_ && !free(shown, turn.value_or(heading))) {
            turn.reset();
            for (Direction d : {heading, leftOf(heading), rightOf(heading)})
                if (!turn && free(shown, d)) turn = d;
        }
        if (!turn || *turn == heading) return std::nullopt;
        return Seat::playerOne().keys[static_cast<std::size_t>(*turn)];
    }

private:
    static Direction directionOf(Heading heading) {
        const Step step = stepOf(heading);
        if (step.column != 0) return step.column > 0 ? Direction::Right : Direction::Left;
        return step.row > 0 ? Direction::Down : Direction::Up;
    }
    bool free(const ScreenGrid& grid, Direction d) const {
        int column = worm_->headColumn, row = worm_->headRow;
        switch (d) {
            case Direction::Right: ++column; break;
            case Direction::Left: --column; break;
            case Direction::Up: --row; break;
            case Direction::Down: ++row; break;
        }
        if (column < kInteriorFirst || column > kInteriorLast || row < kInteriorFirst || row > kInteriorLast)
            return false;
        const Cell& cell = grid.at(column, row);
        return cell.glyph != kGlyphBlock || cell.attribute == kLeftAttribute;
    }

    std::mt19937 random_;
    int turnPercent_;
    bool looksAhead_;
    const TwoPlayerWorm* worm_ = nullptr;
};

// A player who presses nothing at all.
class IdlePlayer final : public SecondPlayer {
public:
    std::optional<KeyEvent> keyAt(const ScreenGrid&, uint64_t) override { return std::nullopt; }
};

enum class Winner { Computer, PlayerOne, Neither };

// How a worm's match ended for it.
enum class Crash {
    None,
    Trapped,   // every cell beside its head killed
    Late,      // a safe cell was there, but its key had waited behind the other's
    Careless,  // a safe cell was there, and its key (or its lack of one) was its own choice
};

// What one match came to.
struct Result {
    Winner winner = Winner::Neither;  // Neither: both crashed at once, or the step limit came
    std::array<Crash, 2> crash{Crash::None, Crash::None};  // by Side
    int steps = 0;
    std::array<int, 2> waitedChecks{};  // checks at which a side's key waited
};

// A match on the headless devices at the designed pace (delay unit 10): the apples from
// `seed`, player one and the second player through the merging keyboard.
class Table {
public:
    Table(uint32_t seed, SecondPlayer& playerOne, SecondPlayer& secondPlayer)
        : keys_(rig_.display, playerOne, secondPlayer),
          console(rig_.display, keys_, rig_.tones, rig_.clock, rig_.random, rig_.files) {
        rig_.clock.setTimeOfDay(seed);
        game.delayUnit = 10;
    }

    // The board drawn and the start key taken.
    void setUp() { match = setUpMatch(game); }

    // One step; false once the match has ended.
    bool step() {
        const ScreenGrid before = console.grid();
        const std::array<TwoPlayerWorm, 2> worms{match.playerOne, match.playerTwo};
        const std::array<bool, 2> waited{keys_.waiting(kPlayerOne) || waitedBefore_[kPlayerOne],
                                         keys_.waiting(kSecondPlayer) || waitedBefore_[kSecondPlayer]};
        for (Side side : {kPlayerOne, kSecondPlayer}) waitedBefore_[side] = keys_.waiting(side);

        const bool ended = playMatchStep(game, match);
        ++result.steps;
        for (Side side : {kPlayerOne, kSecondPlayer}) result.waitedChecks[side] = keys_.waitedChecks(side);
        if (!match.crashed) return !ended;

        const std::array<const TwoPlayerWorm*, 2> after{&match.playerOne, &match.playerTwo};
        for (Side side : {kPlayerOne, kSecondPlayer}) {
            if (!crashedInto(before, *after[side])) continue;
            result.crash[side] = !hadASafeCell(before, worms[side]) ? Crash::Trapped
                                 : waited[side]                     ? Crash::Late
                                                                    : Crash::Careless;
        }
        const bool oneOut = result.crash[kPlayerOne] != Crash::None;
        const bool twoOut = result.crash[kSecondPlayer] != Crash::None;
        if (oneOut != twoOut) result.winner = twoOut ? Winner::PlayerOne : Winner::Computer;
        return false;
    }

    // Plays the match from its start to its end, or for `stepLimit` steps.
    Result play(int stepLimit) {
        setUp();
        while (result.steps < stepLimit && step()) {
        }
        return result;
    }

    // Whether the worm's latest move took it onto a wall or a body (as the board stood before).
    static bool crashedInto(const ScreenGrid& before, const TwoPlayerWorm& worm) {
        if (worm.headColumn < kInteriorFirst || worm.headColumn > kInteriorLast ||
            worm.headRow < kInteriorFirst || worm.headRow > kInteriorLast)
            return true;
        const Cell& cell = before.at(worm.headColumn, worm.headRow);
        return cell.glyph == kGlyphBlock && cell.attribute != kLeftAttribute;
    }
    static bool hadASafeCell(const ScreenGrid& board, const TwoPlayerWorm& worm) {
        for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            TwoPlayerWorm moved = worm;
            moved.headColumn = static_cast<int16_t>(worm.headColumn + dc);
            moved.headRow = static_cast<int16_t>(worm.headRow + dr);
            if (!crashedInto(board, moved)) return true;
        }
        return false;
    }

private:
    headless::HeadlessRig rig_{headless::HeadlessRig::InMemory{}};
    MergingKeyboard keys_;
    // A key that waited at the check before the latest one was taken at the latest.
    std::array<bool, 2> waitedBefore_{};

public:
    Console console;
    Game game{console};
    MatchState match;
    Result result;
};

}  // namespace zarb::computer_match
