/*
 * Decides what each parallel connection should do and leaves the doing to the transport. The
 * transport reports events through opened, received, failed and tick; these change the slots and
 * queue actions, which takeActions hands back. Decoded frames collect in the inbox until receive
 * takes them, while send queues a frame on each slot that is up. Late copies of the server's key
 * frames move the number of connections wanted, and tick opens the slots that are due. Time enters
 * only as nowMs, which must not run backwards, because ages are unsigned differences.
 */
#include "net/connections.h"

#include <algorithm>

namespace zarb::net {

namespace {

// A connection not up this long after it was asked for is given up and tried again.
constexpr uint64_t kOpeningMs = 3000;
// A copy of a frame this much later than the first came from a connection that stalled.
constexpr uint64_t kLateMs = 25;
// The share of late copies above which one more connection is opened: about three copies
// come late for every lost packet. Below the lower mark for a while, one is let go.
constexpr double kMoreAbove[] = {0.01, 0.07};
constexpr double kFewerBelow = 0.003;
// How long the late share has to stay at or below kFewerBelow before one connection is let go.
constexpr uint64_t kCalmMs = 60'000;
constexpr std::size_t kCopiesKept = 64;

// Mixes in each byte by XOR and a multiplication modulo 2^64, so the order of the bytes counts.
// Only this value is kept of a frame, and equal hashes are taken as the same frame.
uint64_t hashOf(const uint8_t* data, std::size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace

bool aboutTheConnection(ErrorKind kind) {
    return kind == ErrorKind::kSilent || kind == ErrorKind::kFlood || kind == ErrorKind::kTooManyJoins;
}

ClientConnections::ClientConnections(Hello hello, ConnectionsOptions options, uint64_t nowMs)
    : hello_(std::move(hello)), options_(options) {
    // The upper bound is settled first, because std::clamp needs its low bound not to exceed its
    // high one.
    options_.most = std::max(options_.most, 1);
    options_.fewest = std::clamp(options_.fewest, 1, options_.most);
    slots_.resize(static_cast<std::size_t>(options_.most));
    wanted_ = options_.fewest;
    downSinceMs_ = calmSinceMs_ = nowMs;
    // A host making a session opens one connection; the others follow once it has its code.
    const bool making = hello_.role == Role::kHost && hello_.code.empty();
    for (int i = 0; i < wanted_; ++i) {
        if (making && i > 0) continue;
        slots_[i].state = Slot::State::kOpening;
        // While a slot is opening, pingMs holds the time it was asked for; tick measures
        // kOpeningMs from it.
        slots_[i].pingMs = nowMs;
        actions_.push_back({Action::Kind::kOpen, i, nullptr});
    }
}

// After the first Welcome a Hello carries the session's code and no start, so a further or
// reopened connection joins that session instead of asking for a new one.
Hello ClientConnections::helloNow() const {
    if (code_.empty()) return hello_;
    Hello h = hello_;
    h.code = code_;
    h.start.reset();
    return h;
}

bool ClientConnections::anyUp() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == Slot::State::kUp; });
}

// The bytes are shared, not copied, between the slots. sentMs puts off the next idle Ping, so a
// busy connection sends few of them.
void ClientConnections::sendOn(int slot, const std::shared_ptr<const std::vector<uint8_t>>& bytes, uint64_t nowMs) {
    actions_.push_back({Action::Kind::kSend, slot, bytes});
    slots_[slot].sentMs = nowMs;
    ++framesSent_;
}

void ClientConnections::opened(int slot, uint64_t nowMs) {
    if (closed_ || slot < 0 || slot >= slots()) return;
    Slot& s = slots_[slot];
    // A report for a slot that was dropped meanwhile is ignored. pingMs stays as it was, so
    // connecting and waiting for the Welcome share one time limit.
    if (s.state != Slot::State::kOpening) return;
    s.state = Slot::State::kHelloSent;
    s.heardMs = nowMs;
    s.pingOut = false;
    sendOn(slot, std::make_shared<const std::vector<uint8_t>>(encode(helloNow())), nowMs);
}

void ClientConnections::received(int slot, const uint8_t* data, std::size_t size, uint64_t nowMs) {
    if (closed_ || slot < 0 || slot >= slots()) return;
    Slot& s = slots_[slot];
    if (s.state != Slot::State::kHelloSent && s.state != Slot::State::kUp) return;
    s.heardMs = nowMs;
    ++framesReceived_;
    Decoded decoded = decode(data, size);
    if (!decoded.frame) {
        drop(slot, nowMs);  // a server that sends nonsense on one connection may do better on the next
        return;
    }
    Frame& frame = *decoded.frame;
    if (observer) observer(frame, nowMs);
    if (std::holds_alternative<ServerKeys>(frame)) noteCopy(data, size, nowMs);
    if (const Pong* pong = std::get_if<Pong>(&frame)) {
        // Only the Pong to the outstanding Ping is measured; an answer to an older one would give
        // a wrong time.
        if (s.pingOut && pong->seq == s.pingSeq) {
            const uint32_t sample = static_cast<uint32_t>(std::max<uint64_t>(nowMs - s.pingSentMs, 1));
            // The sample is at least 1 because 0 means not yet measured. Later samples weigh one
            // eighth: 80 ms followed by a sample of 160 gives (560 + 160) / 8 = 90.
            s.srttMs = s.srttMs == 0 ? sample : (7 * s.srttMs + sample) / 8;
            s.pingOut = false;
        }
        peerRttMs_ = pong->peerRttMs;
        return;
    }
    if (const Welcome* welcome = std::get_if<Welcome>(&frame)) {
        s.state = Slot::State::kUp;
        s.backoffMs = 0;
        if (!welcomed_) {
            welcomed_ = true;
            code_ = welcome->code;
            // With the code known, waiting slots may open at the next tick instead of sitting out
            // their delay.
            for (int i = 0; i < slots(); ++i)
                if (slots_[i].state == Slot::State::kClosed) slots_[i].reopenAtMs = nowMs;
        }
    } else if (const Error* error = std::get_if<Error>(&frame)) {
        if (aboutTheConnection(error->kind) && !failed_) {
            // drop doubles this and caps it at mostReopenMs, so after a flood or too many joins
            // the slot waits the longest delay at once.
            if (error->kind != ErrorKind::kSilent) s.backoffMs = options_.mostReopenMs;
            drop(slot, nowMs);
            return;
        }
        // Any other error fails the whole link, yet the frame still goes to the inbox for the
        // caller to see.
        fail(error->message);
    } else if (std::holds_alternative<End>(frame)) {
        inbox_.push_back(std::move(frame));
        close();  // the session is over: nothing to come back for
        return;
    }
    inbox_.push_back(std::move(frame));
}

// The first copy is only stored; each later one is a sample of the share. One late copy lifts a
// share of 0 to 0.02, and some 94 punctual ones bring it back under 0.003. Once 64 newer frames
// have pushed an entry out, a further copy counts as a first.
void ClientConnections::noteCopy(const uint8_t* data, std::size_t size, uint64_t nowMs) {
    const uint64_t h = hashOf(data, size);
    for (const Copy& c : copies_) {
        if (c.hash != h) continue;
        const bool late = nowMs - c.firstMs > kLateMs;
        lateShare_ = 0.98 * lateShare_ + (late ? 0.02 : 0.0);
        adjust(nowMs);
        return;
    }
    copies_.push_back({h, nowMs});
    if (copies_.size() > kCopiesKept) copies_.pop_front();
}

// With fewest 2 and most 4, a share of 0.02 wants three connections and 0.08 wants four. Growth is
// immediate, shrinking goes one step per calm period, and tick opens what is missing.
void ClientConnections::adjust(uint64_t nowMs) {
    const int level = lateShare_ > kMoreAbove[1] ? 2 : lateShare_ > kMoreAbove[0] ? 1 : 0;
    const int want = std::min(options_.most, options_.fewest + level);
    if (lateShare_ > kFewerBelow) calmSinceMs_ = nowMs;
    if (want > wanted_) {
        wanted_ = want;
        calmSinceMs_ = nowMs;
    } else if (wanted_ > options_.fewest && nowMs - calmSinceMs_ > kCalmMs) {
        // The lowered count is also the index of the slot to close: going from 3 to 2 closes slot
        // 2, and tick leaves it closed because its index is no longer below wanted_.
        --wanted_;
        calmSinceMs_ = nowMs;
        if (slots_[wanted_].state != Slot::State::kClosed) {
            actions_.push_back({Action::Kind::kClose, wanted_, nullptr});
            slots_[wanted_].state = Slot::State::kClosed;
        }
    }
}

void ClientConnections::failed(int slot, uint64_t nowMs, const std::string&) {
    if (closed_ || slot < 0 || slot >= slots()) return;
    if (slots_[slot].state == Slot::State::kClosed) return;
    drop(slot, nowMs);
}

void ClientConnections::drop(int slot, uint64_t nowMs) {
    Slot& s = slots_[slot];
    // Taken before the state changes, so that downSinceMs_ moves only when the last connection
    // that was up goes down.
    const bool wasUp = anyUp();
    if (s.state != Slot::State::kClosed) actions_.push_back({Action::Kind::kClose, slot, nullptr});
    s.state = Slot::State::kClosed;
    s.pingOut = false;
    // With the default options the waits are 100, 200, 400, 800 and then 1000 ms, until a Welcome
    // resets them.
    s.backoffMs = s.backoffMs == 0 ? options_.reopenMs : std::min(2 * s.backoffMs, options_.mostReopenMs);
    s.reopenAtMs = nowMs + s.backoffMs;
    if (wasUp && !anyUp()) downSinceMs_ = nowMs;
}

// The first reason is kept and the failure is final. Connections still up go on working, but tick
// opens no more.
void ClientConnections::fail(std::string why) {
    if (failed_) return;
    failed_ = true;
    failure_ = std::move(why);
}

void ClientConnections::tick(uint64_t nowMs) {
    if (closed_) return;
    const bool making = hello_.role == Role::kHost && hello_.code.empty() && !welcomed_;
    for (int i = 0; i < slots(); ++i) {
        Slot& s = slots_[i];
        switch (s.state) {
            case Slot::State::kClosed:
                if (failed_ || (making && i > 0) || i >= wanted_ || nowMs < s.reopenAtMs) break;
                s.state = Slot::State::kOpening;
                s.pingMs = nowMs;
                actions_.push_back({Action::Kind::kOpen, i, nullptr});
                break;
            case Slot::State::kOpening:
            case Slot::State::kHelloSent:
                if (nowMs - s.pingMs > kOpeningMs) drop(i, nowMs);
                break;
            case Slot::State::kUp:
                if (nowMs - s.heardMs > options_.silentMs) {
                    drop(i, nowMs);
                    break;
                }
                // A Ping goes out when the slot has sent nothing for pingMs, or when the last
                // measurement is rttPingMs old, and only one is outstanding at a time.
                if ((nowMs - s.sentMs >= options_.pingMs || nowMs - s.pingSentMs >= options_.rttPingMs) && !s.pingOut) {
                    s.pingSeq += 1;
                    s.pingSentMs = nowMs;
                    s.pingOut = true;
                    sendOn(i, std::make_shared<const std::vector<uint8_t>>(encode(Ping{s.pingSeq, rttMs()})), nowMs);
                } else if (s.pingOut && nowMs - s.pingSentMs >= options_.silentMs) {
                    s.pingOut = false;  // that one was lost; the next measures
                }
                break;
        }
    }
    if (!failed_ && !anyUp() && nowMs - downSinceMs_ > options_.giveUpMs)
        fail(welcomed_ ? "no connection to the server for " + std::to_string(options_.giveUpMs / 1000) + " s"
                       : "the server cannot be reached");
}

// The actions must be carried out in order: a kClose and a later kOpen for the same slot can be in
// one batch.
std::vector<ClientConnections::Action> ClientConnections::takeActions() {
    std::vector<Action> out;
    out.swap(actions_);
    return out;
}

// The frame is encoded once for all slots. With none up it is not kept for later.
void ClientConnections::send(const Frame& frame, uint64_t nowMs) {
    if (closed_) return;
    const auto bytes = std::make_shared<const std::vector<uint8_t>>(encode(frame));
    for (int i = 0; i < slots(); ++i)
        if (slots_[i].state == Slot::State::kUp) sendOn(i, bytes, nowMs);
}

// Works after close too, so an End that closed the link can still be read.
std::optional<Frame> ClientConnections::receive() {
    if (inbox_.empty()) return std::nullopt;
    Frame f = std::move(inbox_.front());
    inbox_.pop_front();
    return f;
}

// The quickest connection counts, since the first copy of a frame is the one that matters; 0 means
// nothing is measured yet.
uint32_t ClientConnections::rttMs() const {
    uint32_t best = 0;
    for (const Slot& s : slots_)
        if (s.srttMs > 0 && (best == 0 || s.srttMs < best)) best = s.srttMs;
    return best;
}

LinkState ClientConnections::state(uint64_t) const {
    LinkState st;
    st.connected = anyUp();
    st.downSinceMs = downSinceMs_;
    st.failed = failed_;
    st.message = failure_;
    return st;
}

// Only queues the kClose actions, so the transport has to call takeActions once more afterwards.
void ClientConnections::close() {
    if (closed_) return;
    closed_ = true;
    for (int i = 0; i < slots(); ++i)
        if (slots_[i].state != Slot::State::kClosed) actions_.push_back({Action::Kind::kClose, i, nullptr});
}

}  // namespace zarb::net
