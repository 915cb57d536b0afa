// A libFuzzer target for the network frames: any bytes are refused or read, what is read
// writes back to bytes that read the same, and a lockstep and a relay take it without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/frames.h"
#include "net/lockstep.h"
#include "server/relay.h"

namespace {

struct NoOutput final : zarb::server::RelayOutput {
    void send(zarb::server::ConnectionId, const zarb::server::Bytes&) override {}
    void close(zarb::server::ConnectionId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zarb::net;
    const Decoded decoded = decode(data, size);
    if (decoded.frame.has_value() == !decoded.error.empty()) std::abort();
    if (decoded.frame) {
        const Decoded again = decode(encode(*decoded.frame));
        if (!again.frame || !(*again.frame == *decoded.frame)) std::abort();
        for (Role role : {Role::kHost, Role::kGuest, Role::kSpectator}) {
            Lockstep core({role});
            core.receive(Welcome{});
            core.receive(*decoded.frame);
            core.enterTick(100, 50);
            if (core.canAnswer()) core.answer(0);
            (void)core.outgoing(1000, 0, 0);
        }
    }
    // The same bytes as the first and as the second frame on a connection to a relay.
    NoOutput out;
    zarb::server::Relay relay({}, out, [](uint8_t* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    });
    relay.opened(1, "fuzz", 0);
    relay.received(1, data, size, 1);
    relay.opened(2, "fuzz", 2);
    const std::vector<uint8_t> hello = encode(Hello{kProtocolVersion, Role::kHost, "", {}, std::nullopt});
    relay.received(2, hello.data(), hello.size(), 3);
    relay.received(2, data, size, 4);
    relay.tick(5000);
    return 0;
}
