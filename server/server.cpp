#include "server/server.h"

#include <sys/random.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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
    struct Player : std::enable_shared_from_this<Player> {
        Player(State& s, tcp::socket&& socket, ConnectionId id)
            : state(s), ws(std::move(socket)), id(id), address(addressOf(beast::get_lowest_layer(ws).socket())) {}

        void start(http::request<http::string_body> request) {
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = std::chrono::seconds(5);
            timeouts.idle_timeout = websocket::stream_base::none();  // the relay listens for silence
            timeouts.keep_alive_pings = false;
            ws.set_option(timeouts);
            ws.read_message_max(state.options.largestMessageRead);
            ws.binary(true);
            beast::get_lowest_layer(ws).expires_never();
            ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->accepted(ec); });
        }
        void accepted(beast::error_code ec) {
            if (ec) return gone();
            if (!state.relay->opened(id, address, nowMs())) return;
            read();
        }
        void read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->got(ec, n); });
        }
        void got(beast::error_code ec, std::size_t n) {
            if (ec) return gone();
            const auto data = buffer.cdata();
            state.relay->received(id, static_cast<const uint8_t*>(data.data()), n, nowMs());
            buffer.consume(buffer.size());
            if (!closing) read();
        }
        void send(const Bytes& bytes) {
            if (closing) return;
            queued += bytes->size();
            if (queued > kMostQueuedBytes) {
                // It does not take what it is sent: the relay lets it go as any that broke (later,
                // for the relay is sending now).
                closing = true;
                asio::post(state.io, [self = shared_from_this()] { self->gone(); });
                return;
            }
            queue.push_back(bytes);
            if (!writing) write();
        }
        void write() {
            writing = true;
            ws.async_write(asio::buffer(*queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->written(ec);
            });
        }
        void written(beast::error_code ec) {
            writing = false;
            if (ec) return gone();
            queued -= queue.front()->size();
            queue.pop_front();
            if (!queue.empty()) return write();
            if (closing) closeNow();
        }
        // The relay is done with it: what is queued goes out, then the WebSocket closes.
        void close() {
            closing = true;
            if (!writing) closeNow();
        }
        void closeNow() {
            if (closed) return;
            closed = true;
            beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
            ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
                beast::get_lowest_layer(self->ws).close();
            });
        }
        // The other side went away, or the connection broke.
        void gone() {
            if (state.players.erase(id) > 0) state.relay->closed(id, nowMs());
            closing = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
        }

        State& state;
        websocket::stream<beast::tcp_stream> ws;
        ConnectionId id;
        std::string address;
        beast::flat_buffer buffer;
        std::deque<Bytes> queue;
        std::size_t queued = 0;
        bool writing = false;
        bool closing = false;
        bool closed = false;
    };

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

    explicit State(ServerOptions o) : options(std::move(o)), acceptor(io), timer(io) {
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
            relay->tick(nowMs());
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
            beast::error_code e;
            beast::get_lowest_layer(player->ws).socket().close(e);
        }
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
    std::unique_ptr<Relay> relay;
    std::optional<StaticSite> site;
    std::vector<HttpRoute> routes;
    std::vector<LaterHttpRoute> laterRoutes;
    std::vector<LargeBodies> largeBodies;
    std::unordered_map<ConnectionId, std::shared_ptr<Player>> players;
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
