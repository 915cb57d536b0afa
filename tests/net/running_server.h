// The real server on a free port of the loopback address, on a thread of its own, and a bare
// WebSocket client that sends whatever bytes a test wants it to.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/frames.h"
#include "server/server.h"

namespace zarb::testing {

// Gives a test both ends of a connection: a server running on its own thread, and clients driven
// entirely from the test's thread. A test builds a RunningServer, reads the chosen port from
// server.port() and opens clients to it. A RawClient reads only while next() or nextOf() is
// called, so answers wait in the socket until the test asks for them. Sessions that end are
// gathered under a mutex, and stop() or the destructor ends the thread.
struct RunningServer {
    explicit RunningServer(server::ServerOptions options = loopback()) : server(options) {
        // Set before the thread starts, so run() never goes without it. The lock lets a test read
        // the list while sessions are still ending.
        server.onFinished([this](server::FinishedSession f) {
            std::lock_guard lock(mutex);
            finished.push_back(std::move(f));
        });
        // Started in the constructor's body because mutex and finished are declared after thread
        // and have to exist before the callback can touch them.
        thread = std::thread([this] { server.run(); });
    }
    ~RunningServer() { stop(); }
    void stop() {
        if (!thread.joinable()) return;
        server.stop();
        thread.join();
    }
    static server::ServerOptions loopback() {
        server::ServerOptions o;
        // Port 0 makes the system pick a free port, so tests can run side by side.
        o.listen = {"127.0.0.1", 0};
        return o;
    }
    std::vector<server::FinishedSession> finishedSessions() {
        std::lock_guard lock(mutex);
        return finished;
    }

    server::Server server;
    std::thread thread;
    std::mutex mutex;
    std::vector<server::FinishedSession> finished;
};

// A WebSocket client that speaks frames, or anything else.
class RawClient {
public:
    explicit RawClient(uint16_t port, const std::string& path = "/play") : ws_(io_) {
        namespace asio = boost::asio;
        asio::ip::tcp::resolver resolver(io_);
        asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.handshake("127.0.0.1:" + std::to_string(port), path);
        ws_.binary(true);
    }
    void sendBytes(const std::vector<uint8_t>& bytes, bool text = false) {
        // text() and binary() set one mode that lasts, hence the reset below. A failed write is
        // not reported here: the server may close while a test is still sending, and the next read
        // shows that.
        ws_.text(text);
        boost::beast::error_code ec;
        ws_.write(boost::asio::buffer(bytes), ec);
        ws_.binary(true);
    }
    void send(const net::Frame& frame) { sendBytes(net::encode(frame)); }

    // The next frame other than a Pong, or nothing once the connection has closed (closed()
    // then holds) or `ms` have passed.
    std::optional<net::Frame> next(int ms = 5000) {
        // One deadline for the whole call, so that skipped Pongs do not lengthen the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!closed_) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::milliseconds(0)) return std::nullopt;
            bool done = false;
            boost::beast::error_code error;
            buffer_.clear();
            ws_.async_read(buffer_, [&](boost::beast::error_code ec, std::size_t) {
                done = true;
                error = ec;
            });
            // A context that has run out of work stays stopped, and run_for() would return at once
            // without this.
            io_.restart();
            io_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
            if (!done) {
                // The read's handler refers to done and error on this stack, so the cancelled read
                // has to finish before the return; run() waits for that.
                boost::beast::get_lowest_layer(ws_).cancel();
                io_.restart();
                io_.run();
                return std::nullopt;
            }
            if (error) {
                closed_ = true;
                // The code stays 0 when the connection broke without a close frame.
                closeCode_ = ws_.reason().code;
                return std::nullopt;
            }
            const auto data = buffer_.cdata();
            net::Decoded d = net::decode(static_cast<const uint8_t*>(data.data()), data.size());
            if (!d.frame) return std::nullopt;
            if (std::holds_alternative<net::Pong>(*d.frame)) continue;
            return d.frame;
        }
        return std::nullopt;
    }
    // The next frame of kind T, skipping others.
    template <typename T>
    std::optional<T> nextOf(int ms = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            std::optional<net::Frame> f = next(ms);
            if (!f) return std::nullopt;
            // Never found for T = Pong, since next() drops those.
            if (T* t = std::get_if<T>(&*f)) return *t;
        }
        return std::nullopt;
    }
    bool closed() const { return closed_; }
    int closeCode() const { return closeCode_; }

private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    bool closed_ = false;
    int closeCode_ = 0;
};

// One HTTP/1.1 request; the status, the content type and the body.
struct HttpAnswer {
    int status = 0;
    std::string contentType;
    std::string body;
};
inline HttpAnswer httpRequest(uint16_t port, const std::string& method, const std::string& target) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::ip::tcp::resolver resolver(io);
    asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD may name a body length but sends no body; without this the read would wait
    // for one.
    parser.skip(method == "HEAD");
    http::read(socket, buffer, parser);
    const auto& response = parser.get();
    return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]), response.body()};
}

}  // namespace zarb::testing
