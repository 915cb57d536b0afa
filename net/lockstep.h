// One machine's side of a session played in lockstep, as a pure state machine: no clock, no
// sockets. Every key check of the program, and every wait for a key with none in the merged
// queue, is a tick; to answer tick T both players' keys for T must be known. On entering a
// tick a player commits the keys pressed since its last commit to tick T + D (D, the input
// delay, from the round trip and the length of a tick), so that they reach the other machine
// before it needs them. The keys of a tick join the merged queue player one's first, and both
// machines take them from it in the same order. A spectator follows both players' keys a few
// ticks behind. Frames from the server go in through receive(), frames to it come out of
// outgoing(); the device layer (net/lockstep_devices.h) does the waiting.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/frames.h"

namespace zarb::net {

struct LockstepOptions {
    Role role = Role::kHost;
    // The input delay in ticks; 0 works it out from the round trip at every tick.
    uint32_t fixedDelay = 0;
    // Added to the one-way time of a key before it is turned into ticks: the jitter allowed.
    uint32_t marginMs = 15;
    uint32_t mostDelay = 64;
    // How many ticks a spectator stays behind the players once it has caught up.
    uint32_t spectatorBehind = 10;
    // Keys taken into one tick at most; more wait for the next.
    uint32_t mostKeysInTick = 32;
};

// Why a session cannot go on.
struct LockstepStop {
    enum class Kind {
        kDesync,      // the two screens differed at `tick`
        kError,       // the server refused or ended the session: `message`
        kHostGone,    // player one's keys ended at `tick` (for player two and spectators)
        kSessionOver, // both players' keys have ended at `tick`
    };
    Kind kind;
    uint32_t tick = 0;
    std::string message;
    std::array<uint32_t, 2> hashes{};
};

class Lockstep {
public:
    explicit Lockstep(LockstepOptions options);

    // --- from the server -------------------------------------------------------------------
    // Welcome, ServerKeys, PeerStatus, Desync, Error and End; other frames are ignored. Frames
    // repeated on parallel connections, or coming out of order across them, change nothing.
    void receive(const Frame& frame);
    bool welcomed() const { return welcome_.has_value(); }
    const std::optional<Welcome>& welcome() const { return welcome_; }
    // The session's start: from the Welcome, or given by the host that made it.
    const std::optional<SessionStart>& start() const { return start_; }
    void setStart(SessionStart start) { start_ = std::move(start); }
    // kPlayerOne, kPlayerTwo, or kNoPlayer for a spectator.
    uint8_t player() const { return player_; }
    const std::optional<LockstepStop>& stop() const { return stop_; }
    Presence presence(uint8_t player) const { return presence_[player & 1]; }
    uint32_t dropWaitMs(uint8_t player) const { return dropWaitMs_[player & 1]; }
    uint32_t keysThrough(uint8_t player) const { return through_[player & 1]; }
    // Both players' keys have ended and all of them are here: nothing more is needed from
    // the server (a spectator may take its time to show the rest).
    bool streamComplete() const;
    // The next tick can never be answered: the keys it needs have ended.
    bool atEnd() const;
    // For the tests' reports: the state in one line.
    std::string describe() const;

    // --- the local player ------------------------------------------------------------------
    // A key the local player pressed (already mapped to what its player may send).
    void press(KeyEvent key);
    std::size_t pendingKeys() const { return pending_.size(); }

    // --- ticks -----------------------------------------------------------------------------
    // The tick to answer next (ticks count from 1).
    uint32_t tick() const { return tick_; }
    // Commits the keys pressed since the last commit. `tickMs`: how long a tick lasts now (the
    // pause between two steps); `oneWayMs`: how long a key takes to reach the other machine.
    void enterTick(uint32_t tickMs, uint32_t oneWayMs);
    // Both players' keys for the current tick are known (a spectator: and it is far enough
    // behind), and nothing stops the session.
    bool canAnswer() const;
    // Answers the current tick: its keys join the merged queue; `check` is the check value of
    // the screen at this tick.
    void answer(uint32_t check);
    bool keyReady() const { return !merged_.empty(); }
    KeyEvent takeKey();
    // The server's stream reaches far beyond this tick: the program should run on at full
    // speed, showing nothing, until it has caught up.
    bool catchingUp() const;
    uint32_t delay() const { return delay_; }

    // --- to the server ---------------------------------------------------------------------
    // The frame to send now, if any: new keys or checks at once, keys and checks the server
    // has not acknowledged again after `resendMs`, and an acknowledgement on its own when it
    // has waited `ackMs`.
    std::optional<ClientKeys> outgoing(uint64_t nowMs, uint32_t resendMs, uint32_t ackMs = 30);
    // The last tick answered, for the Bye.
    uint32_t lastAnswered() const { return tick_ - 1; }

private:
    bool known(uint8_t p, uint32_t t) const;
    void takeKeys(uint8_t p, const KeyRun& run);
    void fail(LockstepStop stop);
    void review();
    bool isPlayer() const { return player_ != kNoPlayer; }

    LockstepOptions options_;
    std::optional<Welcome> welcome_;
    std::optional<SessionStart> start_;
    std::optional<LockstepStop> stop_;
    uint8_t player_ = kNoPlayer;

    uint32_t tick_ = 1;
    uint32_t delay_ = 1;
    std::deque<KeyEvent> pending_;
    std::deque<KeyEvent> merged_;

    // Each player's keys not yet answered, and how far they are known; a stream that has ended
    // gives no keys after `endsAt`.
    std::array<std::deque<TickKey>, 2> keys_;
    std::array<uint32_t, 2> through_{0, 0};
    std::array<std::optional<uint32_t>, 2> endsAt_;
    std::array<Presence, 2> presence_{Presence::kAbsent, Presence::kAbsent};
    std::array<uint32_t, 2> dropWaitMs_{0, 0};
    // The tick up to which the stream reached when this machine joined: until then it catches up.
    uint32_t liveFrom_ = 0;
    // A player coming back has its own earlier keys from the server before it commits more.
    uint32_t ownHistory_ = 0;

    // What the server has acknowledged, what was last sent, and the keys and checks kept for
    // sending again.
    std::deque<TickKey> unacked_;
    std::deque<uint32_t> checks_;  // for the ticks checksAcked_ + 1 ...
    uint32_t keysAcked_ = 0;
    uint32_t checksAcked_ = 0;
    uint32_t checksThrough_ = 0;
    uint32_t sentKeysThrough_ = 0;
    uint32_t sentChecksThrough_ = 0;
    uint32_t sentAck_ = 0;
    uint64_t lastSentMs_ = 0;
    bool sentOnce_ = false;
};

// The time of day the program's n-th seeding of its random numbers is given: the same on
// every machine of the session, from the session's seed.
uint32_t seedTimeOfDay(uint32_t sessionSeed, uint32_t n);

// How long keys and checks wait for the server's acknowledgement before they are sent again.
// Every frame goes on every connection and TCP loses nothing on a connection that lives, so
// this matters only when all of them broke at once; it is long enough for the server to let an
// acknowledgement wait for the next relay it can ride along with.
inline uint32_t resendAfterMs(uint32_t rttMs) { return rttMs * 2 + 40 > 250 ? rttMs * 2 + 40 : 250; }

// The input delay in ticks for a key that takes `oneWayMs` to arrive, with ticks of `tickMs`.
uint32_t inputDelay(uint32_t oneWayMs, uint32_t marginMs, uint32_t tickMs, uint32_t mostDelay);

}  // namespace zarb::net
