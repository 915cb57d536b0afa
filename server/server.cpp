#include "server/server.h"

#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "server/static_files.h"

namespace zarb::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The relay's timers run this often.
constexpr auto kTickEvery = std::chrono::milliseconds(5);
// A request's header and body, and the time to send one.
constexpr std::size_t kLargestRequest = 16 * 1024;
constexpr auto kRequestTime = std::chrono::seconds(10);
// A large body (a recording) may come over a slow line.
constexpr auto kLargeRequestTime = std::chrono::seconds(60);
// After refusing a request whose body is still coming, so much of it is read and dropped.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kMostDrained = 32u << 20;
// A connection whose frames pile up unsent this much is too slow to keep.
constexpr std::size_t kMostQueuedBytes = 1u << 20;
constexpr char kPlayPath[] = "/play";

uint64_t nowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Codes are made from the kernel's generator, which no client can predict.
void kernelRandom(uint8_t* out, std::size_t n) {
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

std::string addressOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    asio::ip::address a = socket.remote_endpoint(ec).address();
    if (ec) return "?";
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find_first_of("?#")); }

}  // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
    ListenAddress a;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (a.host.find(':') != std::string::npos) return std::nullopt;  // a bare IPv6 address needs brackets
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long value = std::stoul(port);
    if (value > 65535) return std::nullopt;
    a.port = static_cast<uint16_t>(value);
    return a;
}

struct Server::State final : RelayOutput {
    // --- one WebSocket connection --------------------------------------------------------------
    // The library does the opening handshake; after it the connection's frames are read and
    // written here, on the bare socket, which an event set of the server's own watches (edge
    // triggered, once for the connection's life: no change of it and no read that finds nothing
    // for every frame): every message waiting on the socket is taken in one read into a buffer
    // all connections share, and what the relay sends a connection while it handles one event
    // goes out in one write as that event ends. Only a frame cut off by the read keeps bytes of
    // its own.
    struct Player : std::enable_shared_from_this<Player> {
        Player(State& s, tcp::socket&& socket, ConnectionId id)
            : state(s), id(id), address(addressOf(socket)), socket(std::move(socket)) {}

        void start(http::request<http::string_body> request) {
            handshake = std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(socket));
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = std::chrono::seconds(5);
            timeouts.idle_timeout = websocket::stream_base::none();  // the relay listens for silence
            timeouts.keep_alive_pings = false;
            handshake->set_option(timeouts);
            beast::get_lowest_layer(*handshake).expires_after(std::chrono::seconds(5));
            handshake->async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->accepted(ec); });
        }
        void accepted(beast::error_code ec) {
            if (!handshake) return;
            socket = beast::get_lowest_layer(*handshake).release_socket();
            handshake.reset();
            if (ec || closing) return gone();
            socket.non_blocking(true, ec);
            if (!ec) fd = socket.release(ec);
            if (ec || fd < 0 || !state.watch(*this)) return gone();
            const bool open = state.relay->opened(id, address, nowMs());
            state.flush();
            (void)open;  // a refused one is read only for the close's answer
        }

        // The event set says the socket can be read (or written, after a write it did not take).
        void ready(uint32_t events) {
            if (socketClosed) return;
            if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) readAll();
            if (!socketClosed && (events & EPOLLOUT) && outSent < out.size()) writeNow();
        }
        // Reads all that waits on the socket (a read that does not fill the buffer took it all:
        // what comes later is a new event) and hands every whole message on.
        void readAll() {
            std::vector<uint8_t>& scratch = state.readBuffer;
            while (!socketClosed && failedWith == 0) {
                const ssize_t got = ::recv(fd, scratch.data(), scratch.size(), 0);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                if (got <= 0) return ended();
                const std::size_t n = static_cast<std::size_t>(got);
                if (partial.empty()) {
                    const std::size_t used = parse(scratch.data(), n);
                    if (used < n && !socketClosed && failedWith == 0)
                        partial.assign(scratch.begin() + static_cast<std::ptrdiff_t>(used), scratch.begin() + static_cast<std::ptrdiff_t>(n));
                } else {
                    partial.insert(partial.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
                    const std::size_t used = parse(partial.data(), partial.size());
                    if (socketClosed) return;
                    partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(used));
                    if (partial.empty() && partial.capacity() > kKeptBuffer) partial.shrink_to_fit();
                }
                if (n < scratch.size()) return;
            }
        }
        // The frames in data[0..size) (client frames, masked); how many bytes it used (the rest
        // is a frame not yet whole).
        std::size_t parse(uint8_t* data, std::size_t size) {
            std::size_t at = 0;
            while (!socketClosed && failedWith == 0) {
                if (size - at < 2) break;
                const uint8_t b0 = data[at], b1 = data[at + 1];
                const bool fin = b0 & 0x80;
                const uint8_t opcode = b0 & 0x0f;
                std::size_t header = 2;
                uint64_t length = b1 & 0x7f;
                if (length == 126) {
                    if (size - at < 4) break;
                    length = (uint64_t{data[at + 2]} << 8) | data[at + 3];
                    header = 4;
                } else if (length == 127) {
                    if (size - at < 10) break;
                    length = 0;
                    for (int i = 0; i < 8; ++i) length = (length << 8) | data[at + 2 + i];
                    header = 10;
                }
                const bool control = opcode >= 8;
                const bool known = opcode <= 2 || (opcode >= 8 && opcode <= 10);
                if ((b0 & 0x70) != 0 || !(b1 & 0x80) || !known || (control && (!fin || length > 125)) ||
                    (opcode == 0 && !inMessage) || (opcode != 0 && !control && inMessage))
                {
                    fail(websocket::close_code::protocol_error);
                    return at;
                }
                if (!control && message.size() + length > state.options.largestMessageRead) {
                    fail(websocket::close_code::too_big);
                    return at;
                }
                if (size - at < header + 4 + length) break;
                uint8_t* payload = data + at + header + 4;
                const uint8_t* mask = data + at + header;
                for (std::size_t i = 0; i < length; ++i) payload[i] ^= mask[i & 3];
                at += header + 4 + static_cast<std::size_t>(length);
                if (control) {
                    controlFrame(opcode, payload, static_cast<std::size_t>(length));
                } else if (fin && !inMessage) {
                    deliver(payload, static_cast<std::size_t>(length));
                } else {
                    message.insert(message.end(), payload, payload + length);
                    inMessage = !fin;
                    if (fin) {
                        deliver(message.data(), message.size());
                        message.clear();
                        if (message.capacity() > kKeptBuffer) message.shrink_to_fit();
                    }
                }
            }
            return at;
        }
        void deliver(const uint8_t* data, std::size_t size) {
            if (closing) return;  // the relay is done with it: what still comes is let go
            state.relay->received(id, data, size, nowMs());
        }
        void controlFrame(uint8_t opcode, const uint8_t* payload, std::size_t size) {
            if (opcode == 9) {  // a ping: its pong, even while closing
                if (!closeSent) frameInto(0x8a, payload, size);
                state.flushSoon(*this);
            } else if (opcode == 8) {  // the other side closes: the answer, then the socket
                if (!closeSent) {
                    const uint8_t code[2] = {size >= 2 ? payload[0] : uint8_t{0x03}, size >= 2 ? payload[1] : uint8_t{0xe8}};
                    frameInto(0x88, code, size >= 2 ? 2 : 0);
                    closeSent = true;
                }
                writeNow();
                ended();
            }
        }
        // A broken frame: the WebSocket closes with its code, and the relay lets the connection go.
        void fail(uint16_t code) {
            failedWith = code;
            const uint8_t reason[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xff)};
            if (!closeSent) frameInto(0x88, reason, 2);
            closeSent = true;
            state.closingUntil.emplace_back(nowMs() + 2000, weak_from_this());
            writeNow();
            ended();
        }

        // Appends one frame (FIN set, not masked) to what goes out.
        void frameInto(uint8_t first, const uint8_t* payload, std::size_t size) {
            uint8_t header[10];
            std::size_t n = 2;
            header[0] = first;
            if (size < 126) {
                header[1] = static_cast<uint8_t>(size);
            } else if (size < 65536) {
                header[1] = 126;
                header[2] = static_cast<uint8_t>(size >> 8);
                header[3] = static_cast<uint8_t>(size);
                n = 4;
            } else {
                header[1] = 127;
                for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<uint8_t>(uint64_t{size} >> (56 - 8 * i));
                n = 10;
            }
            out.insert(out.end(), header, header + n);
            out.insert(out.end(), payload, payload + size);
        }
        void send(const Bytes& bytes) {
            if (closing || socketClosed) return;
            if (out.size() - outSent + bytes->size() > kMostQueuedBytes) {
                // It does not take what it is sent: the relay lets it go as any that broke (later,
                // for the relay is sending now).
                closing = true;
                asio::post(state.io, [self = shared_from_this()] { self->gone(); });
                return;
            }
            frameInto(0x82, bytes->data(), bytes->size());
            state.flushSoon(*this);
        }
        // Writes what is waiting; what the socket does not take now goes when it can.
        void writeNow() {
            while (outSent < out.size() && !socketClosed) {
                if (fd < 0) return;  // still in the handshake: it goes once that is done
                const ssize_t n = ::send(fd, out.data() + outSent, out.size() - outSent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the event set says when
                if (n < 0) return ended();
                outSent += static_cast<std::size_t>(n);
            }
            if (socketClosed) return;
            out.clear();
            outSent = 0;
            if (out.capacity() > kKeptBuffer) out.shrink_to_fit();
            if (closing && !closeSent) closeNow();
            else if (closeSent && failedWith != 0) closeSocket();
        }
        // The relay is done with it: what is queued goes out, then the WebSocket closes.
        void close() {
            closing = true;
            if (handshake) return;  // the handshake's end lets it go
            if (outSent == out.size()) closeNow();
        }
        void closeNow() {
            if (closeSent) return;
            const uint8_t normal[2] = {0x03, 0xe8};
            frameInto(0x88, normal, 2);
            closeSent = true;
            // The other side answers with its close; without one within 2 s the socket closes.
            state.closingUntil.emplace_back(nowMs() + 2000, weak_from_this());
            writeNow();
        }
        // The other side went away, or the connection broke.
        void gone() {
            if (state.players.erase(id) > 0) state.relay->closed(id, nowMs());
            closing = true;
            closeSocket();
        }
        // The socket ended (or the close handshake did): the relay lets it go, if it has not.
        void ended() {
            if (state.players.erase(id) > 0) state.relay->closed(id, nowMs());
            closing = true;
            if (failedWith == 0 || outSent == out.size()) closeSocket();
        }
        void closeSocket() {
            if (socketClosed) return;
            socketClosed = true;
            beast::error_code ignored;
            if (handshake) beast::get_lowest_layer(*handshake).socket().close(ignored);
            socket.close(ignored);
            if (fd >= 0) {
                ::close(fd);  // which takes it out of the event set
                fd = -1;
                state.unwatch(*this);
            }
            std::vector<uint8_t>().swap(out);
            std::vector<uint8_t>().swap(partial);
            std::vector<uint8_t>().swap(message);
        }

        // A buffer larger than this is let go once it is empty again.
        static constexpr std::size_t kKeptBuffer = 64 * 1024;

        State& state;
        ConnectionId id;
        std::string address;
        tcp::socket socket;
        std::unique_ptr<websocket::stream<beast::tcp_stream>> handshake;
        int fd = -1;  // the socket, after the handshake
        std::vector<uint8_t> partial;    // the start of a frame the last read cut off
        std::vector<uint8_t> message;  // a message in several frames, so far
        std::vector<uint8_t> out;      // framed, waiting to be written
        std::size_t outSent = 0;
        uint16_t failedWith = 0;
        bool inMessage = false;
        bool flushQueued = false;
        bool closing = false;    // the relay is done with it (or it broke)
        bool closeSent = false;  // our close frame is queued
        bool socketClosed = false;
    };

    // --- the connections' event set ---------------------------------------------------------------
    bool watch(Player& p) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.ptr = &p;
        if (::epoll_ctl(events.native_handle(), EPOLL_CTL_ADD, p.fd, &ev) != 0) return false;
        watched.emplace(&p, p.shared_from_this());
        return true;
    }
    // Its socket is closed; it lives on until the events already taken from the set are handled.
    void unwatch(Player& p) {
        asio::post(io, [this, key = &p] { watched.erase(key); });
    }
    void watchEvents() {
        events.async_wait(asio::posix::descriptor_base::wait_read, [this](beast::error_code ec) {
            if (ec || stopping) return;
            std::array<epoll_event, 256> ready;
            for (int rounds = 0; rounds < 4; ++rounds) {
                const int n = ::epoll_wait(events.native_handle(), ready.data(), static_cast<int>(ready.size()), 0);
                for (int i = 0; i < n; ++i) static_cast<Player*>(ready[static_cast<std::size_t>(i)].data.ptr)->ready(ready[static_cast<std::size_t>(i)].events);
                flush();
                if (n < static_cast<int>(ready.size())) break;
            }
            watchEvents();
        });
    }

    // What the relay sends while it handles one event (the frames read from one connection, a
    // tick) goes out as it returns, one write a connection; a send from anywhere else goes out
    // at the end of the event loop's turn.
    void flushSoon(Player& player) {
        if (player.flushQueued) return;
        player.flushQueued = true;
        dirty.push_back(player.shared_from_this());
        if (flushPosted) return;
        flushPosted = true;
        asio::post(io, [this] { flush(); });
    }
    void flush() {
        flushPosted = false;
        if (dirty.empty()) return;
        std::vector<std::shared_ptr<Player>> now;
        now.swap(dirty);
        for (const std::shared_ptr<Player>& p : now) {
            p->flushQueued = false;
            p->writeNow();
        }
        now.clear();
        if (dirty.empty()) dirty.swap(now);  // keeps the capacity
    }
    // Connections whose close frame went out and whose answer did not come in time.
    void closeLate(uint64_t now) {
        while (!closingUntil.empty() && closingUntil.front().first <= now) {
            if (std::shared_ptr<Player> p = closingUntil.front().second.lock()) p->closeSocket();
            closingUntil.pop_front();
        }
    }

    // --- one HTTP connection, until it asks for the WebSocket ----------------------------------
    struct Visitor : std::enable_shared_from_this<Visitor> {
        Visitor(State& s, tcp::socket&& socket) : state(s), stream(std::move(socket)) {}
        void cancel() {
            waiting.reset();  // an answer still to come is dropped
            beast::error_code ignored;
            stream.socket().close(ignored);
        }

        void read() {
            parser.emplace();
            parser->header_limit(kLargestRequest);
            // No limit until the header says which path it is (gotHeader sets it).
            parser->body_limit(std::numeric_limits<std::uint64_t>::max());
            stream.expires_after(kRequestTime);
            http::async_read_header(stream, buffer, *parser,
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->gotHeader(ec); });
        }
        void gotHeader(beast::error_code ec) {
            if (ec) return refused(ec);
            const auto& header = parser->get();
            large = state.largeBodiesOf(header.method(), std::string(header.target()));
            const std::size_t limit = large ? large->limit : kLargestRequest;
            if (const auto length = parser->content_length(); length && *length > limit) return tooLarge();
            if (large && large->admit) {
                const HttpRequest asked{std::string(header.method_string()), std::string(header.target()), {},
                                        clientOf(header)};
                if (std::optional<HttpResponse> refusal = large->admit(asked)) return answer(*refusal, false, true);
            }
            parser->body_limit(limit);
            if (large) stream.expires_after(kLargeRequestTime);
            if (parser->is_done()) return got({});
            http::async_read(stream, buffer, *parser,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->got(ec); });
        }
        void refused(beast::error_code ec) {
            if (ec == http::error::body_limit) return tooLarge();
            if (ec == http::error::header_limit) return answer(plain(413, "the request is too large\n"), false, true);
            closeNow();
        }
        // The client's address: a reverse proxy on this machine names it in X-Real-IP.
        std::string clientOf(const http::request<http::string_body>& request) {
            const std::string peer = addressOf(stream.socket());
            const auto real = request.find("X-Real-IP");
            if (real == request.end() || (peer != "127.0.0.1" && peer != "::1")) return peer;
            std::string named(real->value());
            if (named.empty() || named.size() > 64) return peer;
            return named;
        }
        void tooLarge() { answer(large ? large->tooLarge : plain(413, "the request is too large\n"), false, true); }
        void got(beast::error_code ec) {
            if (ec) return refused(ec);
            http::request<http::string_body> request = parser->release();
            if (websocket::is_upgrade(request)) {
                if (pathOf(std::string(request.target())) != kPlayPath)
                    return answer(plain(404, "no WebSocket here: sessions are at /play\n"), false);
                auto player = std::make_shared<Player>(state, stream.release_socket(), state.nextId++);
                state.players[player->id] = player;
                player->start(std::move(request));
                return;
            }
            HttpRequest r{std::string(request.method_string()), std::string(request.target()),
                          std::move(request.body()), clientOf(request)};
            const bool keepAlive = request.keep_alive() && request.version() == 11;
            for (const LaterHttpRoute& route : state.laterRoutes) {
                // The answer comes back to this thread; a server stopped by then drops it.
                std::weak_ptr<Visitor> weak = weak_from_this();
                State* s = &state;
                HttpReply reply = [weak, s, keepAlive](HttpResponse response) {
                    asio::post(s->io, [weak, keepAlive, response = std::move(response)]() mutable {
                        std::shared_ptr<Visitor> self = weak.lock();
                        if (!self) return;
                        if (self->state.stopping) return self->waiting.reset();
                        self->answer(response, keepAlive);
                    });
                };
                if (route(r, reply)) {
                    waiting = shared_from_this();  // kept until the answer comes
                    stream.expires_never();
                    return;
                }
            }
            answer(state.respond(r), keepAlive);
        }
        static HttpResponse plain(int status, const char* text) {
            HttpResponse r;
            r.status = status;
            r.body.assign(text, text + std::strlen(text));
            return r;
        }
        // `drain`: the rest of the request is read and dropped for a while after the answer, so
        // that a client still sending gets to read it rather than a reset connection.
        void answer(const HttpResponse& r, bool keepAlive, bool drain = false) {
            waiting.reset();
            auto response = std::make_shared<http::response<http::vector_body<uint8_t>>>();
            response->version(11);
            response->result(static_cast<http::status>(r.status));
            response->set(http::field::server, "zarb-server");
            response->set(http::field::content_type, r.contentType);
            response->set("X-Content-Type-Options", "nosniff");
            for (const auto& [name, value] : r.headers) response->set(name, value);
            response->body() = r.body;
            response->keep_alive(keepAlive);
            response->prepare_payload();
            stream.expires_after(kRequestTime);
            http::async_write(stream, *response,
                              [self = shared_from_this(), response, keepAlive, drain](beast::error_code ec, std::size_t) {
                                  if (!ec && drain) return self->drainRest();
                                  if (ec || !keepAlive) return self->closeNow();
                                  self->read();
                              });
        }
        void drainRest() {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.expires_after(kDrainTime);
            drained = 0;
            drainSome();
        }
        void drainSome() {
            if (!scratch) scratch = std::make_unique<std::array<char, 65536>>();
            stream.async_read_some(asio::buffer(*scratch), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->drained += n;
                if (ec || self->drained > kMostDrained) return self->stream.close();
                self->drainSome();
            });
        }
        void closeNow() {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.close();
        }

        State& state;
        beast::tcp_stream stream;
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
        std::optional<LargeBodies> large;
        std::shared_ptr<Visitor> waiting;
        std::unique_ptr<std::array<char, 65536>> scratch;
        std::size_t drained = 0;
    };

    explicit State(ServerOptions o) : options(std::move(o)), acceptor(io), timer(io), events(io) {
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        if (set < 0) throw std::runtime_error(std::string("no event set: ") + std::strerror(errno));
        events.assign(set);
        relay = std::make_unique<Relay>(options.limits, *this, kernelRandom);
        if (options.site) {
            std::string error;
            site = StaticSite::open(*options.site, error);
            if (!site) throw std::runtime_error(error);
        }
        bind();
    }

    void bind() {
        boost::system::error_code ec;
        std::vector<tcp::endpoint> endpoints;
        if (options.listen.host.empty()) {
            endpoints = {tcp::endpoint(tcp::v6(), options.listen.port), tcp::endpoint(tcp::v4(), options.listen.port)};
        } else {
            tcp::resolver resolver(io);
            auto results = resolver.resolve(options.listen.host, std::to_string(options.listen.port),
                                            tcp::resolver::passive, ec);
            if (ec) throw std::runtime_error(options.listen.host + ": " + ec.message());
            for (const auto& r : results) endpoints.push_back(r.endpoint());
        }
        std::string why = "no address to listen on";
        for (const tcp::endpoint& e : endpoints) {
            acceptor.close(ec);
            acceptor.open(e.protocol(), ec);
            if (ec) {
                why = ec.message();
                continue;
            }
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
            // Every address: the IPv6 socket takes IPv4 as well where the system lets it.
            if (e.address().is_v6() && options.listen.host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
            acceptor.bind(e, ec);
            if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (!ec) return;
            why = ec.message();
        }
        throw std::runtime_error("cannot listen on " + (options.listen.host.empty() ? std::string("every address") : options.listen.host) +
                                 " port " + std::to_string(options.listen.port) + ": " + why);
    }

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (stopping || !acceptor.is_open()) return;
            if (!ec) {
                socket.set_option(tcp::no_delay(true), ec);
                auto visitor = std::make_shared<Visitor>(*this, std::move(socket));
                std::erase_if(visitors, [](const std::weak_ptr<Visitor>& v) { return v.expired(); });
                visitors.push_back(visitor);
                visitor->read();
            }
            accept();
        });
    }

    void tick() {
        timer.expires_after(kTickEvery);
        timer.async_wait([this](beast::error_code ec) {
            if (ec || stopping) return;
            const uint64_t now = nowMs();
            relay->tick(now);
            flush();
            closeLate(now);
            tick();
        });
    }

    // Everything closes; the handlers still pending end with an error and let go.
    void shutdown() {
        if (stopping) return;
        stopping = true;
        boost::system::error_code ignored;
        acceptor.close(ignored);
        timer.cancel();
        std::unordered_map<ConnectionId, std::shared_ptr<Player>> all;
        all.swap(players);
        for (auto& [id, player] : all) {
            player->closing = true;
            player->closeSocket();
        }
        for (auto& [until, p] : closingUntil)
            if (std::shared_ptr<Player> player = p.lock()) player->closeSocket();
        closingUntil.clear();
        std::vector<std::shared_ptr<Player>> left;
        for (auto& [key, player] : watched) left.push_back(player);
        for (const std::shared_ptr<Player>& player : left) player->closeSocket();
        dirty.clear();
        events.cancel(ignored);
        for (const std::weak_ptr<Visitor>& v : visitors)
            if (std::shared_ptr<Visitor> visitor = v.lock()) visitor->cancel();
        visitors.clear();
    }

    std::optional<LargeBodies> largeBodiesOf(http::verb method, const std::string& target) const {
        if (method != http::verb::post) return std::nullopt;
        for (const LargeBodies& b : largeBodies)
            if (b.path == pathOf(target)) return b;
        return std::nullopt;
    }

    HttpResponse respond(const HttpRequest& r) {
        for (const HttpRoute& route : routes)
            if (std::optional<HttpResponse> answer = route(r)) return *answer;
        if (!site) return Visitor::plain(404, "nothing here\n");
        if (r.method != "GET" && r.method != "HEAD") {
            HttpResponse refused = Visitor::plain(405, "only GET and HEAD\n");
            refused.headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        StaticAnswer found = site->find(r.target);
        if (found.status != 200) return Visitor::plain(found.status, found.status == 400 ? "bad path\n" : "not found\n");
        HttpResponse ok;
        ok.contentType = found.file->contentType;
        ok.headers.emplace_back("Cache-Control", "no-cache");
        if (r.method == "GET") ok.body = std::move(found.file->bytes);
        return ok;
    }

    // RelayOutput
    void send(ConnectionId connection, const Bytes& frame) override {
        auto it = players.find(connection);
        if (it != players.end()) it->second->send(frame);
    }
    void close(ConnectionId connection) override {
        auto it = players.find(connection);
        if (it == players.end()) return;
        std::shared_ptr<Player> player = it->second;
        players.erase(it);
        player->close();
    }

    ServerOptions options;
    asio::io_context io{1};
    tcp::acceptor acceptor;
    asio::steady_timer timer;
    asio::posix::stream_descriptor events;  // the WebSocket connections' event set
    std::unordered_map<Player*, std::shared_ptr<Player>> watched;  // those in it
    std::unique_ptr<Relay> relay;
    std::optional<StaticSite> site;
    std::vector<HttpRoute> routes;
    std::vector<LaterHttpRoute> laterRoutes;
    std::vector<LargeBodies> largeBodies;
    std::unordered_map<ConnectionId, std::shared_ptr<Player>> players;
    std::vector<uint8_t> readBuffer = std::vector<uint8_t>(64 * 1024);  // every connection's reads
    std::vector<std::shared_ptr<Player>> dirty;                        // with frames to write
    bool flushPosted = false;
    std::deque<std::pair<uint64_t, std::weak_ptr<Player>>> closingUntil;
    std::vector<std::weak_ptr<Visitor>> visitors;
    ConnectionId nextId = 1;
    bool stopping = false;
    std::atomic<bool> running{false};
};

Server::Server(ServerOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Server::~Server() {
    // run() has returned (or never ran): what is left ends here, on this thread.
    state_->shutdown();
    state_->io.restart();
    state_->io.poll();
}

uint16_t Server::port() const {
    boost::system::error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
}

void Server::run() {
    state_->running = true;
    state_->accept();
    state_->tick();
    state_->watchEvents();
    state_->io.run();
    state_->running = false;
}

void Server::stop() {
    State* s = state_.get();
    asio::post(s->io, [s] { s->shutdown(); });
}

void Server::addRoute(HttpRoute route) { state_->routes.push_back(std::move(route)); }

void Server::addLaterRoute(LaterHttpRoute route) { state_->laterRoutes.push_back(std::move(route)); }

void Server::allowLargeBodies(LargeBodies bodies) { state_->largeBodies.push_back(std::move(bodies)); }

void Server::onFinished(std::function<void(FinishedSession)> f) { state_->relay->onFinished = std::move(f); }

Server::Counts Server::counts() const { return {state_->relay->sessions(), state_->relay->connections()}; }

}  // namespace zarb::server
