// The link to a server over WebSockets for the native programs: the parallel connections of
// net/connections.h carried out with Boost.Beast on a thread of the link's own, so that
// heartbeats and frames go on while the program pauses or waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/connections.h"
#include "net/link.h"

namespace zarb::net {

// Where a server is: a host (a name, an IPv4 address, an IPv6 address in brackets) and a port.
struct ServerAddress {
    std::string host;
    uint16_t port = 8765;
};
// "HOST", "HOST:PORT", "[v6]:PORT", and the same with "ws://" before it; nothing when it is
// none of those.
std::optional<ServerAddress> parseServerAddress(const std::string& text);

class WebSocketLink final : public Link {
public:
    WebSocketLink(ServerAddress server, Hello hello, ConnectionsOptions options = {});
    ~WebSocketLink() override;
    WebSocketLink(const WebSocketLink&) = delete;
    WebSocketLink& operator=(const WebSocketLink&) = delete;

    void send(const Frame& frame) override;
    std::optional<Frame> receive() override;
    void wait(uint32_t ms) override;
    uint64_t nowMs() override;
    uint32_t rttMs() override;
    uint32_t peerRttMs() override;
    LinkState state() override;
    void close(uint32_t ms) override;

    // For the measurements: how many connections it keeps now, and a function called on the
    // link's own thread with every frame as it comes (copies on parallel connections too).
    int connectionsWanted();
    void observe(std::function<void(const Frame&, uint64_t nowMs)> observer);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Fills `out` from the kernel's random generator (a host's secret, a session's seed).
void randomBytes(uint8_t* out, std::size_t n);

}  // namespace zarb::net
