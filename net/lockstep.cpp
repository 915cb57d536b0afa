/*
 * Lets several machines play the same ticks with the same keys: a tick is answered only once both
 * players' keys for it are known, so each side can compute it alone. Nothing works before
 * receive() has taken a Welcome. After that a player's press() queues keys, enterTick() commits
 * them to a tick a little ahead, answer() merges both players' keys for the current tick, and
 * takeKey() hands them out. outgoing() builds the frames that carry own keys and check values, and
 * receive() drops what they acknowledge. The first stop recorded ends all of this.
 */
#include "net/lockstep.h"

#include <algorithm>
#include <type_traits>

namespace zarb::net {

namespace {

// One SplitMix64 step. The arithmetic is unsigned and wraps, so every machine gets the same value
// from the same input.
uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr uint32_t kMsInDay = 24u * 3600u * 1000u;
// A player this far behind the stream runs at full speed until it has caught up.
constexpr uint32_t kFarBehind = 128;

}  // namespace

// The seed fills the upper 32 bits and n the lower, so no two pairs share an input. The result
// lies in 0 to 86,399,999 ms.
uint32_t seedTimeOfDay(uint32_t sessionSeed, uint32_t n) {
    return static_cast<uint32_t>(splitMix((uint64_t{sessionSeed} << 32) | n) % kMsInDay);
}

// Rounds the time a key needs up to whole ticks, within 1 and mostDelay. With 40 ms one way, a
// margin of 15 and ticks of 20 ms: (40 + 15 + 19) / 20 = 3. A tick length of 0 counts as 1, which
// avoids dividing by zero.
uint32_t inputDelay(uint32_t oneWayMs, uint32_t marginMs, uint32_t tickMs, uint32_t mostDelay) {
    const uint32_t tick = std::max<uint32_t>(tickMs, 1);
    const uint32_t ticks = (oneWayMs + marginMs + tick - 1) / tick;
    return std::clamp<uint32_t>(ticks, 1, std::max<uint32_t>(mostDelay, 1));
}

Lockstep::Lockstep(LockstepOptions options) : options_(options) {
    if (options_.role == Role::kHost) player_ = kPlayerOne;
    if (options_.role == Role::kGuest) player_ = kPlayerTwo;
    delay_ = options_.fixedDelay > 0 ? options_.fixedDelay : 1;
}

// Only the first stop is kept, so a later consequence can't hide the cause.
void Lockstep::fail(LockstepStop stop) {
    if (!stop_) stop_ = std::move(stop);
}

// Past its end a player has no keys, so those ticks are known too, but only when everything up to
// the end has come. With an end at 50 and keys through 48, tick 49 is still unknown; with keys
// through 50, tick 51 is known.
bool Lockstep::known(uint8_t p, uint32_t t) const {
    if (through_[p] >= t) return true;
    return endsAt_[p] && through_[p] >= *endsAt_[p] && t > *endsAt_[p];
}

// tick_ is the next tick to answer, so a stream is over only once its last tick has been answered;
// tick_ - 1 is the last one answered.
void Lockstep::review() {
    if (stop_) return;
    const auto over = [&](uint8_t p) { return endsAt_[p] && through_[p] >= *endsAt_[p] && tick_ > *endsAt_[p]; };
    if (over(kPlayerOne) && over(kPlayerTwo)) {
        fail({LockstepStop::Kind::kSessionOver, tick_ - 1, "the session is over"});
    } else if (over(kPlayerOne) && player_ != kPlayerOne) {
        // Without player one nobody moves the menus: the session cannot go on.
        fail({LockstepStop::Kind::kHostGone, *endsAt_[kPlayerOne], "player one has left the session"});
    }
}

void Lockstep::takeKeys(uint8_t p, const KeyRun& run) {
    // Only what joins on to what is known: a frame that leaves a gap waits for the one before
    // it (it comes again), and what is known already stays as it was.
    if (run.from > through_[p] + 1 || run.through <= through_[p]) return;
    // Runs may overlap what is here. With keys known through 10, a run 8 to 14 adds only the keys
    // of 11 to 14, while a run from 12 was refused above.
    for (const TickKey& k : run.keys)
        if (k.tick > through_[p]) keys_[p].push_back(k);
    through_[p] = run.through;
}

void Lockstep::receive(const Frame& frame) {
    std::visit(
        [this](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Welcome>) {
                if (welcome_) return;  // the same again on a further connection
                welcome_ = f;
                if (f.start && !start_) start_ = f.start;
                for (uint8_t p : {kPlayerOne, kPlayerTwo}) presence_[p] = f.players[p].presence;
                if (isPlayer()) {
                    // The server already has these keys from before, so they count as acknowledged
                    // and sent, and enterTick() commits nothing new until they have come back.
                    ownHistory_ = f.players[player_].keysThrough;
                    keysAcked_ = ownHistory_;
                    sentKeysThrough_ = ownHistory_;
                    // Check values also resume at the server's count. checks_ holds exactly one
                    // value for each tick after checksAcked_ through checksThrough_, and the
                    // acknowledgements below rely on that.
                    checksAcked_ = checksThrough_ = sentChecksThrough_ = f.checksThrough;
                }
                // Up to here both players' keys already existed at the Welcome, so catchingUp()
                // holds until this tick is reached.
                liveFrom_ = std::min(f.players[0].keysThrough, f.players[1].keysThrough);
            } else if constexpr (std::is_same_v<T, ServerKeys>) {
                if (!welcome_) return;
                if (f.player == player_) {
                    // Own keys are taken from the server only while the earlier ones are coming
                    // back; afterwards enterTick() is their one source.
                    if (through_[player_] < ownHistory_) takeKeys(player_, f.keys);
                } else {
                    takeKeys(f.player, f.keys);
                }
                if (isPlayer()) {
                    const uint32_t keysAck = std::min(f.ackKeys, through_[player_]);
                    if (keysAck > keysAcked_) keysAcked_ = keysAck;
                    while (!unacked_.empty() && unacked_.front().tick <= keysAcked_) unacked_.pop_front();
                    // The cap keeps the loop from popping more values than checks_ holds.
                    const uint32_t checksAck = std::min(f.ackChecks, checksThrough_);
                    while (checksAcked_ < checksAck) {
                        checks_.pop_front();
                        ++checksAcked_;
                    }
                }
            } else if constexpr (std::is_same_v<T, PeerStatus>) {
                presence_[f.player] = f.presence;
                dropWaitMs_[f.player] = f.waitMs;
                if ((f.presence == Presence::kGone || f.presence == Presence::kLeft) && f.player != player_)
                    endsAt_[f.player] = f.lastTick;
            } else if constexpr (std::is_same_v<T, Desync>) {
                LockstepStop stop{LockstepStop::Kind::kDesync, f.tick, "the two screens differed", f.hashes};
                fail(stop);
            } else if constexpr (std::is_same_v<T, Error>) {
                // Once both streams are complete, the remaining ticks can be answered without the
                // server, so an error no longer matters.
                if (!streamComplete()) fail({LockstepStop::Kind::kError, tick_ - 1, f.message});
            } else if constexpr (std::is_same_v<T, End>) {
                // Each player's end came before in a PeerStatus; a stream still open ends where it is.
                for (uint8_t p : {kPlayerOne, kPlayerTwo})
                    if (p != player_ && !endsAt_[p]) endsAt_[p] = through_[p];
                if (isPlayer()) fail({LockstepStop::Kind::kError, tick_ - 1, "the server has ended the session"});
            }
        },
        frame);
    review();
}

// Asks whether all keys have been received, whereas atEnd() asks whether the ticks have been
// answered as well.
bool Lockstep::streamComplete() const {
    for (uint8_t p : {kPlayerOne, kPlayerTwo})
        if (!endsAt_[p] || through_[p] < *endsAt_[p]) return false;
    return true;
}

bool Lockstep::atEnd() const {
    const auto over = [&](uint8_t p) { return endsAt_[p] && through_[p] >= *endsAt_[p] && tick_ > *endsAt_[p]; };
    return (over(kPlayerOne) && over(kPlayerTwo)) || (over(kPlayerOne) && player_ != kPlayerOne);
}

std::string Lockstep::describe() const {
    std::string s = "tick " + std::to_string(tick_) + ", delay " + std::to_string(delay_);
    for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
        s += p == 0 ? "; one: " : "; two: ";
        s += "through " + std::to_string(through_[p]) + " presence " + std::to_string(static_cast<int>(presence_[p]));
        if (endsAt_[p]) s += " ends " + std::to_string(*endsAt_[p]);
    }
    s += "; acked " + std::to_string(keysAcked_) + " checks " + std::to_string(checksAcked_) + "/" +
         std::to_string(checksThrough_) + " pending " + std::to_string(pending_.size()) + " merged " +
         std::to_string(merged_.size());
    if (stop_) s += "; stopped: " + stop_->message;
    return s;
}

void Lockstep::press(KeyEvent key) {
    if (isPlayer()) pending_.push_back(key);
}

// Commits the waiting keys to tick_ + delay_. At tick 100 with delay 3 that is tick 103. If the
// delay grows to 5 at tick 101, the target is 106, and 104 and 105 are committed without keys.
// Back at delay 3, tick 102 aims at 105 and commits nothing; tick 104 goes on with 107.
void Lockstep::enterTick(uint32_t tickMs, uint32_t oneWayMs) {
    if (!isPlayer() || stop_ || !welcome_) return;
    delay_ = options_.fixedDelay > 0 ? options_.fixedDelay
                                     : inputDelay(oneWayMs, options_.marginMs, tickMs, options_.mostDelay);
    const uint8_t me = player_;
    if (through_[me] < ownHistory_) return;  // its earlier keys are still coming back
    const uint32_t target = tick_ + delay_;
    // When the delay shrinks, the ticks already committed stay as they were: the keys wait.
    if (target <= through_[me]) return;
    // Keys beyond the limit stay in pending_ for a later tick.
    for (uint32_t n = 0; n < options_.mostKeysInTick && !pending_.empty(); ++n) {
        const TickKey k{target, pending_.front()};
        pending_.pop_front();
        keys_[me].push_back(k);
        unacked_.push_back(k);
    }
    // Moves on even without a key: the other side needs to learn that the tick is empty before it
    // can answer it.
    through_[me] = target;
}

bool Lockstep::canAnswer() const {
    if (stop_ || !welcome_) return false;
    if (!known(kPlayerOne, tick_) || !known(kPlayerTwo, tick_)) return false;
    if (isPlayer()) return true;
    // A spectator stays a few ticks behind, so that it can show the steps at an even pace.
    for (uint8_t p : {kPlayerOne, kPlayerTwo})
        if (!endsAt_[p] && through_[p] < tick_ + options_.spectatorBehind) return false;
    return true;
}

// Player one's keys go before player two's within a tick. This fixed order has to be the same on
// every machine, or their screens would part.
void Lockstep::answer(uint32_t check) {
    if (!canAnswer()) return;
    for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
        std::deque<TickKey>& keys = keys_[p];
        while (!keys.empty() && keys.front().tick <= tick_) {
            if (keys.front().tick == tick_) merged_.push_back(keys.front().key);
            keys.pop_front();
        }
    }
    // While catching up, ticks the server already has checks for are answered again but add no
    // second value.
    if (isPlayer() && tick_ > checksThrough_) {
        checks_.push_back(check);
        checksThrough_ = tick_;
    }
    ++tick_;
    review();
}

// Call only when a merged key is waiting; front() of an empty deque is undefined.
KeyEvent Lockstep::takeKey() {
    const KeyEvent key = merged_.front();
    merged_.pop_front();
    return key;
}

bool Lockstep::catchingUp() const {
    if (!welcome_) return false;
    if (tick_ < liveFrom_) return true;
    // The stream reaches as far as the slower of the players still open. If the value stays at
    // kLastTick, no stream is open and there is nothing to run after.
    uint32_t reach = kLastTick;
    for (uint8_t p : {kPlayerOne, kPlayerTwo})
        if (!endsAt_[p]) reach = std::min(reach, through_[p]);
    if (reach == kLastTick) return false;
    // With spectatorBehind 4 a spectator hurries when more than 16 ticks behind, well above the
    // distance canAnswer() makes it keep.
    const uint32_t far = isPlayer() ? kFarBehind : 2 * options_.spectatorBehind + 8;
    return reach > tick_ + far;
}

// New keys or checks go out at once, unacknowledged ones again after resendMs, and a bare
// acknowledgement after ackMs. Each frame starts right after the last acknowledged tick, so a
// later frame makes up for a lost one.
std::optional<ClientKeys> Lockstep::outgoing(uint64_t nowMs, uint32_t resendMs, uint32_t ackMs) {
    if (!isPlayer() || !welcome_ || stop_) return std::nullopt;
    const uint8_t me = player_;
    const uint8_t peer = me ^ 1;
    // While own keys are coming back, through_ can lag behind the acknowledged tick. With 30 and
    // 80 the run becomes 81 through 80, which is empty.
    const uint32_t keysThrough = std::max(through_[me], keysAcked_);
    const bool fresh = keysThrough > sentKeysThrough_ || checksThrough_ > sentChecksThrough_;
    const bool unacked = keysAcked_ < keysThrough || checksAcked_ < checksThrough_;
    const bool ack = through_[peer] > sentAck_;
    // Before the first frame every interval counts as elapsed.
    const uint64_t since = sentOnce_ ? nowMs - lastSentMs_ : UINT64_MAX;
    if (!fresh && !(unacked && since >= resendMs) && !(ack && since >= ackMs)) return std::nullopt;

    ClientKeys frame;
    frame.ackPeer = through_[peer];
    frame.keys.from = keysAcked_ + 1;
    frame.keys.through = keysThrough;
    for (const TickKey& k : unacked_) {
        if (frame.keys.keys.size() == kMostKeysInFrame) {
            frame.keys.through = k.tick - 1;  // the rest in the next frame
            break;
        }
        frame.keys.keys.push_back(k);
    }
    frame.checks.from = checksAcked_ + 1;
    // Values that don't fit stay in checks_; only an acknowledgement removes them.
    const std::size_t checks = std::min(checks_.size(), kMostChecksInFrame);
    frame.checks.hashes.assign(checks_.begin(), checks_.begin() + static_cast<std::ptrdiff_t>(checks));

    sentKeysThrough_ = std::max(sentKeysThrough_, frame.keys.through);
    sentChecksThrough_ = std::max<uint32_t>(sentChecksThrough_, checksAcked_ + static_cast<uint32_t>(checks));
    sentAck_ = frame.ackPeer;
    lastSentMs_ = nowMs;
    sentOnce_ = true;
    return frame;
}

}  // namespace zarb::net
