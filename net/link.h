// The way to the server, as the device layer sees it: frames out on every connection, frames in
// from any of them, a wait that ends as soon as one comes, and the round trips measured. The
// native programs have one over WebSockets (net/native/websocket_link.h), the tests one to a
// server in the same process (server/loopback.h), the web page one over the browser's
// WebSockets (net/web/browser_link.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/frames.h"

namespace zarb::net {

struct LinkState {
    bool connected = false;   // at least one connection is up and welcomed
    uint64_t downSinceMs = 0; // when not connected: since when
    bool failed = false;      // given up for good
    std::string message;      // why, when failed
};

class Link {
public:
    virtual ~Link() = default;
    // Sends the frame on every connection that is up (a ClientKeys, a Bye). Never blocks.
    virtual void send(const Frame& frame) = 0;
    // The next frame from the server, if one has come. Heartbeats stay inside the link.
    virtual std::optional<Frame> receive() = 0;
    // Blocks until a frame has come or `ms` have passed.
    virtual void wait(uint32_t ms) = 0;
    // Milliseconds of a steady clock.
    virtual uint64_t nowMs() = 0;
    // The round trip to the server, and the other player's (as the server last heard it); 0
    // while unknown.
    virtual uint32_t rttMs() = 0;
    virtual uint32_t peerRttMs() = 0;
    virtual LinkState state() = 0;
    // What was sent goes out (for at most `ms`), then every connection closes.
    virtual void close(uint32_t ms) = 0;
};

}  // namespace zarb::net
