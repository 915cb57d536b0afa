/*
 * Carries out on sockets what ClientConnections decides. One thread runs the io_context and owns
 * the sockets and the timer, and the program's calls reach the shared ClientConnections under the
 * mutex. Either side makes its call, takes the resulting actions while still holding the lock, and
 * has them carried out on the link's thread: directly when already there, by a post when coming
 * from the program. Socket events and the ticks feed back into ClientConnections the same way, so
 * opening, sending and reconnecting form one loop. The condition variable wakes a program waiting
 * for frames or for the sockets to end, and close() must join the thread before the State can go.
 */
#include "net/native/websocket_link.h"

#include <sys/random.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarb::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTickEvery = std::chrono::milliseconds(10);
constexpr auto kConnectTime = std::chrono::seconds(3);
constexpr char kPlayPath[] = "/play";

// Times handed to ClientConnections come from this one clock. It is monotonic, so a change of the
// system's date does not disturb intervals.
uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

}  // namespace

// The kernel may give fewer bytes than asked for, so the loop goes on from where the last call
// stopped. A call interrupted by a signal is repeated; another error throws, leaving `out` perhaps
// partly filled.
void randomBytes(uint8_t* out, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random numbers from the kernel");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

std::optional<ServerAddress> parseServerAddress(const std::string& given) {
    std::string text = given;
    if (text.rfind("ws://", 0) == 0) text = text.substr(5);
    ServerAddress a;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        // A `close` of 1 is "[]", brackets with no address in them.
        if (close == std::string::npos || close == 1) return std::nullopt;
        a.host = text.substr(1, close - 1);
        for (char c : a.host)
            if (!(hostCharacter(c) || c == ':')) return std::nullopt;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return std::nullopt;
            port = text.substr(close + 2);
            if (port.empty()) return std::nullopt;
        }
    } else {
        const std::size_t colon = text.find(':');
        a.host = text.substr(0, colon);
        if (colon != std::string::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (a.host.empty()) return std::nullopt;
        for (char c : a.host)
            if (!hostCharacter(c)) return std::nullopt;
    }
    if (!port.empty()) {
        // At most five digits reach stoul, so it cannot throw; "99999" gets through here and is
        // refused by the range check below.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535) return std::nullopt;
        a.port = static_cast<uint16_t>(value);
    }
    return a;
}

struct WebSocketLink::State : std::enable_shared_from_this<WebSocketLink::State> {
    using Action = ClientConnections::Action;

    // One connection, on the link's thread.
    struct Socket : std::enable_shared_from_this<Socket> {
        // The socket refers to its State without owning it. Its own life hangs on the shares its
        // pending handlers hold, so one already replaced in `sockets` can still finish its work.
        Socket(State& s, int slot) : state(s), slot(slot), ws(s.io), resolver(s.io) {}

        void open() {
            // The time starts before the name is looked up, so a slow lookup leaves less of the
            // three seconds for connecting.
            beast::get_lowest_layer(ws).expires_after(kConnectTime);
            resolver.async_resolve(state.server.host, std::to_string(state.server.port),
                                   [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                                       if (ec) return self->broke(ec);
                                       beast::get_lowest_layer(self->ws).async_connect(
                                           r, [self](beast::error_code ec, const tcp::endpoint&) { self->connected(ec); });
                                   });
        }
        void connected(beast::error_code ec) {
            if (ec) return broke(ec);
            beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
            ws.binary(true);
            // A larger message makes the read fail, which ends the connection through broke().
            ws.read_message_max(2 * kLargestFrame);
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = kConnectTime;
            timeouts.idle_timeout = websocket::stream_base::none();  // the heartbeats tell
            timeouts.keep_alive_pings = false;
            ws.set_option(timeouts);
            // Parsing took the brackets off an IPv6 address; the Host header needs them back, as
            // in "[::1]:8765".
            const std::string host = state.server.host.find(':') != std::string::npos
                                         ? "[" + state.server.host + "]:" + std::to_string(state.server.port)
                                         : state.server.host + ":" + std::to_string(state.server.port);
            ws.async_handshake(host, kPlayPath, [self = shared_from_this()](beast::error_code ec) { self->shaken(ec); });
        }
        void shaken(beast::error_code ec) {
            if (ec) return broke(ec);
            // The deadline set in open() still stands on the stream. Left there, it would cut off
            // the reads of a working connection.
            beast::get_lowest_layer(ws).expires_never();
            // This comes before opened() is told, because the actions that call yields are carried
            // out at once and send() drops bytes while `up` is false.
            up = true;
            state.withConnections([this](ClientConnections& c) { c.opened(slot, steadyMs()); });
            read();
        }
        void read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec) return self->broke(ec);
                const auto data = self->buffer.cdata();
                self->state.withConnections([&](ClientConnections& c) {
                    if (self->current()) c.received(self->slot, static_cast<const uint8_t*>(data.data()), n, steadyMs());
                });
                // Without this the next message would be appended behind the old one, and `data`
                // would still point at the old bytes.
                self->buffer.consume(self->buffer.size());
                self->read();
            });
        }
        void send(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
            if (!up || closing) return;
            queue.push_back(bytes);
            // Beast allows one write at a time on a stream; while one is under way, its handler
            // picks up what is queued.
            if (!writing) write();
        }
        void write() {
            writing = true;
            // The front entry stays queued until the write ends, since it keeps the bytes alive
            // that the write reads.
            ws.async_write(asio::buffer(*queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->writing = false;
                if (ec) return self->broke(ec);
                self->queue.pop_front();
                if (!self->queue.empty()) return self->write();
                if (self->closing) self->closeNow();
            });
        }
        // What is queued goes out, then the connection closes.
        void close() {
            closing = true;
            // With a write under way, its handler calls closeNow() once the queue is empty.
            if (!writing) closeNow();
        }
        void closeNow() {
            if (finished) return;
            // Before the handshake there is no WebSocket to close politely, so the TCP socket is
            // closed directly.
            if (!up) return end();
            // A peer that does not answer the close holds the socket for a second at the longest.
            beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(1));
            ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->end(); });
        }
        void broke(beast::error_code ec) {
            // A socket that was replaced or told to close ends silently, so its late error is not
            // blamed on the slot's new connection. Carrying out the answer to failed() may drop
            // this socket from `sockets`; the calling handler's share keeps it alive for end().
            if (!finished && current())
                state.withConnections([&](ClientConnections& c) { c.failed(slot, steadyMs(), ec.message()); });
            end();
        }
        void end() {
            // Several paths lead here, and the guard lets a socket be counted as ended just once.
            // Closing it makes pending operations finish with errors, which come back through
            // broke().
            if (finished) return;
            finished = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
            state.socketEnded();
        }
        bool current() const { return state.sockets[slot].get() == this && !closing; }

        State& state;
        int slot;
        websocket::stream<beast::tcp_stream> ws;
        tcp::resolver resolver;
        beast::flat_buffer buffer;
        std::deque<std::shared_ptr<const std::vector<uint8_t>>> queue;
        bool up = false;
        bool writing = false;
        bool closing = false;
        bool finished = false;
    };

    State(ServerAddress s, Hello hello, ConnectionsOptions options)
        : server(std::move(s)), connections(std::move(hello), options, steadyMs()), timer(io) {
        sockets.resize(static_cast<std::size_t>(connections.slots()));
    }

    // Runs `f` on the connections with the lock held, then carries out what they ask for.
    // On the link's thread.
    template <typename F>
    void withConnections(F f) {
        std::vector<Action> actions;
        {
            std::lock_guard lock(mutex);
            f(connections);
            actions = connections.takeActions();
        }
        changed.notify_all();
        // The lock must be released by now: closing a socket that is not up runs straight into
        // socketEnded(), which takes the same mutex and would deadlock.
        carryOut(actions);
    }

    void carryOut(const std::vector<Action>& actions) {
        for (const Action& a : actions) {
            std::shared_ptr<Socket>& socket = sockets[static_cast<std::size_t>(a.slot)];
            switch (a.kind) {
                case Action::Kind::kOpen:
                    if (socket) socket->close();
                    ++open;
                    socket = std::make_shared<Socket>(*this, a.slot);
                    // Opening is separate from construction because shared_from_this() needs a
                    // shared_ptr that already owns the socket.
                    socket->open();
                    break;
                case Action::Kind::kSend:
                    if (socket) socket->send(a.bytes);
                    break;
                case Action::Kind::kClose:
                    if (socket) socket->close();
                    socket.reset();
                    break;
            }
        }
    }

    void socketEnded() {
        {
            std::lock_guard lock(mutex);
            --open;
        }
        changed.notify_all();
    }

    void tick() {
        timer.expires_after(kTickEvery);
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A timer that had already run out when it was cancelled reports no error, so
            // `stopping` is checked too.
            if (ec || self->stopping) return;
            self->withConnections([](ClientConnections& c) { c.tick(steadyMs()); });
            self->tick();
        });
    }

    // From the program's thread: what the connections ask for goes to the link's thread.
    template <typename F>
    void fromProgram(F f) {
        std::vector<Action> actions;
        {
            std::lock_guard lock(mutex);
            f(connections);
            actions = connections.takeActions();
        }
        if (actions.empty()) return;
        asio::post(io, [self = shared_from_this(), actions = std::move(actions)] { self->carryOut(actions); });
    }

    ServerAddress server;
    // Declared ahead of the sockets and the timer that use it, so it is destroyed after them.
    asio::io_context io;
    std::mutex mutex;
    std::condition_variable changed;
    ClientConnections connections;  // under the mutex
    int open = 0;                   // sockets not yet ended, under the mutex
    std::vector<std::shared_ptr<Socket>> sockets;  // the link's thread's
    asio::steady_timer timer;
    bool stopping = false;
    std::thread thread;
};

WebSocketLink::WebSocketLink(ServerAddress server, Hello hello, ConnectionsOptions options)
    : state_(std::make_shared<State>(std::move(server), std::move(hello), options)) {
    std::shared_ptr<State> s = state_;
    // Posted before the thread starts, so that run() finds work and does not return at once; after
    // that the timer's pending wait keeps it going.
    asio::post(s->io, [s] {
        s->withConnections([](ClientConnections&) {});  // the first connections open
        s->tick();
    });
    s->thread = std::thread([s] { s->io.run(); });
}

WebSocketLink::~WebSocketLink() { close(300); }

void WebSocketLink::send(const Frame& frame) {
    // Capturing `frame` by reference is fine, as the lambda runs before fromProgram() returns.
    state_->fromProgram([&](ClientConnections& c) { c.send(frame, steadyMs()); });
}

std::optional<Frame> WebSocketLink::receive() {
    std::lock_guard lock(state_->mutex);
    return state_->connections.receive();
}

void WebSocketLink::wait(uint32_t ms) {
    std::unique_lock lock(state_->mutex);
    // Returns at once when frames are already there, and leaves them for receive(). The link's
    // ticks notify too, so a wakeup without a frame just checks again.
    state_->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->connections.hasFrames(); });
}

uint64_t WebSocketLink::nowMs() { return steadyMs(); }

uint32_t WebSocketLink::rttMs() {
    std::lock_guard lock(state_->mutex);
    return state_->connections.rttMs();
}

uint32_t WebSocketLink::peerRttMs() {
    std::lock_guard lock(state_->mutex);
    return state_->connections.peerRttMs();
}

LinkState WebSocketLink::state() {
    std::lock_guard lock(state_->mutex);
    return state_->connections.state(steadyMs());
}

int WebSocketLink::connectionsWanted() {
    std::lock_guard lock(state_->mutex);
    return state_->connections.wanted();
}

void WebSocketLink::observe(std::function<void(const Frame&, uint64_t)> observer) {
    // The link's thread may be using the observer, hence the lock. Calls into ClientConnections
    // hold this mutex, so an observer run from them must not call the link's locking methods.
    std::lock_guard lock(state_->mutex);
    state_->connections.observer = std::move(observer);
}

void WebSocketLink::close(uint32_t ms) {
    std::shared_ptr<State> s = state_;
    // A second close(), such as the destructor's after an explicit one, finds the thread joined
    // and does nothing.
    if (!s->thread.joinable()) return;
    s->fromProgram([](ClientConnections& c) { c.close(); });
    {
        // What was sent goes out first, for at most `ms`.
        std::unique_lock lock(s->mutex);
        s->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s->open <= 0; });
    }
    // Sockets and timer belong to the link's thread, so they are taken down there; stop() then
    // makes run() return even with handlers pending.
    asio::post(s->io, [s] {
        s->stopping = true;
        s->timer.cancel();
        for (std::shared_ptr<State::Socket>& socket : s->sockets)
            if (socket) socket->end();
        s->sockets.clear();
        s->io.stop();
    });
    s->thread.join();
    // The handlers still pending end here, with an error, and let go of what they hold.
    s->io.restart();
    // Pending handlers hold shares of the State that owns this io_context, a cycle that would keep
    // both alive. Running them here breaks it, and the join above ensures no other thread is
    // running them.
    s->io.poll();
}

}  // namespace zarb::net
