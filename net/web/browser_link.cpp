#include "net/web/browser_link.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <vector>

namespace zarb::net {
namespace {

// The heartbeats' clock. A hidden tab's timers may ring only once a second; every frame that
// comes runs the connections' clock too, so a quiet tab still answers in time.
constexpr double kTickEveryMs = 10;

uint64_t pageMs() { return static_cast<uint64_t>(emscripten_get_now()); }

}  // namespace

// clang-format off
// The link's wait: back to the browser until a frame wakes it or the time is up.
EM_ASYNC_JS(void, zarb_net_wait, (double ms), {
    await new Promise((resolve) => {
        const done = () => { clearTimeout(timer); Module.zarbNetWake = null; resolve(); };
        const timer = setTimeout(done, ms);
        Module.zarbNetWake = done;
    });
});
EM_JS(void, zarb_net_wake, (), { if (Module.zarbNetWake) Module.zarbNetWake(); });
EM_JS(void, zarb_net_random, (uint8_t* out, int n), { crypto.getRandomValues(HEAPU8.subarray(out, out + n)); });
// clang-format on

void giveTheBrowserItsTurn() { zarb_net_wait(0); }

void browserRandomBytes(uint8_t* out, std::size_t n) {
    // The browser hands out at most 64 KiB at a time.
    while (n > 0) {
        const std::size_t part = std::min<std::size_t>(n, 65536);
        zarb_net_random(out, static_cast<int>(part));
        out += part;
        n -= part;
    }
}

struct BrowserLink::State {
    using Action = ClientConnections::Action;

    // One WebSocket. Its events come with it as their user data; one that the connections
    // have let go of hears nothing more (its handlers are taken off) and is freed later,
    // never inside one of its own events.
    struct Socket {
        State* state;
        int slot;
        EMSCRIPTEN_WEBSOCKET_T id = 0;
        bool up = false;
    };

    State(std::string u, Hello hello, ConnectionsOptions options)
        : url(std::move(u)), connections(std::move(hello), options, pageMs()) {
        sockets.resize(static_cast<std::size_t>(connections.slots()));
        interval = emscripten_set_interval(&State::ticked, kTickEveryMs, this);
        carryOut();  // the first connections open
    }
    ~State() {
        stopTicking();
        for (auto& socket : sockets) retire(socket);
    }

    void stopTicking() {
        if (interval != 0) emscripten_clear_interval(interval);
        interval = 0;
    }

    static void ticked(void* user) {
        State& s = *static_cast<State*>(user);
        s.retired.clear();
        s.connections.tick(pageMs());
        s.carryOut();
    }

    bool current(const Socket* socket) const {
        return socket->slot >= 0 && socket->slot < static_cast<int>(sockets.size()) &&
               sockets[static_cast<std::size_t>(socket->slot)].get() == socket;
    }

    static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* user) {
        Socket* socket = static_cast<Socket*>(user);
        State& s = *socket->state;
        if (!s.current(socket)) return EM_TRUE;
        socket->up = true;
        s.connections.opened(socket->slot, pageMs());
        s.carryOut();
        return EM_TRUE;
    }
    static EM_BOOL message(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
        Socket* socket = static_cast<Socket*>(user);
        State& s = *socket->state;
        if (!s.current(socket)) return EM_TRUE;
        if (e->isText) {
            s.lost(socket, "the server sent text");
            return EM_TRUE;
        }
        const uint64_t now = pageMs();
        s.connections.received(socket->slot, e->data, e->numBytes, now);
        s.connections.tick(now);
        s.carryOut();
        if (s.connections.hasFrames()) zarb_net_wake();
        return EM_TRUE;
    }
    static EM_BOOL broke(int, const EmscriptenWebSocketErrorEvent*, void* user) {
        static_cast<Socket*>(user)->state->lost(static_cast<Socket*>(user), "the connection failed");
        return EM_TRUE;
    }
    static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
        static_cast<Socket*>(user)->state->lost(static_cast<Socket*>(user),
                                                "the connection closed (" + std::to_string(e->code) + ")");
        return EM_TRUE;
    }
    void lost(Socket* socket, const std::string& why) {
        if (!current(socket)) return;
        connections.failed(socket->slot, pageMs(), why);
        // The connections ask for it to be opened again in their own time; this one is done.
        retire(sockets[static_cast<std::size_t>(socket->slot)]);
        carryOut();
        zarb_net_wake();  // a failed link ends a wait
    }

    void open(int slot) {
        auto& place = sockets[static_cast<std::size_t>(slot)];
        retire(place);
        auto socket = std::make_unique<Socket>(Socket{this, slot});
        EmscriptenWebSocketCreateAttributes attributes;
        emscripten_websocket_init_create_attributes(&attributes);
        attributes.url = url.c_str();
        const EMSCRIPTEN_WEBSOCKET_T id = emscripten_websocket_new(&attributes);
        if (id <= 0) {
            connections.failed(slot, pageMs(), "the browser opens no WebSocket to " + url);
            return;
        }
        socket->id = id;
        emscripten_websocket_set_onopen_callback(id, socket.get(), &State::opened);
        emscripten_websocket_set_onmessage_callback(id, socket.get(), &State::message);
        emscripten_websocket_set_onerror_callback(id, socket.get(), &State::broke);
        emscripten_websocket_set_onclose_callback(id, socket.get(), &State::closed);
        place = std::move(socket);
    }

    // Closes the socket (what it was given still goes out first) and keeps it for freeing.
    void retire(std::unique_ptr<Socket>& socket) {
        if (!socket) return;
        emscripten_websocket_close(socket->id, 1000, "");
        emscripten_websocket_delete(socket->id);
        socket->slot = -1;
        retired.push_back(std::move(socket));
    }

    // Carries out what the connections ask for; what that makes them ask for next too.
    void carryOut() {
        for (int round = 0; round < 4; ++round) {
            const std::vector<Action> actions = connections.takeActions();
            if (actions.empty()) return;
            for (const Action& a : actions) {
                auto& socket = sockets[static_cast<std::size_t>(a.slot)];
                switch (a.kind) {
                    case Action::Kind::kOpen: open(a.slot); break;
                    case Action::Kind::kSend:
                        if (socket && socket->up)
                            emscripten_websocket_send_binary(socket->id, const_cast<uint8_t*>(a.bytes->data()),
                                                             static_cast<uint32_t>(a.bytes->size()));
                        break;
                    case Action::Kind::kClose: retire(socket); break;
                }
            }
        }
    }

    // Bytes handed to the browser that have not gone out yet.
    bool sending() const {
        for (const auto& socket : sockets) {
            unsigned long long buffered = 0;
            if (socket && socket->up && emscripten_websocket_get_buffered_amount(socket->id, &buffered) == 0 && buffered > 0)
                return true;
        }
        return false;
    }

    std::string url;
    ClientConnections connections;
    std::vector<std::unique_ptr<Socket>> sockets;
    std::vector<std::unique_ptr<Socket>> retired;
    long interval = 0;
    bool closed_ = false;
};

BrowserLink::BrowserLink(std::string url, Hello hello, ConnectionsOptions options)
    : state_(std::make_unique<State>(std::move(url), std::move(hello), options)) {}

BrowserLink::~BrowserLink() { close(300); }

void BrowserLink::send(const Frame& frame) {
    state_->connections.send(frame, pageMs());
    state_->carryOut();
}

std::optional<Frame> BrowserLink::receive() { return state_->connections.receive(); }

void BrowserLink::wait(uint32_t ms) {
    if (state_->connections.hasFrames()) return;
    zarb_net_wait(static_cast<double>(ms));
}

uint64_t BrowserLink::nowMs() { return pageMs(); }
uint32_t BrowserLink::rttMs() { return state_->connections.rttMs(); }
uint32_t BrowserLink::peerRttMs() { return state_->connections.peerRttMs(); }
LinkState BrowserLink::state() { return state_->connections.state(pageMs()); }

void BrowserLink::close(uint32_t ms) {
    State& s = *state_;
    if (s.closed_) return;
    s.closed_ = true;
    // What was sent goes out first, for at most `ms`.
    const uint64_t until = pageMs() + ms;
    while (s.sending() && pageMs() < until) zarb_net_wait(10);
    s.stopTicking();
    s.connections.close();
    s.carryOut();
}

}  // namespace zarb::net
