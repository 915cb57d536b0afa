// The server's sessions, as a state machine with no sockets and no clock of its own: codes and
// seats (player one, player two, any number of spectators), the relay of each player's keys to
// the other and to the spectators, the whole stream kept for spectators and players who come
// back, the comparison of both screens' check values, seats kept for a dropped player, and the
// limits that keep one client from hurting the others. The WebSocket server (server/server.h)
// feeds it what comes in and carries out what it sends; the tests feed it directly.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/frames.h"

namespace zarb::server {

using ConnectionId = uint64_t;
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// The limits docs/network.md names.
struct RelayLimits {
    uint32_t seatKeptMs = 60'000;      // a dropped player may come back within this
    uint32_t silentMs = 1'000;         // a connection that sends nothing for this long is closed
    uint32_t helloWithinMs = 3'000;    // the first frame must come within this
    uint32_t mostSessions = 100'000;
    uint32_t mostConnections = 400'000;
    uint32_t mostConnectionsPerAddress = 64;
    // New connections from one address: a burst, then so many a second.
    uint32_t joinBurstPerAddress = 40;
    double joinsPerSecondPerAddress = 2;
    // Frames on one connection: a burst, then so many a second (the fastest pace takes 100
    // ticks a second).
    uint32_t frameBurst = 600;
    double framesPerSecond = 300;
    uint32_t mostConnectionsPerSeat = 4;
    uint32_t mostSpectators = 256;
    uint32_t mostKeysPerPlayer = 1'000'000;
    // How far one player's keys may run ahead of the other's.
    uint32_t mostTicksAhead = 1024;
    // An acknowledgement waits this long for keys of the other player to ride along with (at
    // the designed pace they come every 100 ms; the players send again only after 250 ms).
    uint32_t ackDelayMs = 150;
    // Keys a player has not acknowledged are sent again after this.
    uint32_t resendMs = 250;
};

// A player's part of the stream as the server keeps it.
struct PlayerStream {
    std::vector<net::TickKey> keys;
    uint32_t through = 0;
    std::optional<uint32_t> endsAt;  // gone or left: no keys after it
    uint32_t exitCode = 0;
    net::Presence presence = net::Presence::kAbsent;
};

// A session that is over, with everything needed to replay it.
struct FinishedSession {
    std::string code;
    net::SessionStart start;
    std::array<PlayerStream, 2> players;
    std::optional<net::Desync> desync;
};

class RelayOutput {
public:
    virtual ~RelayOutput() = default;
    virtual void send(ConnectionId connection, const Bytes& frame) = 0;
    // Closes the connection once what was sent on it has gone out; the relay has forgotten it.
    virtual void close(ConnectionId connection) = 0;
};

class Relay {
public:
    // `randomBytes` fills its buffer from a generator no client can predict (the codes).
    Relay(RelayLimits limits, RelayOutput& output, std::function<void(uint8_t*, std::size_t)> randomBytes);
    ~Relay();

    // A connection from `address` (its IP address as text) has been opened. False: refused, and
    // the output has been told why and to close it.
    bool opened(ConnectionId connection, const std::string& address, uint64_t nowMs);
    void received(ConnectionId connection, const uint8_t* data, std::size_t size, uint64_t nowMs);
    // The connection closed from its side (or the transport gave up on it).
    void closed(ConnectionId connection, uint64_t nowMs);
    // Due acknowledgements and resends, silent connections, seats given up. Call every few ms.
    void tick(uint64_t nowMs);

    // Called for every session once it is over.
    std::function<void(FinishedSession)> onFinished;

    std::size_t sessions() const;
    std::size_t connections() const;
    // The session's stream as kept so far, for tests.
    const PlayerStream* stream(const std::string& code, uint8_t player) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compares two secrets in a time that does not depend on where they differ.
bool sameSecret(const net::Secret& a, const net::Secret& b);

}  // namespace zarb::server
