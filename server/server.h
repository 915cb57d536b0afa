// The server around the relay: one thread that accepts TCP connections, speaks HTTP/1.1 on them
// and WebSocket on /play, hands the relay every frame and carries out what it sends, ticks its
// timers, and answers other HTTP requests from routes (more can be added: the high-score
// table's, say) and, with a site folder, from the web page's static files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/relay.h"

namespace zarb::server {

// Where to listen: a host (empty: every address, IPv6 and IPv4) and a port (0: any free one).
struct ListenAddress {
    std::string host;
    uint16_t port = 8765;
};
// "HOST:PORT", "[v6]:PORT", ":PORT" or "PORT"; nothing when it is none of those.
std::optional<ListenAddress> parseListenAddress(const std::string& text);

struct HttpRequest {
    std::string method;
    std::string target;
    std::string body;
    std::string address;  // the client's address ("127.0.0.1", "::1")
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request, or nothing when the route has nothing to say about it.
using HttpRoute = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

// The answer to a request taken by a route that answers later: called once, from any thread,
// also after the server stopped (it is then dropped).
using HttpReply = std::function<void(HttpResponse)>;
// Takes a request to answer later through `reply` (true), or leaves it to the next route
// (false). It runs on the server's thread and must not block.
using LaterHttpRoute = std::function<bool(HttpRequest& request, const HttpReply& reply)>;

// Requests whose bodies may be larger than an ordinary request's: a POST to `path` may carry
// up to `limit` bytes, and one larger (by its Content-Length, before its body is read, or
// while a chunked body is read) gets `tooLarge`. Runs on the server's thread.
struct LargeBodies {
    std::string path;
    std::size_t limit = 0;
    HttpResponse tooLarge;
    // Asked with the request's method, target and address, before its body is read: an answer
    // refuses it there (a flood, say), without reading what it would send.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
};

struct ServerOptions {
    ListenAddress listen;
    std::optional<std::string> site;  // the web page's folder
    RelayLimits limits;
    // A frame larger than the relay takes is still read up to this, so that it can be answered
    // with a clear Error; beyond it the WebSocket layer closes the connection (status 1009).
    std::size_t largestMessageRead = 4 * net::kLargestFrame;
};

class Server {
public:
    // Binds the address; throws std::runtime_error with the reason when it cannot.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port it listens on (the one chosen, for port 0).
    uint16_t port() const;
    // Runs in this thread until stop().
    void run();
    // From any thread: the listener closes, every connection closes, run() returns. The server
    // is destroyed only once run() has returned.
    void stop();

    // Before run(): a route for HTTP requests, asked before the static files.
    void addRoute(HttpRoute route);
    // Before run(): a route that answers later (after work on other threads), asked before
    // the routes of addRoute.
    void addLaterRoute(LaterHttpRoute route);
    // Before run(): lets POST requests to one path carry a larger body.
    void allowLargeBodies(LargeBodies bodies);
    // Before run(): called on the server's thread for every session that is over.
    void onFinished(std::function<void(FinishedSession)> f);

    struct Counts {
        std::size_t sessions = 0;
        std::size_t connections = 0;
    };
    // From the server's thread (a route, say).
    Counts counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarb::server
