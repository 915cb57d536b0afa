#include "game/match/match.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/picture.h"
#include "game/game.h"

namespace zarb {

namespace {

// What a key value does in the step loop; a value not listed changes nothing. Only the small
// letters steer player two: capital A, S, D and W are keys like any other.
enum class Player : uint8_t { One, Two };
struct SteeringKey {
    uint8_t key;
    Player player;
    Heading heading;
};
constexpr std::array<SteeringKey, 8> kSteeringKeys = {{
    {kKeyRight, Player::One, Heading::Right},  // right arrow, M
    {kKeyLeft, Player::One, Heading::Left},    // left arrow, K
    {kKeyUp, Player::One, Heading::Up},        // up arrow, H
    {kKeyDown, Player::One, Heading::Down},    // down arrow, P
    {kKeyD, Player::Two, Heading::Right2},
    {kKeyA, Player::Two, Heading::Left2},
    {kKeyW, Player::Two, Heading::Up2},
    {kKeyS, Player::Two, Heading::Down2},
}};

// The player boxes, rows of player one and two.
struct BoxRows {
    int top;
    int divider;
    int bottom;
    int name;
    int speed;
    int length;
    int time;
    int score;
};
constexpr BoxRows kBoxOne{1, 5, 15, 3, 7, 9, 11, 13};
constexpr BoxRows kBoxTwo{16, 20, 30, 18, 22, 24, 26, 28};
constexpr int kBoxLeft = 51;
constexpr int kBoxRight = 79;
constexpr int kNameColumn = 61;
constexpr int kFieldColumn = 53;
// Columns 61..78: a longer name would run over the box line and on into the playfield.
constexpr std::size_t kNameRoom = 18;

// Long matches at the slowest pace would otherwise wrap CAS and the score to negative values.
int16_t saturatingAdd(int16_t value, int add) { return saturated(long{value} + add); }

int16_t shownTime(const MatchState& match) { return static_cast<int16_t>(match.timeCounter / 10); }

// The box lines, full blocks in the current colours.
void drawFrame(Console& console, const BoxRows& rows) {
    for (int row : {rows.top, rows.divider, rows.bottom})
        for (int column = kBoxLeft; column <= kBoxRight; ++column)
            writeBlockAt(console, column, row);
    for (int row = rows.top + 1; row <= rows.bottom; ++row) {
        writeBlockAt(console, kBoxLeft, row);
        writeBlockAt(console, kBoxRight, row);
    }
}

// The inside between the box's sides takes the current colours, glyphs untouched; this also
// recolours the divider and the bottom line there.
void fillInside(Console& console, const BoxRows& rows) {
    const TextAttribute inside = console.currentAttribute();
    for (int row = rows.top + 1; row <= rows.bottom; ++row)
        for (int column = kBoxLeft + 1; column <= kBoxRight - 1; ++column)
            console.setCellAttribute(column, row, inside);
}

void writeField(Console& console, int row, const char* label, int16_t value) {
    console.moveCursor(kFieldColumn, row);
    console.writeText(label);
    console.writeNumber(value);
}

// The five fields in the current colours. Nothing is cleared first, as on the side panel.
void writeFields(Console& console, const BoxRows& rows, const std::string& name,
                 const MatchState& match, const TwoPlayerWorm& worm) {
    console.moveCursor(kNameColumn, rows.name);
    console.writeText(std::string_view(name).substr(0, kNameRoom));
    writeField(console, rows.speed, "RYCHLOST : ", match.stepPause);
    writeField(console, rows.length, "DELKA    : ", worm.wormLength);
    writeField(console, rows.time, "CAS      : ", shownTime(match));
    writeField(console, rows.score, "SCORE    : ",
               static_cast<int16_t>(worm.score - shownTime(match)));
}

void putHead(Console& console, int column, int row) {
    console.setCellGlyph(column, row, kGlyphFace);
    console.setCellAttribute(column, row, kHeadAttribute);
}

struct Ahead {
    int column;
    int row;
};
Ahead cellAhead(const TwoPlayerWorm& worm) {
    const Step step = stepOf(worm.heading);
    return {worm.headColumn + step.column, worm.headRow + step.row};
}

void eatTest(const Console& console, TwoPlayerWorm& worm) {
    const Ahead ahead = cellAhead(worm);
    if (console.cellGlyph(ahead.column, ahead.row) != kGlyphApple) return;
    worm.wormLength = saturatingAdd(worm.wormLength, 1);
    worm.score = saturatingAdd(worm.score, 10);
}

// A wall or a body of either player; heads, apples and left cells are passed through.
bool runsIntoObstacle(const Game& game, const TwoPlayerWorm& worm) {
    const Ahead ahead = cellAhead(worm);
    if (game.console.cellGlyph(ahead.column, ahead.row) != kGlyphBlock) return false;
    const int attribute = game.console.cellAttribute(ahead.column, ahead.row);
    return attribute == kWallAttribute || attribute == game.wormColour1 ||
           attribute == game.wormColour2;
}

void applyKey(MatchState& match, uint8_t key) {
    for (const SteeringKey& steer : kSteeringKeys) {
        if (steer.key != key) continue;
        (steer.player == Player::One ? match.playerOne : match.playerTwo).heading = steer.heading;
    }
}

}  // namespace

TwoPlayerWorm TwoPlayerWorm::startingAt(int16_t column, int16_t row, Heading heading) {
    TwoPlayerWorm worm;
    worm.headColumn = column;
    worm.headRow = row;
    worm.heading = heading;
    worm.bodyTrail.fill({row, column});
    return worm;
}

MatchState initialMatchState(const Game& game) {
    MatchState match;
    match.stepPause = static_cast<int16_t>(10 * game.delayUnit);
    return match;
}

void refreshPlayerBoxes(Game& game, const MatchState& match) {
    Console& console = game.console;
    console.setTextColour(game.wormColour1);
    console.setBackColour(kGreen);
    writeFields(console, kBoxOne, game.playerName1, match, match.playerOne);
    console.setTextColour(game.wormColour2);
    writeFields(console, kBoxTwo, game.playerName2, match, match.playerTwo);
}

MatchState setUpMatch(Game& game) {
    Console& console = game.console;
    MatchState match = initialMatchState(game);

    console.setBackColour(kBlack);
    console.clearScreen();
    drawBorder(console);

    console.setTextColour(game.wormColour1);
    drawFrame(console, kBoxOne);
    console.setBackColour(kGreen);
    fillInside(console, kBoxOne);
    writeFields(console, kBoxOne, game.playerName1, match, match.playerOne);

    // Player two's frame is drawn on the green background already set.
    console.setTextColour(game.wormColour2);
    drawFrame(console, kBoxTwo);
    fillInside(console, kBoxTwo);
    writeFields(console, kBoxTwo, game.playerName2, match, match.playerTwo);

    putHead(console, match.playerOne.headColumn, match.playerOne.headRow);
    putHead(console, match.playerTwo.headColumn, match.playerTwo.headRow);

    console.seedRandom();
    console.moveCursor(match.playerOne.headColumn, match.playerOne.headRow);
    placeApples(console, match.appleCount);

    // Any key starts the match; an extended key leaves its scan code for the first step.
    console.tell({GameEvent::Kind::kMatchBegan});
    console.readKey();
    match.lastKey = kKeyRight;
    match.playerOne.heading = Heading::Right;
    match.playerTwo.heading = Heading::Left2;
    return match;
}

bool moveMatchWorm(Console& console, TwoPlayerWorm& worm, TextAttribute colour) {
    // Only the slots in use move; the rest of the trail is never looked at.
    const int length = worm.wormLength;
    for (int i = length + 1; i >= 2; --i) worm.slot(i) = worm.slot(i - 1);
    worm.slot(1) = {worm.headRow, worm.headColumn};

    // From the tail's old cell to the newest, so a cell both left and still covered by the
    // body keeps the body's colour.
    const TrailSlot& left = worm.slot(length + 1);
    console.setCellAttribute(left.column, left.row, kLeftAttribute);
    for (int i = length; i >= 1; --i) {
        const TrailSlot& body = worm.slot(i);
        console.setCellAttribute(body.column, body.row, colour);
    }
    console.setCellGlyph(worm.headColumn, worm.headRow, kGlyphBlock);

    const Step step = stepOf(worm.heading);
    worm.headColumn = static_cast<int16_t>(worm.headColumn + step.column);
    worm.headRow = static_cast<int16_t>(worm.headRow + step.row);
    console.setCellGlyph(worm.headColumn, worm.headRow, kGlyphFace);
    const bool outside = worm.headColumn < kInteriorFirst || worm.headColumn > kInteriorLast ||
                         worm.headRow < kInteriorFirst || worm.headRow > kInteriorLast;
    console.setCellAttribute(worm.headColumn, worm.headRow, kHeadAttribute);
    return outside;
}

bool playMatchStep(Game& game, MatchState& match) {
    Console& console = game.console;
    refreshPlayerBoxes(game, match);

    // Both players look at the board as the last step left it, before either moves.
    eatTest(console, match.playerOne);
    eatTest(console, match.playerTwo);
    bool oneCrashed = runsIntoObstacle(game, match.playerOne);
    bool twoCrashed = runsIntoObstacle(game, match.playerTwo);

    // The worm whose heading comes first in the Heading order moves first; a crashing worm
    // still moves, so its head is drawn on what it ran into.
    const TextAttribute colourOne = static_cast<TextAttribute>(game.wormColour1);
    const TextAttribute colourTwo = static_cast<TextAttribute>(game.wormColour2);
    const bool oneFirst = match.playerOne.heading < match.playerTwo.heading;
    TwoPlayerWorm& first = oneFirst ? match.playerOne : match.playerTwo;
    TwoPlayerWorm& second = oneFirst ? match.playerTwo : match.playerOne;
    if (moveMatchWorm(console, first, oneFirst ? colourOne : colourTwo)) (oneFirst ? oneCrashed : twoCrashed) = true;
    if (moveMatchWorm(console, second, oneFirst ? colourTwo : colourOne)) (oneFirst ? twoCrashed : oneCrashed) = true;
    for (int player : {1, 2}) {
        if (!(player == 1 ? oneCrashed : twoCrashed)) continue;
        match.crashed = true;
        GameEvent crash{GameEvent::Kind::kWormCrashed};
        crash.player = player;
        console.tell(crash);
    }

    console.pause(static_cast<uint32_t>(std::max<int16_t>(match.stepPause, 0)));
    match.timeCounter = saturatingAdd(match.timeCounter, match.stepPause / 1000);

    if (!console.keyWaiting() && !match.crashed) return false;
    // After a crash this waits, with the final board shown, until a key is pressed.
    uint8_t key = console.readKey();
    if (key == kKeyExtended) key = console.readKey();
    match.lastKey = key;
    applyKey(match, key);
    return match.crashed || match.playerOne.wormLength - 1 == match.appleCount ||
           match.lastKey == kKeyEsc;
}

void endMatch(Game& game) {
    game.console.setBackColour(kBlack);
    game.console.clearScreen();
    game.menuRow = kMenuRowStartMany;
    game.menuColumn = kMenuColumn;
}

void runTwoPlayerMatch(Game& game) {
    MatchState match = setUpMatch(game);
    while (!playMatchStep(game, match)) {
    }
    GameEvent ended{GameEvent::Kind::kMatchEnded};
    ended.score = match.playerOne.score;
    ended.otherScore = match.playerTwo.score;
    game.console.tell(ended);
    endMatch(game);
}

}  // namespace zarb
