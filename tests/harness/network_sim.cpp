/*
 * Plays a whole session as a discrete-event simulation: every delayed effect is a closure in a
 * queue ordered by simulated time, and run() pops the earliest, moves the clock to it and calls
 * it. The client side's wishes come out of ClientConnections as actions, which act() turns into
 * queued openings, packets and closings for the relay; the relay's answers come back through
 * send() and close(). After each arrival, timer or periodic tick, advance() resumes a machine's
 * program where it last had to wait. The host starts alone, and its welcome yields the code with
 * which the other machines are started. One seeded generator feeds both the wire and the relay, so
 * an extra draw anywhere shifts all that follow.
 */
#include "tests/harness/network_sim.h"

#include <algorithm>

#include "session/recording.h"

namespace zarb::sim {

using namespace zarb::net;

namespace {

constexpr uint64_t kTickEveryMs = 5;
// While a round trip is unknown it is taken to be this (as the device layer does).
constexpr uint32_t kAssumedRttMs = 100;

// Folds the four bytes of v into h, lowest first. The order of calls matters, so two machines
// reach the same value by giving the same answers in the same order.
uint32_t fnv(uint32_t h, uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
    return h;
}

// Built from constants alone, because the host's start asks for it twice, once for the hello and
// once for its own lockstep, and the two must agree.
SessionStart simStart() {
    recording::Recording header;
    header.gameVersion = "sim";
    header.pace = 10;
    return {42, recording::encode(header)};
}

}  // namespace

std::vector<Op> menuAndMatch(int menuKeys, int steps, uint32_t stepMs) {
    std::vector<Op> ops;
    // With 2 menu keys and 3 steps the program has 8 operations: take, pause, take, pause, three
    // steps, take. A take blocks until a key comes, so the presses must cover the menu, the last
    // take and whatever keys the steps consume on the way.
    for (int i = 0; i < menuKeys; ++i) {
        ops.push_back({Op::Kind::kTake});
        ops.push_back({Op::Kind::kPause, 30});
    }
    for (int i = 0; i < steps; ++i) ops.push_back({Op::Kind::kStep, stepMs});
    ops.push_back({Op::Kind::kTake});
    return ops;
}

uint32_t percentile(std::vector<uint32_t> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is rounded down and held inside the list: of 10 values, a share of 0.5 gives index
    // 5, 0.95 gives index 9, and 1.0 would give 10 but is held at 9.
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

// One simulated TCP connection. Its two ends go away at different times, so events look it up by
// id and test the end they concern instead of keeping a pointer to it.
struct NetworkSim::Connection {
    Machine* machine = nullptr;
    int slot = 0;
    bool atServer = false;   // the server has it
    bool atClient = true;    // the client still has it
    uint64_t upLast = 0;     // when the last packet each way arrives
    uint64_t downLast = 0;
};

// One player's or spectator's program and its network side. advance() returns whenever it must
// wait, so all it needs to resume is kept here and not in local variables.
struct NetworkSim::Machine {
    Role role;
    Wire wire;
    std::string address;
    Secret secret{};
    std::unique_ptr<Lockstep> core;
    std::unique_ptr<ClientConnections> conns;
    // The connection each slot now uses, 0 for none; ids are given out from 1. An event for an
    // older connection sees that the slot no longer holds its id and does nothing.
    std::vector<server::ConnectionId> slotConnection;
    std::vector<Press> presses;
    std::size_t nextPress = 0;
    uint64_t startedMs = 0;
    bool alive = true;
    bool started = false;  // its program
    bool done = false;
    bool byeSent = false;

    // Index into the shared program. It moves on only when an operation is complete, so an
    // interrupted one is entered again and the flags below tell how far it got.
    std::size_t pc = 0;
    bool pausing = false;
    uint64_t pauseUntil = 0;
    bool stepChecking = false;  // a kStep past its pause
    bool idling = false;
    uint64_t idleUntil = 0;
    bool inTick = false;
    bool tickIsCheck = false;
    uint64_t tickEnteredMs = 0;
    // Pauses run since the last tick was entered; the next tick takes the sum as its length and
    // sets this back to 0.
    uint32_t pausedMs = 0;
    uint32_t check = 2166136261u;
    // The last tick of the other player's keys that arrivalLog() has dealt with.
    uint32_t seenThrough = 0;

    MachineResult result;
};

NetworkSim::NetworkSim(Options options, Wire host, Wire guest) : options_(std::move(options)), random_(options_.seed) {
    relay_ = std::make_unique<server::Relay>(options_.limits, *this, [this](uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(random_());
    });
    relay_->onFinished = [this](server::FinishedSession f) { finished.push_back(std::move(f)); };
    // The order is relied on elsewhere: index 0 is the host, 1 the guest, 2 the spectator if there
    // is one. The spectator shares the guest's wire figures, but not its cut, which goes by role.
    for (Role role : {Role::kHost, Role::kGuest, Role::kSpectator}) {
        if (role == Role::kSpectator && !options_.spectator) break;
        auto m = std::make_unique<Machine>();
        m->role = role;
        m->wire = role == Role::kHost ? host : guest;
        m->address = role == Role::kHost ? "10.0.0.1" : role == Role::kGuest ? "10.0.0.2" : "10.0.0.3";
        m->secret[0] = static_cast<uint8_t>(role);
        machines_.push_back(std::move(m));
    }
    startMachine(*machines_[0]);
    at(0, [this] { tickEverything(); });
}

NetworkSim::~NetworkSim() = default;

const MachineResult& NetworkSim::host() const { return machines_[0]->result; }
// The reference is into the guest's present Machine. One obtained before a restart goes on showing
// the retired machine's result, so ask again afterwards.
const MachineResult& NetworkSim::guest() const { return machines_[1]->result; }
// Throws std::out_of_range when the options ask for no spectator.
const MachineResult& NetworkSim::spectator() const { return machines_.at(2)->result; }

std::string NetworkSim::describe() const {
    std::string s;
    for (const auto& m : machines_) {
        s += "\n  " + std::string(m->role == Role::kHost ? "host" : m->role == Role::kGuest ? "guest" : "spectator") + ": ";
        if (!m->core) continue;
        s += m->core->describe() + "; pc " + std::to_string(m->pc) + (m->inTick ? " in a tick" : "") +
             (m->conns->state(now_).connected ? " connected" : " not connected") + " rtt " + std::to_string(m->conns->rttMs());
    }
    return s;
}

// Any role but the host's lands on the guest. Presses are handed over by index, so add them before
// their time comes: one sorted in ahead of those already handed over would shift the list under
// nextPress. Equal times have no promised order.
void NetworkSim::press(Role role, Press p) {
    Machine& m = *machines_[role == Role::kHost ? 0 : 1];
    m.presses.push_back(p);
    std::sort(m.presses.begin(), m.presses.end(), [](const Press& a, const Press& b) { return a.atMs < b.atMs; });
}

// The cut covers fromMs up to but not including fromMs + forMs. There is a single window, so a
// second call replaces the first.
void NetworkSim::cutGuest(uint64_t fromMs, uint32_t forMs) {
    cutFrom_ = fromMs;
    cutTo_ = fromMs + forMs;
}

// againMs must not be before atMs, or the fresh machine would be the one stopped. The new machine
// begins the program at its first operation but carries on in the list of presses, so keys already
// pressed are not pressed again.
void NetworkSim::restartGuest(uint64_t atMs, uint64_t againMs) {
    at(atMs, [this] {
        Machine& m = *machines_[1];
        m.alive = false;
        // Its connections vanish without a word: the server notices the silence.
        for (server::ConnectionId id : m.slotConnection)
            if (auto it = connections_.find(id); it != connections_.end()) it->second->atClient = false;
    });
    at(againMs, [this] {
        auto fresh = std::make_unique<Machine>();
        Machine& old = *machines_[1];
        fresh->role = old.role;
        fresh->wire = old.wire;
        fresh->address = old.address;
        fresh->secret = old.secret;
        fresh->secret[1] = 0xAB;  // a program started again has a secret of its own
        fresh->presses = old.presses;
        fresh->nextPress = old.nextPress;
        retired_.push_back(std::move(machines_[1]));
        machines_[1] = std::move(fresh);
        startMachine(*machines_[1]);
    });
}

// A time already past becomes now. Events with equal times run in the order they were queued,
// which the multimap guarantees and the delivery order of packets depends on.
void NetworkSim::at(uint64_t t, std::function<void()> f) { events_.emplace(std::max(t, now_), std::move(f)); }

// Runs once for each Machine. For the guest and the spectator it must come after code_ is known,
// since the hello carries it.
void NetworkSim::startMachine(Machine& m) {
    LockstepOptions o;
    o.role = m.role;
    o.fixedDelay = options_.fixedDelay;
    m.core = std::make_unique<Lockstep>(o);
    Hello hello{kProtocolVersion, m.role, m.role == Role::kHost ? "" : code_, m.secret, std::nullopt};
    if (m.role == Role::kHost) {
        hello.start = simStart();
        m.core->setStart(simStart());
    }
    ConnectionsOptions co = options_.connectionOptions;
    // A spectator has exactly one connection whatever the options say; for players a count above 0
    // fixes both bounds, and 0 leaves the range in connectionOptions.
    if (m.role == Role::kSpectator) {
        co.fewest = co.most = 1;
    } else if (options_.connections > 0) {
        co.fewest = co.most = options_.connections;
    }
    m.conns = std::make_unique<ClientConnections>(hello, co, now_);
    m.slotConnection.assign(static_cast<std::size_t>(m.conns->slots()), 0);
    m.startedMs = now_;
    act(m);
}

// Gives the arrival time of a packet and remembers it for that direction. With 50 ms one way and
// no jitter the first resend costs 300 ms and the next 600, so one loss means 350 ms and two mean
// 950. After six losses the packet gets through regardless.
uint64_t NetworkSim::travel(Connection& c, bool up, uint64_t sentMs) {
    const Wire& w = c.machine->wire;
    uint64_t& last = up ? c.upLast : c.downLast;
    uint64_t arrive;
    if (c.machine->role == Role::kGuest && sentMs >= cutFrom_ && sentMs < cutTo_) {
        // Sent into the cut: the retransmission after it gets through, if anybody still listens.
        arrive = cutTo_ + 2 * w.oneWayMs + 200;
    } else {
        uint64_t d = w.oneWayMs + (w.jitterMs ? random_() % (w.jitterMs + 1) : 0);
        uint64_t rto = 2 * w.oneWayMs + w.jitterMs + 200;
        for (int tries = 0; tries < 6 && std::uniform_real_distribution<double>(0, 1)(random_) < w.loss; ++tries) {
            d += rto;
            rto *= 2;
        }
        arrive = sentMs + d;
    }
    // Keeps the stream in order: if a packet sent at 1000 is delayed to 1350, one sent at 1010
    // that would arrive at 1060 also waits until 1350, and is delivered second because it was
    // queued second.
    arrive = std::max(arrive, last);
    last = arrive;
    return arrive;
}

// Carries out what the connections have asked for since the last call. It must follow whatever
// drives m.conns, or the actions lie until the next tick. It only queues events and never erases a
// connection, so callers' iterators stay valid.
void NetworkSim::act(Machine& m) {
    for (const ClientConnections::Action& a : m.conns->takeActions()) {
        const int slot = a.slot;
        Machine* mp = &m;
        switch (a.kind) {
            case ClientConnections::Action::Kind::kOpen: {
                const server::ConnectionId id = nextConnection_++;
                auto c = std::make_unique<Connection>();
                c->machine = mp;
                c->slot = slot;
                m.slotConnection[slot] = id;
                // The connection is made by the first handshake packet outside the cut.
                uint64_t syn = now_;
                // With a cut from 500 to 5000 and an opening at 600, the tries at 1600 and 3600
                // still fall inside and 7600 is taken; later retries are then skipped. If even the
                // last falls inside, it is used all the same.
                for (uint64_t retry : {1000, 3000, 7000, 15000})
                    if (m.role == Role::kGuest && syn >= cutFrom_ && syn < cutTo_) syn = now_ + retry;
                const uint64_t atServer = syn + m.wire.oneWayMs;
                // Starting both directions at the handshake's own times keeps data from overtaking
                // the opening at either end.
                c->upLast = atServer;
                c->downLast = atServer + m.wire.oneWayMs;
                connections_[id] = std::move(c);
                at(atServer, [this, id, mp] {
                    auto it = connections_.find(id);
                    if (it == connections_.end() || !it->second->atClient) return;
                    it->second->atServer = true;
                    relay_->opened(id, mp->address, now_);
                });
                at(atServer + m.wire.oneWayMs, [this, id, mp, slot] {
                    auto it = connections_.find(id);
                    if (it == connections_.end() || !it->second->atServer || !it->second->atClient) return;
                    // In the meantime the machine may have stopped, or the slot may have been
                    // given another connection.
                    if (!mp->alive || mp->slotConnection[slot] != id) return;
                    mp->conns->opened(slot, now_);
                    act(*mp);
                });
                break;
            }
            case ClientConnections::Action::Kind::kSend: {
                const server::ConnectionId id = m.slotConnection[slot];
                auto it = connections_.find(id);
                if (it == connections_.end()) break;
                const uint64_t arrive = travel(*it->second, true, now_);
                server::Bytes bytes = a.bytes;
                // Only the server's end is tested, so frames sent just before the client closed
                // are still delivered.
                at(arrive, [this, id, bytes] {
                    auto c = connections_.find(id);
                    if (c == connections_.end() || !c->second->atServer) return;
                    relay_->received(id, bytes->data(), bytes->size(), now_);
                });
                break;
            }
            case ClientConnections::Action::Kind::kClose: {
                const server::ConnectionId id = m.slotConnection[slot];
                auto it = connections_.find(id);
                if (it == connections_.end()) break;
                it->second->atClient = false;
                m.slotConnection[slot] = 0;
                // The closing travels behind the last packet sent, so the relay receives
                // everything before it hears of the close.
                const uint64_t arrive = std::max(now_ + m.wire.oneWayMs, it->second->upLast);
                at(arrive, [this, id] {
                    auto c = connections_.find(id);
                    if (c == connections_.end()) return;
                    // If the relay closed first it is not told again; the entry is removed either
                    // way.
                    if (c->second->atServer) relay_->closed(id, now_);
                    connections_.erase(c);
                });
                break;
            }
        }
    }
}

// Called by the relay from inside its own received() or tick(). Delivery is always a queued event,
// so a machine's reply never re-enters the relay during that call.
void NetworkSim::send(server::ConnectionId id, const server::Bytes& frame) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->atServer) return;
    Connection& c = *it->second;
    const uint64_t arrive = travel(c, false, now_);
    at(arrive, [this, id, frame] {
        auto it = connections_.find(id);
        if (it == connections_.end() || !it->second->atClient) return;
        Machine& m = *it->second->machine;
        if (!m.alive || m.slotConnection[it->second->slot] != id) return;
        m.conns->received(it->second->slot, frame->data(), frame->size(), now_);
        act(m);
        advance(m);
    });
}

void NetworkSim::close(server::ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->atServer) return;
    // Takes effect at the relay's end at once: packets still on their way up are dropped on
    // arrival, while the client learns of it only behind the last frame sent down.
    it->second->atServer = false;
    const uint64_t arrive = std::max(now_ + it->second->machine->wire.oneWayMs, it->second->downLast);
    at(arrive, [this, id] {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        Machine& m = *it->second->machine;
        const int slot = it->second->slot;
        if (it->second->atClient && m.alive && m.slotConnection[slot] == id) {
            m.conns->failed(slot, now_, "closed by the server");
            act(m);
        }
        // The client's end may have been closed just now by act() or earlier. If it is still held,
        // the entry stays until the client's own close arrives.
        if (!it->second->atClient) connections_.erase(it);
    });
}

void NetworkSim::tickEverything() {
    relay_->tick(now_);
    for (auto& m : machines_) {
        if (!m->alive || !m->conns) continue;
        m->conns->tick(now_);
        act(*m);
        advance(*m);
    }
    // Queues itself again each time, so the event queue does not run dry and run() ends by time.
    at(now_ + kTickEveryMs, [this] { tickEverything(); });
}

void NetworkSim::arrivalLog(Machine& m) {
    if (m.core->player() == kNoPlayer) return;
    const uint8_t other = m.core->player() ^ 1;
    const uint32_t through = m.core->keysThrough(other);
    // If the log stood at 4 and keys are now there through 7, ticks 5, 6 and 7 are each logged;
    // one committed at 100 and seen at 160 adds 60.
    for (uint32_t t = m.seenThrough + 1; t <= through; ++t) {
        // Only the keys committed while this machine was there to wait for them.
        auto it = committed_[other].find(t);
        if (it != committed_[other].end() && it->second >= m.startedMs) m.result.arrivalsMs.push_back(static_cast<uint32_t>(now_ - it->second));
    }
    m.seenThrough = std::max(m.seenThrough, through);
}

// May be called at any time and as often as one likes: a call with nothing new to act on returns
// at the same waiting point. Received frames go in first, so that a stop, a welcome or the awaited
// keys are seen in the same call.
void NetworkSim::advance(Machine& m) {
    if (!m.alive || m.done || m.result.stop || !m.core) return;
    while (std::optional<Frame> f = m.conns->receive()) m.core->receive(*f);
    // The empty code makes this happen once. The others are started by events rather than
    // directly, so no machine is started from within another's advance().
    if (m.role == Role::kHost && code_.empty() && m.core->welcomed()) {
        code_ = m.core->welcome()->code;
        at(now_, [this] { startMachine(*machines_[1]); });
        if (options_.spectator) at(options_.spectatorFromMs, [this] { startMachine(*machines_[2]); });
    }
    arrivalLog(m);
    if (m.core->stop()) {
        m.result.stop = *m.core->stop();
        return;
    }
    if (!m.started) {
        if (!m.core->welcomed()) return;
        // The host's program holds back until the guest is there, so the waits measured do not
        // include the time before it joined.
        if (m.role == Role::kHost && m.core->presence(kPlayerTwo) == Presence::kAbsent) return;
        m.started = true;
    }
    // Reached only once the program has started, so presses due earlier are all handed over
    // together at that point.
    while (m.nextPress < m.presses.size() && m.presses[m.nextPress].atMs <= now_)
        m.core->press(m.presses[m.nextPress++].key);
    // Acknowledgements, and what the server has not acknowledged, go out while the program waits.
    if (m.inTick) {
        const uint32_t r = m.conns->rttMs() > 0 ? m.conns->rttMs() : kAssumedRttMs;
        if (std::optional<ClientKeys> frame = m.core->outgoing(now_, resendAfterMs(r))) m.conns->send(*frame, now_);
        act(m);
    }

    const uint32_t rtt = m.conns->rttMs() > 0 ? m.conns->rttMs() : kAssumedRttMs;
    const auto flush = [&] {
        if (std::optional<ClientKeys> frame = m.core->outgoing(now_, resendAfterMs(rtt))) m.conns->send(*frame, now_);
        act(m);
    };
    const auto record = [&](uint32_t answer) {
        m.result.answers.push_back(answer);
        // The running value goes into answer() with each tick, before that tick's own result is
        // recorded, so it stands for all answers up to then.
        m.check = fnv(m.check, answer);
    };
    // One tick: true once answered.
    const auto tick = [&](bool isCheck) {
        if (!m.inTick) {
            // A take that finds a key ready enters no tick, so pauses can add up: a 30 ms pause,
            // such a take and a 20 ms step give one tick of 50 ms. Without a pause the idle length
            // is used.
            const uint32_t tickMs = m.pausedMs > 0 ? m.pausedMs : options_.idleTickMs;
            m.pausedMs = 0;
            const uint32_t peer = m.conns->peerRttMs() > 0 ? m.conns->peerRttMs() : kAssumedRttMs;
            const uint32_t before = m.core->keysThrough(m.core->player() == kNoPlayer ? 0 : m.core->player());
            // Half of each side's round trip estimates the way from this machine through the relay
            // to the other: 80 and 120 ms give 100.
            m.core->enterTick(tickMs, (rtt + peer) / 2);
            if (m.core->player() != kNoPlayer)
                for (uint32_t t = before + 1; t <= m.core->keysThrough(m.core->player()); ++t)
                    committed_[m.core->player()].emplace(t, now_);
            flush();
            m.inTick = true;
            m.tickIsCheck = isCheck;
            m.tickEnteredMs = now_;
        }
        // inTick stays set, so the next call comes straight back here without entering the tick
        // again.
        if (!m.core->canAnswer()) return false;
        const uint64_t waited = now_ - m.tickEnteredMs;
        // Checks answered while catching up are left out of the figures, as they replay the past
        // and say nothing about waiting for the wire.
        if (m.tickIsCheck && !m.core->catchingUp()) {
            ++m.result.checks;
            if (waited > 0) {
                ++m.result.waitedChecks;
                m.result.waitsMs.push_back(static_cast<uint32_t>(waited));
            }
        }
        m.core->answer(m.check);
        m.inTick = false;
        return true;
    };
    // A pause: true once it is over.
    const auto pause = [&](uint32_t ms) {
        if (!m.pausing) {
            // Added even when catching up skips the pause itself, so the tick that follows gets
            // the same length as it would in real time.
            m.pausedMs += ms;
            if (m.core->catchingUp()) return true;
            m.pausing = true;
            m.pauseUntil = now_ + ms;
            Machine* mp = &m;
            at(m.pauseUntil, [this, mp] { advance(*mp); });
            return false;
        }
        if (now_ < m.pauseUntil) return false;
        m.pausing = false;
        return true;
    };

    for (;;) {
        if (m.core->stop()) {
            m.result.stop = *m.core->stop();
            return;
        }
        if (m.pc >= options_.program.size()) {
            m.done = true;
            m.result.done = true;
            if (m.core->player() != kNoPlayer) {
                // Keys still unsent or unacknowledged go first, then the Bye, then the close, and
                // the connection delivers them in that order. The frame count is read after both
                // sends so that it includes them.
                if (std::optional<ClientKeys> frame = m.core->outgoing(now_, 0, 0)) m.conns->send(*frame, now_);
                m.conns->send(Bye{0, m.core->lastAnswered()}, now_);
            }
            m.result.framesSent = m.conns->framesSent();
            m.result.connectionsWanted = m.conns->wanted();
            m.conns->close();
            act(m);
            return;
        }
        const Op& op = options_.program[m.pc];
        switch (op.kind) {
            case Op::Kind::kPause:
                if (!pause(op.ms)) return;
                ++m.pc;
                break;
            case Op::Kind::kStep:
                // Remembers that the pause is over while the check waits for keys; otherwise each
                // resumption would begin the pause anew.
                if (!m.stepChecking) {
                    if (!pause(op.ms)) return;
                    m.stepChecking = true;
                }
                if (!tick(true)) return;
                m.stepChecking = false;
                // A check that finds a key records two answers, 1001 and then the key; otherwise
                // just 1000. An extended key has 0x100 added, so code 0x48 becomes 0x148.
                record(1000 + (m.core->keyReady() ? 1 : 0));
                if (m.core->keyReady()) {
                    const KeyEvent k = m.core->takeKey();
                    record(k.code | (k.extended ? 0x100u : 0u));
                }
                ++m.pc;
                break;
            case Op::Kind::kTake:
                // A key is not taken in the middle of a tick or an idle wait, since that moment
                // depends on when packets arrive and could differ between the machines.
                if (!m.inTick && !m.idling && m.core->keyReady()) {
                    const KeyEvent k = m.core->takeKey();
                    record(k.code | (k.extended ? 0x100u : 0u));
                    ++m.pc;
                    break;
                }
                if (m.idling) {
                    if (now_ < m.idleUntil) return;
                    m.idling = false;
                }
                if (!tick(false)) return;
                // With no key, the loop ticks again after an idle wait, or at once while catching
                // up. With one, it comes round to the same operation and takes the key above.
                if (!m.core->keyReady()) {
                    if (!m.core->catchingUp()) {
                        m.idling = true;
                        m.idleUntil = now_ + options_.idleTickMs;
                        Machine* mp = &m;
                        at(m.idleUntil, [this, mp] { advance(*mp); });
                        return;
                    }
                }
                break;
        }
    }
}

// The grace period counts against untilMs: programs over at 9000 with a limit of 12000 still give
// false. Events not yet run stay queued, so a later call can go on from there.
bool NetworkSim::run(uint64_t untilMs) {
    // Once every program is over, the last frames (the Byes) are given time to arrive.
    std::optional<uint64_t> overAt;
    while (!events_.empty()) {
        auto it = events_.begin();
        if (overAt && it->first > *overAt + 5'000) return true;
        if (it->first > untilMs) return false;
        now_ = it->first;
        std::function<void()> f = std::move(it->second);
        events_.erase(it);
        f();
        // A stopped machine counts as over, while a guest that has not started yet does not. The
        // first moment at which all are over is kept, even if a restart follows.
        const bool allOver = std::all_of(machines_.begin(), machines_.end(), [](const std::unique_ptr<Machine>& m) {
            return m->done || m->result.stop.has_value() || !m->alive;
        });
        if (allOver && !overAt) overAt = now_;
    }
    return overAt.has_value();
}

}  // namespace zarb::sim
