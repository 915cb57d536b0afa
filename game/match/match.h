// The two-player match: two worms on one keyboard and one playfield, eating from 1000 shared
// apples until a crash or Esc. Like the single-player game, the board lives in the screen grid.
#pragma once

#include <array>
#include <cstdint>

#include "console/screen_grid.h"
#include "game/playfield.h"

namespace zarb {

class Console;
struct Game;

constexpr int16_t kMatchApples = 1000;

struct TwoPlayerWorm {
    int16_t headColumn = 2;
    int16_t headRow = 2;
    Heading heading = Heading::Right;  // player one holds Right..Down, player two the "2" ones
    int16_t wormLength = 1;            // body cells behind the head (DELKA)
    int16_t score = 0;                 // 10 points an apple
    // Slot 1 is the cell just behind the head, slot wormLength the tail's end, slot
    // wormLength + 1 the cell the latest move left.
    std::array<TrailSlot, kTrailSlots> bodyTrail{};

    TrailSlot& slot(int k) { return bodyTrail[static_cast<std::size_t>(k - 1)]; }
    const TrailSlot& slot(int k) const { return bodyTrail[static_cast<std::size_t>(k - 1)]; }

    // A worm of length 1 with its head and its whole trail on (column, row).
    static TwoPlayerWorm startingAt(int16_t column, int16_t row, Heading heading);
};

struct MatchState {
    TwoPlayerWorm playerOne = TwoPlayerWorm::startingAt(2, 2, Heading::Right);
    TwoPlayerWorm playerTwo = TwoPlayerWorm::startingAt(49, 49, Heading::Left2);
    int16_t appleCount = kMatchApples;
    int16_t stepPause = 0;    // delay ticks a step (RYCHLOST)
    int16_t timeCounter = 0;  // CAS shows a tenth of it
    bool crashed = false;     // one flag for both players
    uint8_t lastKey = kKeyRight;
};

// The state a match starts with: both worms on their start cells, the pace from the delay unit.
MatchState initialMatchState(const Game& game);

// Called by the main menu: set-up, steps until the end, endMatch. Returns with the screen
// cleared to black and the menu cursor on "START VICE ZARBU".
void runTwoPlayerMatch(Game& game);

// Draws the board (border, both boxes, heads, 1000 apples) and waits for one key.
MatchState setUpMatch(Game& game);

// Writes the five fields of both player boxes.
void refreshPlayerBoxes(Game& game, const MatchState& match);

// One step of both worms; true when the match has ended.
bool playMatchStep(Game& game, MatchState& match);

// Moves one worm a cell on in its heading, drawing its trail in `colour`. True when the new
// head lies outside the playfield's interior.
bool moveMatchWorm(Console& console, TwoPlayerWorm& worm, TextAttribute colour);

// Black background, cleared screen, menu cursor back on "START VICE ZARBU".
void endMatch(Game& game);

}  // namespace zarb
