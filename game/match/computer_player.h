// The computer as the match's second player: it reads the board off the screen as the rules
// read it, finds its own worm there, and steers toward apples and away from walls and worms,
// with a person's limits so that it can be beaten.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "console/devices.h"
#include "console/screen_grid.h"
#include "console/second_player.h"

namespace zarb {

// How well the computer plays. None of the limits ever sends its worm into a cell that kills
// while another cell is safe; they only make it see less and turn later than it could.
struct Skill {
    // Checks between choosing a turn and making it, drawn anew for each turn. A turn that
    // cannot wait (the worm is about to run into something) is made at once.
    int reactionMin = 0;
    int reactionMax = 0;
    // How many cells away the searches for room and for apples reach; 0 is the whole board.
    int sight = 0;
    // Chance, in percent at every check, of weighing no room at all (only the next cell's
    // safety and the apples), and of not turning ahead of a wall or a worm a few cells in
    // front, only once it is the next cell.
    int lapsePercent = 0;
    int lateTurnPercent = 0;

    // The opponent a player meets.
    static constexpr Skill person() { return {1, 2, 5, 10, 10}; }
    // No limits at all: the stronger player the tests and benchmarks set against it.
    static constexpr Skill flawless() { return {}; }
};

enum class Direction : uint8_t { Right, Left, Up, Down };

// The worm the computer steers: where and how it starts, and the keys that turn it.
struct Seat {
    int startColumn;
    int startRow;
    Direction startHeading;
    std::array<KeyEvent, 4> keys;  // indexed by Direction

    static constexpr Seat playerTwo() {
        return {49, 49, Direction::Left, {{{kKeyD, false}, {kKeyA, false}, {kKeyW, false}, {kKeyS, false}}}};
    }
    static constexpr Seat playerOne() {
        return {2, 2, Direction::Right, {{{kKeyRight, true}, {kKeyLeft, true}, {kKeyUp, true}, {kKeyDown, true}}}};
    }
};

class ComputerPlayer final : public SecondPlayer {
public:
    // Its draws come from its own generator, seeded once here: the same seed and the same
    // screens give the same keys.
    explicit ComputerPlayer(uint32_t seed, Skill skill = Skill::person(), Seat seat = Seat::playerTwo());

    // Presses nothing outside a match in play: not on other screens, not while the match
    // waits for its first key, not once a worm has crashed.
    std::optional<KeyEvent> keyAt(const ScreenGrid& shown, uint64_t step) override;

    struct Position {
        int column = 0;
        int row = 0;
        bool operator==(const Position&) const = default;
    };
    // Where it holds its worm's head to be, once it has found it.
    std::optional<Position> headSeen() const {
        return tracking_ ? std::optional<Position>(head_) : std::nullopt;
    }

    // Rows 0..51 of bits 0..63, column c in bit c; only columns and rows 1..50 are used.
    using Rows = std::array<uint64_t, 52>;

private:
    // The playfield as the rules read it, kept from check to check: a row is read again only
    // when its cells have changed, which at a step is a few rows of the fifty.
    struct Sight {
        Rows open{};    // cells a worm may move onto without crashing: free, apple, left, head
        Rows apples{};
        Rows faces{};   // heads, on the border too
        std::array<int, 52> obstaclesInRow{};  // walls and bodies inside the border
        std::array<Position, 4> heads{};
        int headCount = 0;
        int obstacles = 0;
        std::array<Cell, 50 * 50> cells{};  // the playfield's cells as last read
        bool read = false;

        // Reads what changed; false when no cell of the playfield did.
        bool update(const ScreenGrid& grid);
        bool headAt(Position p) const;
    };
    enum class Found { Start, Moved, Unmoved, Lost };

    Found locate(const Sight& sight);
    bool crashShown(const Sight& sight) const;
    std::optional<KeyEvent> decide(const Sight& sight);
    bool chance(int percent);
    void forget();

    Skill skill_;
    Seat seat_;
    std::mt19937 random_;

    std::optional<uint64_t> lastStep_;
    Sight sight_;
    bool tracking_ = false;
    bool crashed_ = false;            // a crash is on the board: the match waits for player one
    Position head_;
    Direction heading_ = Direction::Left;  // the way the worm went at its latest move
    uint64_t moves_ = 0;
    // A key given and not yet seen taken: the next move goes that way.
    std::optional<Direction> given_;
    int givenChecks_ = 0;
    // A turn chosen, made once the reaction time is over if it is still the choice.
    std::optional<Direction> planned_;
    uint64_t plannedFor_ = 0;
    // The board's enterable cells at the previous move, to tell a head that has run into a body.
    Rows lastOpen_{};
    bool lastOpenKnown_ = false;
};

}  // namespace zarb
