// A player's parallel connections to the server, as a state machine with no sockets: which to
// open, the Hello on each, heartbeats and the round trip, a connection that goes silent closed
// and opened again, every frame sent on all that are up. A single TCP connection stalls for a
// retransmission on every lost packet; with each frame on two or more, a lost packet costs
// nothing unless all of them lose one at once. Frames that come twice are the lockstep's to
// drop. The transport (a socket library, or a simulated network) opens and closes what this
// says and tells it what happened.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/frames.h"
#include "net/link.h"

namespace zarb::net {

struct ConnectionsOptions {
    // Connections kept up: the fewest on a clean network, more (up to the most) while copies
    // of the server's frames come late on some of them, the mark of lost packets.
    int fewest = 2;
    int most = 4;
    // A connection that has sent nothing for this long sends a Ping; one every three seconds at
    // least measures the round trip.
    uint32_t pingMs = 250;
    uint32_t rttPingMs = 3000;
    // A connection that hears nothing for this long is given up and opened again.
    uint32_t silentMs = 1000;
    // Opening again waits this long, doubled after each failure up to the most.
    uint32_t reopenMs = 100;
    uint32_t mostReopenMs = 1000;
    // With no connection up for this long the link fails.
    uint32_t giveUpMs = 60'000;
};

class ClientConnections {
public:
    // `hello`: the first connection's Hello (a host's with its start and no code makes the
    // session; the others follow once its code is known).
    ClientConnections(Hello hello, ConnectionsOptions options, uint64_t nowMs);

    // --- what the transport says --------------------------------------------------------------
    void opened(int slot, uint64_t nowMs);  // connected, ready for frames
    void received(int slot, const uint8_t* data, std::size_t size, uint64_t nowMs);
    void failed(int slot, uint64_t nowMs, const std::string& why);  // the connection broke
    void tick(uint64_t nowMs);

    // --- what the transport does --------------------------------------------------------------
    struct Action {
        enum class Kind { kOpen, kSend, kClose } kind;
        int slot;
        std::shared_ptr<const std::vector<uint8_t>> bytes;  // kSend
    };
    std::vector<Action> takeActions();
    int slots() const { return static_cast<int>(slots_.size()); }

    // --- what the link does -------------------------------------------------------------------
    void send(const Frame& frame, uint64_t nowMs);
    std::optional<Frame> receive();
    bool hasFrames() const { return !inbox_.empty(); }
    uint32_t rttMs() const;
    uint32_t peerRttMs() const { return peerRttMs_; }
    LinkState state(uint64_t nowMs) const;
    // Closes every connection; nothing is opened again.
    void close();

    // For the measurements: frames sent and received on all connections, how many
    // connections are wanted now, and the share of copies that came late.
    uint64_t framesSent() const { return framesSent_; }
    uint64_t framesReceived() const { return framesReceived_; }
    int wanted() const { return wanted_; }
    double lateShare() const { return lateShare_; }
    // Called with every frame as it comes, copies too (for measuring when keys arrive).
    std::function<void(const Frame&, uint64_t nowMs)> observer;

private:
    struct Slot {
        enum class State { kClosed, kOpening, kHelloSent, kUp } state = State::kClosed;
        uint64_t reopenAtMs = 0;
        uint32_t backoffMs = 0;
        uint64_t heardMs = 0;
        uint64_t sentMs = 0;
        uint64_t pingMs = 0;
        uint32_t pingSeq = 0;
        uint64_t pingSentMs = 0;
        bool pingOut = false;
        uint32_t srttMs = 0;
    };
    void sendOn(int slot, const std::shared_ptr<const std::vector<uint8_t>>& bytes, uint64_t nowMs);
    void drop(int slot, uint64_t nowMs);
    void fail(std::string why);
    void noteCopy(const uint8_t* data, std::size_t size, uint64_t nowMs);
    void adjust(uint64_t nowMs);
    Hello helloNow() const;
    bool anyUp() const;

    Hello hello_;
    ConnectionsOptions options_;
    std::vector<Slot> slots_;
    std::vector<Action> actions_;
    std::deque<Frame> inbox_;
    std::string code_;  // once the session's code is known
    bool welcomed_ = false;
    bool closed_ = false;
    bool failed_ = false;
    std::string failure_;
    uint64_t downSinceMs_ = 0;
    uint32_t peerRttMs_ = 0;
    uint64_t framesSent_ = 0;
    uint64_t framesReceived_ = 0;

    // The server sends the same bytes on every connection: the first copy of each recent
    // frame, by its hash, and when it came.
    struct Copy {
        uint64_t hash;
        uint64_t firstMs;
    };
    std::deque<Copy> copies_;
    double lateShare_ = 0;
    int wanted_ = 1;
    uint64_t calmSinceMs_ = 0;
};

// Whether an Error from the server is about one connection (it is opened again) rather than
// about the session.
bool aboutTheConnection(ErrorKind kind);

}  // namespace zarb::net
