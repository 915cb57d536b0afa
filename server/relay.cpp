/*
 * Passes the keys of two players between them and on to spectators, keeps both key streams, and
 * compares the check values the players send. A connection is entered by opened, joins a session
 * through its Hello, and its later frames go through received to the handlers of State, which read
 * and change the session's seats, streams and checks. Nothing runs by itself: acknowledgements,
 * resends and time limits are acted on when tick is called, with the time the caller gives. A
 * session that ends is first marked and queued, and is destroyed when the outer call is about to
 * return. State holds no lock, so calls must not overlap.
 */
#include "server/relay.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <type_traits>

#include "session/recording.h"

namespace zarb::server {

using namespace zarb::net;

namespace {

// The seat number of a connection that plays no part. It is no index into seats or streams, so
// code that uses a seat as an index has to rule it out first.
constexpr uint8_t kSpectator = kNoPlayer;
// Silent connections and given-up seats are looked for this often.
constexpr uint64_t kSweepMs = 100;
// Addresses with no connection left are forgotten a minute after their last one came; looked
// for this often.
constexpr uint64_t kAddressSweepMs = 5'000;
// The largest time there is, so std::min with a real time gives the real one.
constexpr uint64_t kNever = ~uint64_t{0};

// A token bucket that limits a rate: tokens grow with time up to the burst, and each take costs
// one. With 10 per second and 0.4 left, 100 ms later there are 1.4, so the take succeeds and
// leaves 0.4. A refused take keeps its fraction. Time must not run backwards, because the unsigned
// difference would wrap to a huge one and fill the bucket.
struct Bucket {
    double tokens = 0;
    uint64_t atMs = 0;
    bool take(double perSecond, double burst, uint64_t nowMs) {
        tokens = std::min(burst, tokens + perSecond * static_cast<double>(nowMs - atMs) / 1000.0);
        atMs = nowMs;
        if (tokens < 1) return false;
        tokens -= 1;
        return true;
    }
};

// Lower case only, and an extended key whose code happens to equal one of these letters is not
// accepted.
bool playerTwoKey(const KeyEvent& key) {
    return !key.extended && (key.code == 'w' || key.code == 'a' || key.code == 's' || key.code == 'd');
}

// Encodes once into a shared buffer that nobody may change, so the same bytes can go to many
// connections without being encoded again.
Bytes frameBytes(const Frame& frame) { return std::make_shared<const std::vector<uint8_t>>(encode(frame)); }

// The keys of `stream` for the ticks from..through, at most kMostKeysInFrame of them (the run
// then ends before the first key left out).
KeyRun keysOf(const PlayerStream& stream, uint32_t from, uint32_t through) {
    KeyRun run;
    run.from = from;
    run.through = through;
    // The binary search needs the stream's keys in order of tick, which onKeys keeps by appending
    // only ticks past those it has.
    auto it = std::lower_bound(stream.keys.begin(), stream.keys.end(), from,
                               [](const TickKey& k, uint32_t t) { return k.tick < t; });
    for (; it != stream.keys.end() && it->tick <= through; ++it) {
        if (run.keys.size() == kMostKeysInFrame) {
            // The run must not claim ticks whose keys it leaves out, since the receiver takes a
            // tick without keys as one where nothing was pressed. If three keys were the most and
            // they stood at ticks 5, 6, 8 and 9, the run would carry the first three and end at 8,
            // and the next would start at 9.
            run.through = it->tick - 1;
            break;
        }
        run.keys.push_back(*it);
    }
    return run;
}

// True when no more keys are to be waited for. A seat nobody took counts, so a lone host is not
// held back; a dropped player does not, because it may still come back.
bool ended(const PlayerStream& s) { return s.endsAt.has_value() || s.presence == Presence::kAbsent; }

}  // namespace

bool sameSecret(const Secret& a, const Secret& b) {
    uint8_t diff = 0;
    // Every byte is looked at even after a difference, so the time taken does not show how much of
    // the secret matched.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// Everything the relay holds. Sessions are owned by `sessions`; connections and `bySerial` hold
// plain pointers to them, which must be cleared before a session is erased, as removeFinished
// does.
struct Relay::State {
    struct Session;

    struct Connection {
        std::string address;
        std::size_t slot = 0;  // in `watched`
        Session* session = nullptr;
        uint8_t seat = kSpectator;
        bool hello = false;
        Bucket frames;
        // A tick, not a number of keys: at 40 with the stream through 45, the next run covers 41
        // to 45.
        std::array<uint32_t, 2> sent{0, 0};  // a spectator's: the keys sent of each player
    };

    // One player's place in a session. Whoever holds the secret may have several connections on it
    // at once, and what is sent to the seat goes to each of them.
    struct Seat {
        bool taken = false;
        Secret secret{};
        std::vector<ConnectionId> connections;
        // Has a meaning only while the player's presence is kDropped.
        uint64_t droppedMs = 0;
        uint32_t ackOfPeer = 0;  // how far this player has the other one's keys
        // As the player itself measured it in its last Ping; it is handed to the other player in a
        // Pong.
        uint32_t rttMs = 0;
        bool ackDue = false;
        uint64_t ackDueMs = 0;
        // When relayTo last ran for this seat; the wait before a resend counts from here.
        uint64_t sentMs = 0;
        uint64_t dueMs = kNever;  // when it is looked at again (its acknowledgement, a resend)
    };

    // Check values not yet matched with the other player's. `through` is the session's `compared`
    // plus the number pending: with 10 compared and 3 pending it is 13.
    struct Checks {
        std::deque<uint32_t> pending;  // for the ticks compared + 1 ...
        uint32_t through = 0;
    };

    struct Session {
        // Never given twice, unlike a code, so an entry in `due` or `dropping` that outlives its
        // session finds nothing rather than another session.
        uint64_t serial = 0;
        std::string code;
        SessionStart start;
        std::array<Seat, 2> seats;
        std::array<PlayerStream, 2> streams;
        std::array<Checks, 2> checks;
        uint32_t compared = 0;
        std::vector<ConnectionId> spectators;
        // Set by finish. The session still exists for a short while after, until removeFinished
        // takes it away.
        bool over = false;
        std::optional<Desync> desync;
    };

    // What the sweep needs of a connection, side by side for all of them.
    struct Watch {
        ConnectionId id = 0;
        uint64_t openedMs = 0;
        uint64_t heardMs = 0;
        // The same as the connection's own flag, repeated here so that sweep need not look up each
        // connection; attach sets both.
        bool hello = false;
    };

    // Outlives the address's connections, so closing and opening again does not refill the join
    // bucket. The bucket's atMs also tells sweep when the last join was tried.
    struct Address {
        uint32_t connections = 0;
        Bucket joins;
    };

    State(RelayLimits l, RelayOutput& o, std::function<void(uint8_t*, std::size_t)> r)
        : limits(l), out(o), randomBytes(std::move(r)) {}

    // --- sending -----------------------------------------------------------------------------

    void sendTo(ConnectionId c, const Bytes& bytes) { out.send(c, bytes); }
    void sendToSeat(Session& s, uint8_t seat, const Bytes& bytes) {
        for (ConnectionId c : s.seats[seat].connections) sendTo(c, bytes);
    }
    void sendToAll(Session& s, const Bytes& bytes) {
        for (uint8_t p : {kPlayerOne, kPlayerTwo}) sendToSeat(s, p, bytes);
        for (ConnectionId c : s.spectators) sendTo(c, bytes);
    }
    // The error goes out before the close. The connection is erased on the way, so references to
    // it are dead afterwards and callers return at once. A later closed for the same id finds
    // nothing and does no harm.
    void refuse(ConnectionId c, ErrorKind kind, const std::string& message) {
        sendTo(c, frameBytes(Error{kind, message}));
        forget(c);
        out.close(c);
    }

    // The other player's keys this seat has not acknowledged, with the acknowledgement of its own
    // (in several frames when they are many: a player coming back catches up on them).
    void relayTo(Session& s, uint8_t seat, uint64_t nowMs) {
        Seat& to = s.seats[seat];
        const PlayerStream& other = s.streams[seat ^ 1];
        // Never below what is acknowledged, so `from` is at most one past `through` and the range
        // is at worst empty.
        const uint32_t through = std::max(other.through, to.ackOfPeer);
        uint32_t from = to.ackOfPeer + 1;
        // Runs at least once, because the acknowledgements must go out even with no keys to send.
        // With the other stream through 40 and 30 acknowledged, it sends 31 to 40; with 40
        // acknowledged, it sends one frame with an empty run.
        do {
            ServerKeys keys;
            keys.player = seat ^ 1;
            keys.ackKeys = s.streams[seat].through;
            keys.ackChecks = s.checks[seat].through;
            keys.keys = keysOf(other, from, through);
            from = keys.keys.through + 1;
            sendToSeat(s, seat, frameBytes(keys));
        } while (from <= through);
        // The frames just sent carried the acknowledgement, so none is owed. This and sentMs must
        // be set before schedule, which works out the next time from them.
        to.ackDue = false;
        to.sentMs = nowMs;
        schedule(s);
    }

    // When each seat of the session is next due for an acknowledgement or a resend: the tick
    // looks only at those due, not at every session.
    void schedule(Session& s) {
        for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
            Seat& seat = s.seats[p];
            uint64_t want = kNever;
            if (!s.over && !seat.connections.empty()) {
                if (seat.ackDue) want = seat.ackDueMs;
                // Keys not yet acknowledged are sent again after resendMs; the earlier of this and
                // an owed acknowledgement decides.
                if (seat.ackOfPeer < s.streams[p ^ 1].through) want = std::min(want, seat.sentMs + limits.resendMs);
            }
            // An unchanged time already has its entry in `due`. A changed one gets a new entry and
            // the old one stays: if 500 becomes 450, runDue handles 450 and later skips the entry
            // at 500 because dueMs no longer says 500.
            if (want == seat.dueMs) continue;
            seat.dueMs = want;
            if (want != kNever) due[want].push_back({s.serial, p});
        }
    }

    void runDue(uint64_t nowMs) {
        while (!due.empty() && due.begin()->first <= nowMs) {
            const uint64_t at = due.begin()->first;
            // Taken out of the map before it is walked, because relayTo and schedule add entries
            // to `due` meanwhile.
            std::vector<std::pair<uint64_t, uint8_t>> seats = std::move(due.begin()->second);
            due.erase(due.begin());
            for (const auto& [serial, p] : seats) {
                auto found = bySerial.find(serial);
                if (found == bySerial.end()) continue;
                Session& s = *found->second;
                Seat& seat = s.seats[p];
                if (seat.dueMs != at) continue;  // scheduled again since
                // This entry is used up. Without clearing the mark, schedule could take the same
                // time as already entered and add nothing.
                seat.dueMs = kNever;
                if (s.over || seat.connections.empty()) continue;
                const bool behind = seat.ackOfPeer < s.streams[p ^ 1].through;
                if ((seat.ackDue && nowMs >= seat.ackDueMs) || (behind && nowMs - seat.sentMs >= limits.resendMs))
                    relayTo(s, p, nowMs);
                else
                    schedule(s);
            }
        }
    }

    void relayToSpectator(Session& s, ConnectionId c) {
        Connection& conn = connections.at(c);
        for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
            const PlayerStream& stream = s.streams[p];
            // Moves on as soon as a run is sent: spectators acknowledge nothing, so nothing is
            // sent to them twice. It repeats while a run was cut short by the limit on keys in a
            // frame.
            while (conn.sent[p] < stream.through) {
                ServerKeys keys;
                keys.player = p;
                keys.keys = keysOf(stream, conn.sent[p] + 1, stream.through);
                conn.sent[p] = keys.keys.through;
                sendTo(c, frameBytes(keys));
            }
        }
    }

    // A player's own keys so far, for one that comes back after its program started again.
    void sendHistory(Session& s, ConnectionId c, uint8_t seat) {
        const PlayerStream& stream = s.streams[seat];
        // Ticks count from 1, so a stream that is still empty sends no frame. Unlike relayTo this
        // goes to the one connection that came back, not to the whole seat.
        for (uint32_t from = 1; from <= stream.through;) {
            ServerKeys keys;
            keys.player = seat;
            keys.ackKeys = stream.through;
            keys.ackChecks = s.checks[seat].through;
            keys.keys = keysOf(stream, from, stream.through);
            from = keys.keys.through + 1;
            sendTo(c, frameBytes(keys));
        }
    }

    void tell(Session& s, uint8_t player, uint64_t nowMs) {
        PeerStatus status;
        status.player = player;
        status.presence = s.streams[player].presence;
        const Seat& seat = s.seats[player];
        // What is left of the time the seat is kept. Dropped at 10000 and kept for 30000 ms, it
        // has 25000 left at 15000; once the time is past, the min gives 0 instead of wrapping
        // round.
        if (status.presence == Presence::kDropped)
            status.waitMs = static_cast<uint32_t>(seat.droppedMs + limits.seatKeptMs - std::min(nowMs, seat.droppedMs + limits.seatKeptMs));
        status.lastTick = s.streams[player].endsAt.value_or(0);
        status.exitCode = s.streams[player].exitCode;
        const Bytes bytes = frameBytes(status);
        sendToSeat(s, player ^ 1, bytes);
        for (ConnectionId c : s.spectators) sendTo(c, bytes);
    }

    Welcome welcomeFor(const Session& s, Role role, uint8_t player, bool withStart) const {
        Welcome w;
        w.code = s.code;
        w.role = role;
        w.player = player;
        // The start is left out for those who have it already: the host that just brought it, or a
        // further connection of a player one who is present.
        if (withStart) w.start = s.start;
        for (uint8_t p : {kPlayerOne, kPlayerTwo}) w.players[p] = {s.streams[p].presence, s.streams[p].through};
        // A spectator sends no check values, and its seat number would index past the array.
        if (player != kSpectator) w.checksThrough = s.checks[player].through;
        return w;
    }

    // --- connections -------------------------------------------------------------------------

    // Takes the connection out of its session; the seat is dropped when it was its last.
    void forget(ConnectionId c) {
        auto it = connections.find(c);
        if (it == connections.end()) return;
        // Moved out before the erase, as the address, slot, session and seat are still needed
        // below.
        Connection conn = std::move(it->second);
        connections.erase(it);
        // The last entry fills the gap, so removal costs the same however many are watched: with
        // five entries and slot 1 leaving, entry 4 moves to 1 and its connection is told. When the
        // leaving one is last itself, its connection is already erased and must not be looked up.
        if (conn.slot + 1 != watched.size()) {
            watched[conn.slot] = watched.back();
            connections.at(watched[conn.slot].id).slot = conn.slot;
        }
        watched.pop_back();
        auto at = addresses.find(conn.address);
        if (at != addresses.end() && at->second.connections > 0) --at->second.connections;
        if (!conn.session) return;
        Session& s = *conn.session;
        if (conn.seat == kSpectator) {
            std::erase(s.spectators, c);
            return;
        }
        Seat& seat = s.seats[conn.seat];
        std::erase(seat.connections, c);
        // A seat with another connection left goes on as before, and a player who left or is gone
        // is not turned back into a dropped one.
        if (seat.connections.empty() && s.streams[conn.seat].presence == Presence::kPresent && !s.over) {
            s.streams[conn.seat].presence = Presence::kDropped;
            seat.droppedMs = lastNowMs;
            // Sweep looks for seats whose time has run out in this set alone, so a session missing
            // from it would wait for its player for ever.
            dropping.insert(s.serial);
            tell(s, conn.seat, lastNowMs);
        }
    }

    void attach(Session& s, ConnectionId c, uint8_t seat) {
        Connection& conn = connections.at(c);
        conn.session = &s;
        conn.seat = seat;
        conn.hello = true;
        watched[conn.slot].hello = true;
        if (seat == kSpectator)
            s.spectators.push_back(c);
        else
            s.seats[seat].connections.push_back(c);
    }

    // --- frames ------------------------------------------------------------------------------

    void onHello(ConnectionId c, const Hello& h, uint64_t nowMs) {
        if (h.version != kProtocolVersion)
            return refuse(c, ErrorKind::kVersion,
                          "this server speaks version " + std::to_string(kProtocolVersion) + " of the protocol, not " +
                              std::to_string(h.version));
        // A host without a code wants a new session; one with a code is player one coming back to
        // its seat.
        if (h.role == Role::kHost && h.code.empty()) return makeSession(c, h, nowMs);
        const std::optional<std::string> code = readCode(h.code);
        auto found = code ? sessions.find(*code) : sessions.end();
        if (found == sessions.end()) return refuse(c, ErrorKind::kNoSession, "no session has the code " + h.code);
        Session& s = *found->second;
        if (s.over) return refuse(c, ErrorKind::kSessionOver, "the session " + writtenCode(s.code) + " is over");
        if (h.role == Role::kSpectator) {
            if (s.spectators.size() >= limits.mostSpectators)
                return refuse(c, ErrorKind::kSessionFull, "the session has as many spectators as it takes");
            attach(s, c, kSpectator);
            sendTo(c, frameBytes(welcomeFor(s, Role::kSpectator, kSpectator, true)));
            relayToSpectator(s, c);
            return;
        }
        const uint8_t p = h.role == Role::kHost ? kPlayerOne : kPlayerTwo;
        Seat& seat = s.seats[p];
        PlayerStream& stream = s.streams[p];
        // The other player may have gone on without this one's keys since, so the stream cannot be
        // taken up again.
        if (stream.presence == Presence::kGone || stream.presence == Presence::kLeft)
            return refuse(c, ErrorKind::kSeatLost,
                          std::string("the session went on without player ") + (p == kPlayerOne ? "one" : "two"));
        // Player one must always show the secret the session was made with. Player two must match
        // while the seat is present; otherwise the secret it brings becomes the seat's.
        const bool same = seat.taken && sameSecret(seat.secret, h.secret);
        if (p == kPlayerOne && !same) return refuse(c, ErrorKind::kWrongSecret, "player one's seat is not yours");
        if (p == kPlayerTwo && stream.presence == Presence::kPresent && !same)
            return refuse(c, ErrorKind::kSessionFull, "the session " + writtenCode(s.code) + " has both its players");
        if (seat.connections.size() >= limits.mostConnectionsPerSeat)
            return refuse(c, ErrorKind::kTooManyJoins, "a player has as many connections as it may");

        // Both are read before presence changes below, and decide what the newcomer is sent. A
        // second connection of a player who is present is neither.
        const bool coming = stream.presence != Presence::kPresent;  // joining, or back after a drop
        const bool back = stream.presence == Presence::kDropped;
        seat.taken = true;
        seat.secret = h.secret;
        attach(s, c, p);
        if (coming) {
            stream.presence = Presence::kPresent;
            // A program that starts again has none of the other player's keys.
            seat.ackOfPeer = 0;
            tell(s, p, nowMs);
        }
        // The order matters to a program starting again: first the session's start, then its own
        // keys, then the other player's.
        sendTo(c, frameBytes(welcomeFor(s, h.role, p, p == kPlayerTwo || coming)));
        if (back) sendHistory(s, c, p);
        relayTo(s, p, nowMs);
        (void)back;
    }

    void makeSession(ConnectionId c, const Hello& h, uint64_t nowMs) {
        if (!h.start) return refuse(c, ErrorKind::kBadFrame, "a host making a session brings its start");
        // The header is decoded here although the relay does not use it, so that a session whose
        // start could not begin a recording is refused before it exists.
        const recording::Decoded header = recording::decode(h.start->header);
        if (!header.recording || !header.recording->events.empty() || header.recording->program != recording::Program::kZarb)
            return refuse(c, ErrorKind::kBadFrame, "the session's start is no header of a recording of zarb");
        if (sessions.size() >= limits.mostSessions)
            return refuse(c, ErrorKind::kServerFull, "the server has as many sessions as it takes");
        auto s = std::make_unique<Session>();
        // Draws again until the code is free: emplace would not replace a session already under
        // that code, and the new one would be lost.
        for (;;) {
            std::array<uint8_t, 8> random{};
            randomBytes(random.data(), random.size());
            s->code = codeFromRandom(random);
            if (!sessions.count(s->code)) break;
        }
        s->start = *h.start;
        s->seats[kPlayerOne].taken = true;
        s->seats[kPlayerOne].secret = h.secret;
        s->streams[kPlayerOne].presence = Presence::kPresent;
        s->serial = ++lastSerial;
        // The session itself stays where it is on the heap when the unique_ptr moves into the map,
        // so this reference and the pointer in `bySerial` remain good.
        Session& session = *s;
        bySerial.emplace(session.serial, &session);
        sessions.emplace(s->code, std::move(s));
        attach(session, c, kPlayerOne);
        sendTo(c, frameBytes(welcomeFor(session, Role::kHost, kPlayerOne, false)));
        (void)nowMs;
    }

    // Checks the order, ownership and reach of the frame before taking anything from it, then
    // stores what is new, notes the acknowledgement, compares, and passes the keys on.
    void onKeys(ConnectionId c, Connection& conn, const ClientKeys& k, uint64_t nowMs) {
        Session& s = *conn.session;
        if (conn.seat == kSpectator) return refuse(c, ErrorKind::kNotYours, "a spectator sends no keys");
        const uint8_t p = conn.seat;
        PlayerStream& stream = s.streams[p];
        PlayerStream& other = s.streams[p ^ 1];
        Seat& seat = s.seats[p];
        // Overlap is welcome, since clients may send again what was not acknowledged; a gap is
        // not. With keys through 40, a run from 41 or earlier is taken and one from 42 refused.
        if (k.keys.from > stream.through + 1)
            return refuse(c, ErrorKind::kOutOfOrder,
                          "keys from tick " + std::to_string(k.keys.from) + " where the server has them through " +
                              std::to_string(stream.through));
        Checks& checks = s.checks[p];
        if (k.checks.from > checks.through + 1)
            return refuse(c, ErrorKind::kOutOfOrder,
                          "check values from tick " + std::to_string(k.checks.from) + " where the server has them through " +
                              std::to_string(checks.through));
        if (p == kPlayerTwo)
            for (const TickKey& key : k.keys.keys)
                if (!playerTwoKey(key.key))
                    return refuse(c, ErrorKind::kNotYours, "player two's keys are w, a, s and d");
        // Keeps one player from filling the stream far beyond the other. If 100 were the most and
        // the other stood at 40, keys through 140 would pass. With nobody to wait for, the last
        // tick is the bound.
        const uint32_t ahead = ended(other) ? kLastTick : other.through + limits.mostTicksAhead;
        if (k.keys.through > ahead)
            return refuse(c, ErrorKind::kTooFarAhead, "keys too far ahead of the other player's");
        const uint32_t checksAhead = std::max(s.checks[p ^ 1].through, s.compared) + limits.mostTicksAhead;
        // The last value's tick is from + size - 1, hence the + 1 on the other side, in 64 bits so
        // that it cannot wrap. Five values from 11 reach 15 and pass when 15 is allowed.
        if (k.checks.from + k.checks.hashes.size() > uint64_t{checksAhead} + 1 && !ended(other))
            return refuse(c, ErrorKind::kTooFarAhead, "check values too far ahead of the other player's");

        bool freshKeys = false;
        // Once the stream's end is fixed, late keys are ignored. `through` moves on even when the
        // run holds no keys, because it says that those ticks had none.
        if (!stream.endsAt && k.keys.through > stream.through) {
            for (const TickKey& key : k.keys.keys)
                if (key.tick > stream.through) stream.keys.push_back(key);
            stream.through = k.keys.through;
            freshKeys = true;
            if (stream.keys.size() > limits.mostKeysPerPlayer) {
                schedule(s);  // the other player is still sent what it has
                return refuse(c, ErrorKind::kSessionOver, "the session is longer than the server keeps");
            }
        }
        bool freshChecks = false;
        for (std::size_t i = 0; i < k.checks.hashes.size() && !stream.endsAt; ++i) {
            // Takes just the value for the next tick. With values through 20, a frame of four from
            // 19 has its first two skipped and 21 and 22 taken.
            if (k.checks.from + i != checks.through + 1) continue;
            checks.pending.push_back(k.checks.hashes[i]);
            ++checks.through;
            freshChecks = true;
        }
        // An older frame cannot take the acknowledgement back, and none can reach past the keys
        // the server has: at 30 with the other through 40, a 25 leaves 30 and a 55 gives 40.
        seat.ackOfPeer = std::max(seat.ackOfPeer, std::min(k.ackPeer, other.through));

        if (freshChecks && compare(s, nowMs)) return;
        if (freshKeys) {
            if (s.seats[p ^ 1].taken && !ended(other)) relayTo(s, p ^ 1, nowMs);
            for (ConnectionId spectator : s.spectators) relayToSpectator(s, spectator);
        }
        // The acknowledgement waits a little so that it can travel with the other player's next
        // keys, as relayTo sends both. Frames that come meanwhile do not put it off further.
        if ((freshKeys || freshChecks) && !seat.ackDue) {
            seat.ackDue = true;
            seat.ackDueMs = nowMs + limits.ackDelayMs;
        }
        schedule(s);
    }

    // Compares the check values both players have sent; true when they differ (the session is
    // then over).
    bool compare(Session& s, uint64_t nowMs) {
        std::array<Checks, 2>& c = s.checks;
        while (!c[0].pending.empty() && !c[1].pending.empty()) {
            const uint32_t a = c[0].pending.front();
            const uint32_t b = c[1].pending.front();
            c[0].pending.pop_front();
            c[1].pending.pop_front();
            // After this, `compared` is the very tick the two values belong to, and that is the
            // tick a Desync names.
            ++s.compared;
            if (a != b) {
                Desync d{s.compared, {a, b}};
                // Stored before finish, which sends an End only when there is no desync.
                s.desync = d;
                sendToAll(s, frameBytes(d));
                finish(s, nowMs);
                return true;
            }
        }
        // With one player's stream ended there is nothing to compare with any more.
        for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
            if (!s.streams[p ^ 1].endsAt || !c[p ^ 1].pending.empty()) continue;
            // Counts the unmatched values as dealt with, so `through` still equals `compared` plus
            // what is pending. With 45 compared and values through 50, five are dropped and
            // `compared` becomes 50.
            s.compared = std::max(s.compared, c[p].through);
            c[p].pending.clear();
        }
        return false;
    }

    void onBye(Connection& conn, const Bye& b, uint64_t nowMs) {
        if (conn.seat == kSpectator) return;
        Session& s = *conn.session;
        PlayerStream& stream = s.streams[conn.seat];
        if (stream.endsAt) return;
        // Its keys count through the last tick it committed: the other machine may have used them.
        stream.endsAt = stream.through;
        stream.exitCode = b.exitCode;
        stream.presence = Presence::kLeft;
        tell(s, conn.seat, nowMs);
        // One player leaving does not end the session while the other plays on or may come back.
        // If the second seat was never taken, the host's Bye ends it.
        if (ended(s.streams[conn.seat ^ 1])) finish(s, nowMs);
    }

    void onPing(ConnectionId c, Connection& conn, const Ping& ping) {
        Pong pong{ping.seq, 0};
        if (conn.seat != kSpectator) {
            Session& s = *conn.session;
            s.seats[conn.seat].rttMs = ping.rttMs;
            // Stays 0 for a spectator, and until the other player has sent a Ping.
            pong.peerRttMs = s.seats[conn.seat ^ 1].rttMs;
        }
        sendTo(c, frameBytes(pong));
    }

    // The session is over: spectators are told, the stream is handed on, the connections close.
    void finish(Session& s, uint64_t nowMs) {
        // Marks and queues, and leaves the session in place because the callers still hold
        // references to it. The check keeps a code from being queued twice.
        if (s.over) return;
        s.over = true;
        (void)nowMs;
        // The session lasts as long as the longer of the two streams.
        uint32_t last = 0;
        for (const PlayerStream& p : s.streams) last = std::max(last, p.through);
        if (!s.desync) {
            const Bytes end = frameBytes(End{last, s.streams[kPlayerOne].exitCode});
            sendToAll(s, end);
        }
        finished.push_back(s.code);
    }

    void removeFinished() {
        for (const std::string& code : finished) {
            auto it = sessions.find(code);
            if (it == sessions.end()) continue;
            Session& s = *it->second;
            std::vector<ConnectionId> all = s.spectators;
            for (const Seat& seat : s.seats) all.insert(all.end(), seat.connections.begin(), seat.connections.end());
            for (ConnectionId c : all) {
                // With the pointer cleared, forget removes the connection without touching the
                // lists of a session that is about to go.
                if (auto conn = connections.find(c); conn != connections.end()) conn->second.session = nullptr;
                forget(c);
                out.close(c);
            }
            if (owner->onFinished) {
                FinishedSession f;
                f.code = s.code;
                f.start = std::move(s.start);
                // The streams can be moved rather than copied, as the session is erased right
                // below.
                for (uint8_t p : {kPlayerOne, kPlayerTwo}) f.players[p] = std::move(s.streams[p]);
                f.desync = s.desync;
                owner->onFinished(std::move(f));
            }
            // Must come before the erase from `sessions`, which destroys `s`.
            bySerial.erase(s.serial);
            sessions.erase(it);
        }
        finished.clear();
    }

    void sweep(uint64_t nowMs) {
        // Collected first and refused afterwards, because forget reorders `watched` and would
        // upset the walk.
        std::vector<ConnectionId> silent, late;
        for (const Watch& w : watched) {
            if (!w.hello && nowMs - w.openedMs > limits.helloWithinMs) late.push_back(w.id);
            else if (w.hello && nowMs - w.heardMs > limits.silentMs) silent.push_back(w.id);
        }
        for (ConnectionId c : late) refuse(c, ErrorKind::kSilent, "no Hello came");
        for (ConnectionId c : silent)
            refuse(c, ErrorKind::kSilent, "nothing came for " + std::to_string(limits.silentMs) + " ms");
        for (auto at = dropping.begin(); at != dropping.end();) {
            auto found = bySerial.find(*at);
            Session* s = found == bySerial.end() ? nullptr : found->second;
            // A session leaves the set when it is over or no seat is dropped any more, be it that
            // the player came back or that its time ran out in an earlier sweep.
            if (!s || s->over ||
                (s->streams[kPlayerOne].presence != Presence::kDropped && s->streams[kPlayerTwo].presence != Presence::kDropped)) {
                at = dropping.erase(at);
                continue;
            }
            ++at;
            for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
                PlayerStream& stream = s->streams[p];
                if (stream.presence != Presence::kDropped || nowMs - s->seats[p].droppedMs < limits.seatKeptMs) continue;
                // From here the seat cannot be taken again. The fixed end lets the other player
                // run ahead freely, and ends the session if that one has ended too.
                stream.presence = Presence::kGone;
                stream.endsAt = stream.through;
                tell(*s, p, nowMs);
                if (ended(s->streams[p ^ 1])) finish(*s, nowMs);
            }
        }
        if (nowMs - lastAddressSweepMs < kAddressSweepMs) return;
        lastAddressSweepMs = nowMs;
        for (auto it = addresses.begin(); it != addresses.end();) {
            if (it->second.connections == 0 && nowMs - it->second.joins.atMs > 60'000)
                it = addresses.erase(it);
            else
                ++it;
        }
    }

    Relay* owner = nullptr;
    RelayLimits limits;
    RelayOutput& out;
    std::function<void(uint8_t*, std::size_t)> randomBytes;
    std::unordered_map<ConnectionId, Connection> connections;
    std::unordered_map<std::string, std::unique_ptr<Session>> sessions;
    std::unordered_map<std::string, Address> addresses;
    std::vector<std::string> finished;
    std::unordered_map<uint64_t, Session*> bySerial;
    // Ordered by time, so runDue looks at the front and stops at the first entry still to come.
    std::map<uint64_t, std::vector<std::pair<uint64_t, uint8_t>>> due;  // by the time they are due
    uint64_t lastSerial = 0;
    std::vector<Watch> watched;
    std::unordered_set<uint64_t> dropping;  // sessions with a seat kept for a dropped player
    uint64_t lastAddressSweepMs = 0;
    // Set on every entry from outside, for forget, which is reached from places that have no time
    // to pass and must note when a seat was dropped.
    uint64_t lastNowMs = 0;
    uint64_t lastSweepMs = 0;
};

Relay::Relay(RelayLimits limits, RelayOutput& output, std::function<void(uint8_t*, std::size_t)> randomBytes)
    : state_(std::make_unique<State>(limits, output, std::move(randomBytes))) {
    // Lets removeFinished read onFinished at the moment a session ends, so it may be set after
    // construction.
    state_->owner = this;
}

// Defined here because unique_ptr needs the whole of State to destroy it, and State is complete
// only in this file.
Relay::~Relay() = default;

bool Relay::opened(ConnectionId c, const std::string& address, uint64_t nowMs) {
    State& s = *state_;
    s.lastNowMs = nowMs;
    State::Connection conn;
    conn.address = address;
    conn.slot = s.watched.size();
    // The connection is entered everywhere before the limits are checked, since refuse takes it
    // out through forget, which expects the watch entry and the address count to be there.
    s.watched.push_back({c, nowMs, nowMs, false});
    conn.frames = {static_cast<double>(s.limits.frameBurst), nowMs};
    auto [at, fresh] = s.addresses.try_emplace(address);
    // Only a new address starts with a full bucket; a known one keeps what its earlier joins left.
    if (fresh) at->second.joins = {static_cast<double>(s.limits.joinBurstPerAddress), nowMs};
    ++at->second.connections;
    s.connections.emplace(c, std::move(conn));
    if (s.connections.size() > s.limits.mostConnections) {
        s.refuse(c, net::ErrorKind::kServerFull, "the server has as many connections as it takes");
        return false;
    }
    // The count includes this connection, hence the greater-than. One refused for the count takes
    // no join token.
    if (at->second.connections > s.limits.mostConnectionsPerAddress ||
        !at->second.joins.take(s.limits.joinsPerSecondPerAddress, s.limits.joinBurstPerAddress, nowMs)) {
        s.refuse(c, net::ErrorKind::kTooManyJoins, "too many connections from " + address);
        return false;
    }
    return true;
}

void Relay::received(ConnectionId c, const uint8_t* data, std::size_t size, uint64_t nowMs) {
    State& s = *state_;
    s.lastNowMs = nowMs;
    auto it = s.connections.find(c);
    // Frames may still arrive from a connection already refused; they are dropped here.
    if (it == s.connections.end()) return;
    State::Connection& conn = it->second;
    s.watched[conn.slot].heardMs = nowMs;
    // Counted before decoding, so frames beyond the rate cost no decoding.
    if (!conn.frames.take(s.limits.framesPerSecond, s.limits.frameBurst, nowMs))
        return s.refuse(c, ErrorKind::kFlood, "too many frames");
    const Decoded decoded = decode(data, size);
    if (!decoded.frame) return s.refuse(c, ErrorKind::kBadFrame, decoded.error);
    const Frame& frame = *decoded.frame;
    if (const Hello* hello = std::get_if<Hello>(&frame)) {
        if (conn.hello) return s.refuse(c, ErrorKind::kOutOfOrder, "a second Hello on one connection");
        s.onHello(c, *hello, nowMs);
    } else if (!conn.hello) {
        s.refuse(c, ErrorKind::kOutOfOrder, std::string("a ") + kindName(kindOf(frame)) + " before the Hello");
    } else if (!conn.session || conn.session->over) {
        s.refuse(c, ErrorKind::kSessionOver, "the session is over");
    } else if (const ClientKeys* keys = std::get_if<ClientKeys>(&frame)) {
        s.onKeys(c, conn, *keys, nowMs);
    } else if (const Bye* bye = std::get_if<Bye>(&frame)) {
        s.onBye(conn, *bye, nowMs);
    } else if (const Ping* ping = std::get_if<Ping>(&frame)) {
        s.onPing(c, conn, *ping);
    } else if (std::holds_alternative<Pong>(frame)) {
        // The server asks nothing; an answer changes nothing.
    } else {
        s.refuse(c, ErrorKind::kBadFrame, std::string("a ") + kindName(kindOf(frame)) + " is sent only by the server");
    }
    // Done last, when no handler holds a reference to a session any more.
    s.removeFinished();
}

void Relay::closed(ConnectionId c, uint64_t nowMs) {
    state_->lastNowMs = nowMs;
    state_->forget(c);
    state_->removeFinished();
}

// Acknowledgements and resends go out no more finely than this is called, while the sweep keeps
// its own slower pace.
void Relay::tick(uint64_t nowMs) {
    State& s = *state_;
    s.lastNowMs = nowMs;
    s.runDue(nowMs);
    if (nowMs - s.lastSweepMs >= kSweepMs) {
        s.lastSweepMs = nowMs;
        s.sweep(nowMs);
    }
    s.removeFinished();
}

std::size_t Relay::sessions() const { return state_->sessions.size(); }
std::size_t Relay::connections() const { return state_->connections.size(); }

// Gives null for an unknown code. The pointer lasts until the session is removed, so it should not
// be kept across other calls; the mask keeps the index within the two streams.
const PlayerStream* Relay::stream(const std::string& code, uint8_t player) const {
    auto it = state_->sessions.find(code);
    if (it == state_->sessions.end()) return nullptr;
    return &it->second->streams[player & 1];
}

}  // namespace zarb::server
