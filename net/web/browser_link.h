// The link to a server for the web page: the parallel connections of net/connections.h carried
// out with the browser's WebSockets (the toolchain's websocket API). The page has one thread:
// the sockets' events and a timer for the heartbeats run while the program waits, and the
// link's wait hands control back to the browser until a frame comes or the time is up.
// Built with the WebAssembly toolchain only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/connections.h"
#include "net/link.h"

namespace zarb::net {

class BrowserLink final : public Link {
public:
    // `url`: the server's WebSocket address with its path (ws://host:port/play).
    BrowserLink(std::string url, Hello hello, ConnectionsOptions options = {});
    ~BrowserLink() override;
    BrowserLink(const BrowserLink&) = delete;
    BrowserLink& operator=(const BrowserLink&) = delete;

    void send(const Frame& frame) override;
    std::optional<Frame> receive() override;
    void wait(uint32_t ms) override;
    uint64_t nowMs() override;
    uint32_t rttMs() override;
    uint32_t peerRttMs() override;
    LinkState state() override;
    void close(uint32_t ms) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Hands control back to the browser for a moment (its events run), as a program that computes
// for long must: a catch-up on a session at full speed.
void giveTheBrowserItsTurn();

// Fills `out` from the browser's cryptographic random numbers (a secret, a session's seed).
void browserRandomBytes(uint8_t* out, std::size_t n);

}  // namespace zarb::net
