#include "game/match/computer_player.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/playfield.h"

namespace zarb {

using Rows = ComputerPlayer::Rows;
using Position = ComputerPlayer::Position;

namespace {

constexpr std::array<Direction, 4> kDirections = {Direction::Right, Direction::Left, Direction::Up,
                                                  Direction::Down};
constexpr int kUnseen = 1 << 20;  // the distance of an apple the search did not reach
// Checks a given key may stay untaken (while player one's keys come first) before the
// computer stops counting on it.
constexpr int kGivenPatience = 8;
// Open cells straight on that a worm wants before it: with fewer it will have to turn soon,
// and its key may then have to wait behind player one's.
constexpr int kRunway = 3;

constexpr int indexOf(Direction d) { return static_cast<int>(d); }
constexpr Direction leftOf(Direction d) {
    switch (d) {
        case Direction::Right: return Direction::Up;
        case Direction::Up: return Direction::Left;
        case Direction::Left: return Direction::Down;
        case Direction::Down: return Direction::Right;
    }
    return d;
}
constexpr Direction rightOf(Direction d) { return leftOf(leftOf(leftOf(d))); }
constexpr Direction opposite(Direction d) { return leftOf(leftOf(d)); }

Position next(Position p, Direction d) {
    switch (d) {
        case Direction::Right: return {p.column + 1, p.row};
        case Direction::Left: return {p.column - 1, p.row};
        case Direction::Up: return {p.column, p.row - 1};
        case Direction::Down: return {p.column, p.row + 1};
    }
    return p;
}

bool inField(Position p) {
    return p.column >= 1 && p.column <= kFieldSize && p.row >= 1 && p.row <= kFieldSize;
}
bool inInterior(Position p) {
    return p.column >= kInteriorFirst && p.column <= kInteriorLast && p.row >= kInteriorFirst &&
           p.row <= kInteriorLast;
}

uint64_t bitOf(int column) { return uint64_t{1} << column; }
// Columns 2..49.
constexpr uint64_t kInteriorColumns = ((uint64_t{1} << (kInteriorLast + 1)) - 1) & ~((uint64_t{1} << kInteriorFirst) - 1);
bool has(const Rows& rows, Position p) {
    return inField(p) && (rows[static_cast<std::size_t>(p.row)] & bitOf(p.column)) != 0;
}
void put(Rows& rows, Position p) {
    if (inField(p)) rows[static_cast<std::size_t>(p.row)] |= bitOf(p.column);
}
void clear(Rows& rows, Position p) {
    if (inField(p)) rows[static_cast<std::size_t>(p.row)] &= ~bitOf(p.column);
}

// A head keeps its face when the other worm's tail, leaving the same cell, blacks it out.
bool isHead(const Cell& cell) { return cell.glyph == kGlyphFace; }
// What the rules stop a worm at: a wall or a body of either player. A block the tail has left
// (black on black) is passed through; walls and bodies never have that attribute.
bool isObstacle(const Cell& cell) { return cell.glyph == kGlyphBlock && cell.attribute != kLeftAttribute; }
bool isWall(const Cell& cell) { return cell.glyph == kGlyphBlock && cell.attribute == kWallAttribute; }

// The match's screen, and no other: the walled playfield beside the two player boxes.
bool showsMatch(const ScreenGrid& grid) {
    for (auto [column, row] : {std::pair{1, 1}, {kFieldSize, 1}, {1, kFieldSize}, {kFieldSize, kFieldSize}})
        if (!isWall(grid.at(column, row))) return false;
    for (int row : {1, 5, 15, 16, 20, 30})
        if (grid.at(65, row).glyph != kGlyphBlock) return false;
    return true;
}

// Bits set, counted without the library call the portable builds would make of it.
constexpr int bitsIn(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Whether two rows of the playfield's cells (100 bytes each) are alike, eight bytes at a time.
bool sameCells(const Cell* a, const Cell* b) {
    constexpr std::size_t kBytes = kFieldSize * sizeof(Cell);
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    uint64_t differ = 0;
    for (std::size_t i = 0; i + 8 <= kBytes; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        differ |= u ^ v;
    }
    uint64_t u = 0, v = 0;
    std::memcpy(&u, x + kBytes - 8, 8);
    std::memcpy(&v, y + kBytes - 8, 8);
    return (differ | (u ^ v)) == 0;
}

// A search spreading from one cell over open cells, a move at a time. It keeps the band of
// rows it has reached, so that a move costs only those rows.
class Spread {
public:
    explicit Spread(Position from) : top_(from.row), bottom_(from.row) { put(reach_, from); }

    // One move on in every direction; false when no new cell was reached.
    bool step(const Rows& open) {
        const int first = std::max(1, top_ - 1);
        const int last = std::min(kFieldSize, bottom_ + 1);
        uint64_t above = reach_[static_cast<std::size_t>(first - 1)];
        uint64_t grew = 0;
        for (int row = first; row <= last; ++row) {
            const auto r = static_cast<std::size_t>(row);
            const uint64_t here = reach_[r];
            // The start cell stays, open or not (a head about to move on).
            const uint64_t wider = here | ((here << 1 | here >> 1 | above | reach_[r + 1]) & open[r]);
            above = here;
            grew |= wider ^ here;
            reach_[r] = wider;
            if (wider != 0) {
                top_ = std::min(top_, row);
                bottom_ = std::max(bottom_, row);
            }
        }
        return grew != 0;
    }

    int size() const {
        int n = 0;
        for (int row = top_; row <= bottom_; ++row) n += bitsIn(reach_[static_cast<std::size_t>(row)]);
        return n;
    }
    bool meets(const Rows& cells) const {
        for (int row = top_; row <= bottom_; ++row)
            if ((reach_[static_cast<std::size_t>(row)] & cells[static_cast<std::size_t>(row)]) != 0) return true;
        return false;
    }

private:
    Rows reach_{};
    int top_;
    int bottom_;
};

// The room a worm has from `from` on: the open cells it can reach within `radius` moves (0:
// however far), `from` itself counted.
int roomFrom(Position from, const Rows& open, int radius) {
    Spread spread(from);
    for (int moves = 0; (radius == 0 || moves < radius) && spread.step(open); ++moves) {
    }
    return spread.size();
}

// Moves from `from` to the nearest apple over open cells, or kUnseen beyond `radius`.
int appleDistance(Position from, const Rows& open, const Rows& apples, int radius) {
    if (has(apples, from)) return 0;
    Spread spread(from);
    for (int moves = 1; (radius == 0 || moves <= radius) && spread.step(open); ++moves)
        if (spread.meets(apples)) return moves;
    return kUnseen;
}

// Cells straight on from `from` (itself counted when open) that are clear, up to kRunway.
int runway(Position from, Direction d, const Rows& open, const Rows& clear) {
    if (!has(open, from)) return 0;
    int cells = 1;
    for (Position p = next(from, d); cells < kRunway && has(clear, p); p = next(p, d)) ++cells;
    return cells;
}

}  // namespace

bool ComputerPlayer::Sight::update(const ScreenGrid& grid) {
    bool changed = false;
    for (int row = 1; row <= kFieldSize; ++row) {
        const Cell* shown = &grid.at(1, row);
        Cell* kept = &cells[static_cast<std::size_t>((row - 1) * kFieldSize)];
        if (read && sameCells(shown, kept)) continue;
        std::memcpy(kept, shown, kFieldSize * sizeof(Cell));
        changed = true;

        // Branch-free over the row: the border's cells are left out of what may be entered.
        uint64_t blockRow = 0;
        uint64_t appleRow = 0;
        uint64_t faceRow = 0;
        for (int column = 1; column <= kFieldSize; ++column) {
            const Cell& cell = shown[column - 1];
            blockRow |= uint64_t{isObstacle(cell)} << column;
            appleRow |= uint64_t{cell.glyph == kGlyphApple} << column;
            faceRow |= uint64_t{isHead(cell)} << column;
        }
        const uint64_t interior = inInterior({kInteriorFirst, row}) ? kInteriorColumns : 0;
        const uint64_t openRow = ~blockRow & interior;
        appleRow &= openRow;
        const int obstacleCount = bitsIn(blockRow & interior);
        const auto r = static_cast<std::size_t>(row);
        open[r] = openRow;
        apples[r] = appleRow;
        faces[r] = faceRow;
        obstacles += obstacleCount - obstaclesInRow[r];
        obstaclesInRow[r] = obstacleCount;
    }
    read = true;
    if (!changed) return false;

    headCount = 0;
    for (int row = 1; row <= kFieldSize; ++row) {
        for (uint64_t bits = faces[static_cast<std::size_t>(row)]; bits != 0 && headCount < static_cast<int>(heads.size());
             bits &= bits - 1)
            heads[static_cast<std::size_t>(headCount++)] = {std::countr_zero(bits), row};
    }
    return true;
}

bool ComputerPlayer::Sight::headAt(Position p) const { return has(faces, p); }

ComputerPlayer::ComputerPlayer(uint32_t seed, Skill skill, Seat seat)
    : skill_(skill), seat_(seat), random_(seed) {}

bool ComputerPlayer::chance(int percent) {
    if (percent <= 0) return false;
    return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
}

void ComputerPlayer::forget() {
    tracking_ = false;
    crashed_ = false;
    given_.reset();
    planned_.reset();
    lastOpenKnown_ = false;
}

ComputerPlayer::Found ComputerPlayer::locate(const Sight& sight) {
    const Position start{seat_.startColumn, seat_.startRow};
    const auto begin = [&] {
        forget();
        tracking_ = true;
        head_ = start;
        heading_ = seat_.startHeading;
        moves_ = 0;
    };
    // While the match waits for its first key both heads stand alone on their start cells;
    // later a head always has its first body cell beside it.
    const auto alone = [&](Position p) {
        if (!sight.headAt(p)) return false;
        for (Direction d : kDirections)
            if (inInterior(next(p, d)) && !has(sight.open, next(p, d))) return false;
        return true;
    };
    if (alone(start)) {
        begin();
        return Found::Start;
    }
    // Early in a match whose start wait was not seen: the head one cell on from its start,
    // or two when an arrow started the match (the game takes its second value at the first
    // step without asking the keyboard), its first body cell behind it, and no other bodies
    // on the board but the other worm's (each at most three cells long by then).
    if (sight.obstacles <= 6) {
        for (int cells = 1; cells <= 2; ++cells) {
            Position head = start;
            for (int i = 0; i < cells; ++i) head = next(head, seat_.startHeading);
            const Position behind = next(head, opposite(seat_.startHeading));
            if (!sight.headAt(head) || has(sight.open, behind)) continue;
            if (tracking_ && (head_ == behind || head_ == head)) break;  // followed there already
            begin();
            head_ = behind;
            moves_ = static_cast<uint64_t>(cells - 1);
            break;
        }
    }
    if (!tracking_) return Found::Lost;

    // The head went the way of the key last given, or on as before, or (a key taken later
    // than counted on) to a side. The other head may stand beside the old cell too, but
    // hardly ever where this worm was expected to go.
    const Direction expected = given_.value_or(heading_);
    std::optional<Direction> went;
    for (Direction d : {expected, heading_, leftOf(heading_), rightOf(heading_)}) {
        if (!went && sight.headAt(next(head_, d))) went = d;
    }
    if (!went && sight.headAt(head_)) return Found::Unmoved;
    if (!went) {
        // The other worm, moving after this one onto the same cell, drew its body over this
        // head; the head stands there all the same.
        if (!inInterior(next(head_, expected))) return Found::Lost;
        went = expected;
    }

    head_ = next(head_, *went);
    heading_ = *went;
    ++moves_;
    if (given_) {
        if (*given_ == *went || ++givenChecks_ > kGivenPatience) given_.reset();
    }
    return Found::Moved;
}

bool ComputerPlayer::crashShown(const Sight& sight) const {
    for (int i = 0; i < sight.headCount; ++i) {
        const Position head = sight.heads[static_cast<std::size_t>(i)];
        if (!inInterior(head)) return true;
        if (lastOpenKnown_ && !has(lastOpen_, head)) return true;
    }
    return false;
}

std::optional<KeyEvent> ComputerPlayer::keyAt(const ScreenGrid& shown, uint64_t step) {
    if (lastStep_ == step) return std::nullopt;
    lastStep_ = step;
    if (!showsMatch(shown)) {
        forget();
        return std::nullopt;
    }
    // The same playfield again (the wait for a key after a crash): nothing has moved.
    if (!sight_.update(shown) && tracking_) return std::nullopt;
    const Sight& sight = sight_;
    switch (locate(sight)) {
        case Found::Start:
            lastOpen_ = sight.open;
            lastOpenKnown_ = true;
            return std::nullopt;  // player one starts the match
        case Found::Lost:
            forget();
            return std::nullopt;
        case Found::Unmoved:
            return std::nullopt;
        case Found::Moved:
            break;
    }
    if (crashed_ || crashShown(sight)) {
        // Whatever key comes now ends the match: it is player one's to press.
        crashed_ = true;
        return std::nullopt;
    }
    lastOpen_ = sight.open;
    lastOpenKnown_ = true;
    return decide(sight);
}

std::optional<KeyEvent> ComputerPlayer::decide(const Sight& sight) {
    // An earlier key is still to be taken; another would only queue behind it.
    if (given_) return std::nullopt;
    const Direction ahead = heading_;

    // Room is counted without both heads' cells: they are bodies after the next move.
    Rows roomy = sight.open;
    for (int i = 0; i < sight.headCount; ++i) clear(roomy, sight.heads[static_cast<std::size_t>(i)]);
    const auto nearOther = [&](Position p) {
        for (int i = 0; i < sight.headCount; ++i) {
            const Position other = sight.heads[static_cast<std::size_t>(i)];
            if (other == head_) continue;
            if (std::abs(other.column - p.column) + std::abs(other.row - p.row) <= 1) return true;
        }
        return false;
    };

    // Open cells the other head cannot take at the next move: a worm that may cross in front
    // shortens the way straight on as a wall does.
    Rows clearWay = sight.open;
    for (int i = 0; i < sight.headCount; ++i) {
        const Position other = sight.heads[static_cast<std::size_t>(i)];
        if (other == head_) continue;
        clear(clearWay, other);
        for (Direction d : kDirections) clear(clearWay, next(other, d));
    }

    const bool lapse = chance(skill_.lapsePercent);
    const bool late = chance(skill_.lateTurnPercent);
    struct Option {
        Direction direction;
        int room;
        int apple;
        int runway;     // open cells straight on, up to kRunway: fewer, and a turn is needed soon
        bool lateSafe;  // also safe if its key has to wait a check: one more cell on, then the turn
        bool nearOther;
    };
    std::array<Option, 4> options{};
    int optionCount = 0;
    int mostRoom = 0;
    for (Direction d : kDirections) {
        const Position to = next(head_, d);
        if (!has(sight.open, to)) continue;
        Option option{d, lapse ? 1 : roomFrom(to, roomy, skill_.sight),
                      appleDistance(to, roomy, sight.apples, skill_.sight),
                      runway(to, d, sight.open, clearWay),
                      d == ahead || has(sight.open, next(next(head_, ahead), d)), nearOther(to)};
        mostRoom = std::max(mostRoom, option.room);
        options[static_cast<std::size_t>(optionCount++)] = option;
    }
    if (optionCount == 0) return std::nullopt;  // nothing left but to crash

    // Narrowing the choice, each filter only when something is left after it.
    const auto narrow = [&](auto keep) {
        const auto end = options.begin() + optionCount;
        if (std::none_of(options.begin(), end, keep)) return;
        optionCount = static_cast<int>(std::stable_partition(options.begin(), end, keep) - options.begin());
    };
    narrow([&](const Option& o) { return o.room * 4 >= mostRoom * 3; });
    narrow([](const Option& o) { return !o.nearOther; });
    if (!late) {
        int longest = 0;
        for (int i = 0; i < optionCount; ++i) longest = std::max(longest, options[static_cast<std::size_t>(i)].runway);
        narrow([&](const Option& o) { return o.runway == longest; });
        narrow([](const Option& o) { return o.lateSafe; });
    }
    // Going on counts as a cell nearer an apple: a turn must gain more than that.
    const auto appleCost = [&](const Option& o) { return o.direction == ahead ? o.apple - 1 : o.apple; };
    const Option& best = *std::min_element(options.begin(), options.begin() + optionCount,
                                           [&](const Option& a, const Option& b) {
        if (appleCost(a) != appleCost(b)) return appleCost(a) < appleCost(b);
        if ((a.direction == ahead) != (b.direction == ahead)) return a.direction == ahead;
        if (a.room != b.room) return a.room > b.room;
        return a.direction < b.direction;
    });

    if (best.direction == ahead) {
        planned_.reset();
        return std::nullopt;
    }
    // What lies just ahead cannot wait for the reaction; a chosen turn can.
    const Position inFront = next(head_, ahead);
    const bool blocked = !has(sight.open, inFront);
    // Both heads on this one cell: if both worms turned now and this key had to wait, the
    // board would not tell which head went where; only a turn that cannot wait is made then.
    if (sight.headCount == 1 && sight.headAt(head_) && !blocked) return std::nullopt;
    const bool urgent = blocked || (!late && runway(inFront, ahead, sight.open, clearWay) < kRunway);
    if (!urgent) {
        if (planned_ != best.direction) {
            planned_ = best.direction;
            const int reaction =
                std::uniform_int_distribution<int>(skill_.reactionMin, std::max(skill_.reactionMin, skill_.reactionMax))(random_);
            plannedFor_ = moves_ + static_cast<uint64_t>(std::max(reaction, 0));
        }
        if (moves_ < plannedFor_) return std::nullopt;
    }
    planned_.reset();
    given_ = best.direction;
    givenChecks_ = 0;
    return seat_.keys[static_cast<std::size_t>(indexOf(best.direction))];
}

}  // namespace zarb
