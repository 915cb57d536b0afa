/*
 * Runs the relay inside the process, behind one lock, with a ticker thread in place of the
 * network's clock and heartbeats. A link's send() encodes a frame and goes into the relay through
 * fromLink(); the relay answers through send() and close(), which find the link by its id and fill
 * its inbox or mark it closed. Locks are taken in one order, the server's before the link's, so a
 * link lets go of its own before it calls the server; otherwise two threads could wait for each
 * other for ever. The caller owns the links; links_ holds plain pointers.
 */
#include "server/loopback.h"

#include <chrono>
#include <random>

namespace zarb::server {

namespace {

// Test codes need no secrecy: a generator of the standard library, seeded from the device.
void testRandom(uint8_t* out, std::size_t n) {
    static std::mutex m;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(m);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(engine());
}

}  // namespace

uint64_t LoopbackServer::nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

LoopbackServer::LoopbackServer(RelayLimits limits) : relay_(limits, *this, testRandom) {
    relay_.onFinished = [this](FinishedSession f) { finished_.push_back(std::move(f)); };
    ticker_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        uint64_t lastPing = 0;
        while (!stopping_) {
            const uint64_t now = nowMs();
            // The heartbeats of every link that is not cut, as a client's connections send them.
            if (now - lastPing >= 100) {
                lastPing = now;
                const std::vector<uint8_t> ping = net::encode(net::Ping{});
                // Ids are gathered first because received() may come back into close(), which
                // erases from links_ and would spoil a loop over it.
                std::vector<ConnectionId> alive;
                for (auto& [id, link] : links_)
                    if (link->beating()) alive.push_back(id);
                for (ConnectionId id : alive) relay_.received(id, ping.data(), ping.size(), now);
            }
            relay_.tick(now);
            // The wait gives up the lock, which is when links get their turn.
            stopped_.wait_for(lock, std::chrono::milliseconds(5));
        }
    });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Marks each link closed, so one that outlives the server no longer calls into it.
        for (auto& [id, link] : links_) link->closedByServer();
        links_.clear();
    }
    stopped_.notify_all();
    ticker_.join();
}

std::unique_ptr<LoopbackLink> LoopbackServer::connect(const net::Hello& hello, const std::string& address) {
    // Declared before the lock, so that if something throws, the lock goes first: the link's
    // destructor takes the same mutex, through linkClosed().
    std::unique_ptr<LoopbackLink> link;
    std::lock_guard lock(mutex_);
    const ConnectionId id = next_++;
    link.reset(new LoopbackLink(*this, id));
    // Entered before opened(), so what the relay sends from there finds its link.
    links_[id] = link.get();
    // The Hello goes in with the opening, before the heartbeats can.
    const std::vector<uint8_t> bytes = net::encode(hello);
    if (relay_.opened(id, address, nowMs())) relay_.received(id, bytes.data(), bytes.size(), nowMs());
    return link;
}

std::vector<FinishedSession> LoopbackServer::finished() {
    std::lock_guard lock(mutex_);
    return finished_;
}

void LoopbackServer::send(ConnectionId connection, const Bytes& frame) {
    auto it = links_.find(connection);
    if (it == links_.end()) return;
    const net::Decoded decoded = net::decode(*frame);
    if (decoded.frame) it->second->deliver(*decoded.frame);
}

void LoopbackServer::close(ConnectionId connection) {
    auto it = links_.find(connection);
    if (it == links_.end()) return;
    it->second->closedByServer();
    links_.erase(it);
}

void LoopbackServer::fromLink(ConnectionId connection, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    // The link looked at its own state and let go of its lock before coming here, so the server
    // may have closed it in between.
    if (!links_.count(connection)) return;
    relay_.received(connection, bytes.data(), bytes.size(), nowMs());
}

void LoopbackServer::linkClosed(ConnectionId connection) {
    std::lock_guard lock(mutex_);
    // Nothing erased means the server closed first, and the relay is not told again.
    if (links_.erase(connection) == 0) return;
    relay_.closed(connection, nowMs());
}

LoopbackLink::~LoopbackLink() { close(0); }

void LoopbackLink::send(const net::Frame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (!open_ || cut_) return;
    }
    server_.fromLink(id_, net::encode(frame));
}

std::optional<net::Frame> LoopbackLink::receive() {
    std::lock_guard lock(mutex_);
    if (inbox_.empty()) return std::nullopt;
    net::Frame f = std::move(inbox_.front());
    inbox_.pop_front();
    return f;
}

void LoopbackLink::wait(uint32_t ms) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !inbox_.empty(); });
}

uint64_t LoopbackLink::nowMs() { return LoopbackServer::nowMs(); }

net::LinkState LoopbackLink::state() {
    std::lock_guard lock(mutex_);
    net::LinkState s;
    // A cut link is neither connected nor failed; one closed by either side is failed.
    s.connected = open_ && !cut_;
    s.downSinceMs = closedMs_;
    s.failed = !open_;
    if (s.failed) s.message = "the server closed the connection";
    return s;
}

void LoopbackLink::close(uint32_t) {
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        closedMs_ = LoopbackServer::nowMs();
    }
    server_.linkClosed(id_);
}

bool LoopbackLink::beating() {
    std::lock_guard lock(mutex_);
    return open_ && !cut_;
}

// Leaves the link in links_ and tells the relay nothing: beating() turns false, the ticker's pings
// for it stop, and frames both ways are dropped.
void LoopbackLink::cut() {
    std::lock_guard lock(mutex_);
    cut_ = true;
    closedMs_ = LoopbackServer::nowMs();
}

void LoopbackLink::deliver(const net::Frame& frame) {
    if (std::holds_alternative<net::Pong>(frame)) return;  // the heartbeats' answers
    {
        std::lock_guard lock(mutex_);
        if (cut_) return;
        inbox_.push_back(frame);
    }
    arrived_.notify_all();
}

void LoopbackLink::closedByServer() {
    {
        std::lock_guard lock(mutex_);
        if (open_) closedMs_ = LoopbackServer::nowMs();
        open_ = false;
    }
    arrived_.notify_all();
}

}  // namespace zarb::server
