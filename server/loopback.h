// A server in the same process and links to it that need no socket: the relay behind a lock,
// each link one connection to it. Two headless programs play a session through it in one test,
// each on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/link.h"
#include "server/relay.h"

namespace zarb::server {

class LoopbackLink;

class LoopbackServer final : public RelayOutput {
public:
    explicit LoopbackServer(RelayLimits limits = {});
    ~LoopbackServer() override;

    // A link whose first frame is `hello`.
    std::unique_ptr<LoopbackLink> connect(const net::Hello& hello, const std::string& address = "127.0.0.1");
    // The sessions that are over, as the relay handed them on.
    std::vector<FinishedSession> finished();
    // Runs `f` on the relay with the lock held.
    template <typename F>
    auto withRelay(F f) {
        std::lock_guard lock(mutex_);
        return f(relay_);
    }

    // RelayOutput, called with the lock held.
    void send(ConnectionId connection, const Bytes& frame) override;
    void close(ConnectionId connection) override;

private:
    friend class LoopbackLink;
    void fromLink(ConnectionId connection, const std::vector<uint8_t>& bytes);
    void linkClosed(ConnectionId connection);
    static uint64_t nowMs();

    std::mutex mutex_;
    Relay relay_;
    std::map<ConnectionId, LoopbackLink*> links_;
    std::vector<FinishedSession> finished_;
    ConnectionId next_ = 1;
    bool stopping_ = false;
    std::condition_variable stopped_;
    std::thread ticker_;
};

class LoopbackLink final : public net::Link {
public:
    ~LoopbackLink() override;

    void send(const net::Frame& frame) override;
    std::optional<net::Frame> receive() override;
    void wait(uint32_t ms) override;
    uint64_t nowMs() override;
    uint32_t rttMs() override { return 1; }
    uint32_t peerRttMs() override { return 1; }
    net::LinkState state() override;
    void close(uint32_t ms) override;

    // Cuts the link as a network would: the server notices only when it hears nothing.
    void cut();

private:
    friend class LoopbackServer;
    LoopbackLink(LoopbackServer& server, ConnectionId id) : server_(server), id_(id) {}
    void deliver(const net::Frame& frame);
    void closedByServer();
    bool beating();

    LoopbackServer& server_;
    ConnectionId id_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<net::Frame> inbox_;
    bool open_ = true;
    bool cut_ = false;
    uint64_t closedMs_ = 0;
};

}  // namespace zarb::server
