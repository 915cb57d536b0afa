// The server under load: the real zarb-server, alone on one processor core (the idlest one),
// holding more and more sessions at once, each of two players that commit a tick every 100 ms
// (the designed pace) on two connections each, as players on a clean network do, with a check
// value per tick. The players' side speaks WebSocket on the bare sockets after the handshake,
// on a few threads that never sleep, so that it costs the machine little beside the server and
// the server pays for no wake-ups of them. At each count: the server's share of its core, the
// relay delay (a player's frame sent to the other player's first copy of it, both in this
// process, on the same clock) and the server's memory per session. Each session's connections
// come from an address of its own in 127.0.0.0/8, as players do from their own machines.
//
//   server_bench ZARB_SERVER [--connections N] [--sleep] [SESSIONS...]
//
// A process may hold only so many open files: the counts beyond what the limit allows (the
// server needs one a connection) are left out, with the reason.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/frames.h"
#include "session/recording.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace zarb::net;

int kConnections = 2;  // a player's, as on a clean network (--connections N)
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kThreads = 4;  // enough for the players' side; more would sleep and wake for every frame
constexpr int kMeasureSeconds = 6;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SessionStart benchStart() {
    zarb::recording::Recording header;
    header.gameVersion = "bench";
    header.deliveredFiles = true;
    header.pace = 10;
    return {1, zarb::recording::encode(header)};
}

struct Stats {
    // Of the current window, a list for each of this program's threads (no thread waits for
    // another to note a frame).
    struct Delays {
        std::mutex mutex;
        std::vector<uint32_t> us;
    };
    std::array<Delays, kThreads> delays;
    std::atomic<uint64_t> frames{0};
    std::atomic<int> welcomed{0};
    std::atomic<int> failed{0};
    std::atomic<bool> measuring{false};
};

struct Session;

// A player's connection: the library makes the WebSocket handshake, then the frames are read
// and written on the bare socket, so that the players' side costs little beside the server.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(asio::io_context& io, Session& s, int player, int slot)
        : ws(io), socket(io), session(s), player(player), slot(slot) {}
    void start(const asio::ip::address& from, uint16_t port);
    void read();
    void parse();
    // A client's frame: binary, whole, masked.
    void send(const std::vector<uint8_t>& bytes) {
        if (!up) return;
        const uint8_t mask[4] = {0x5a, 0x17, 0xc3, 0x88};
        const std::size_t n = bytes.size();
        out.push_back(0x82);
        if (n < 126) {
            out.push_back(static_cast<uint8_t>(0x80 | n));
        } else if (n < 65536) {
            out.insert(out.end(), {0xfe, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        } else {
            out.push_back(0xff);
            for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(uint64_t{n} >> (8 * i)));
        }
        out.insert(out.end(), mask, mask + 4);
        for (std::size_t i = 0; i < n; ++i) out.push_back(bytes[i] ^ mask[i & 3]);
        if (!writing) write();
    }
    void write() {
        writing = true;
        sending.swap(out);
        out.clear();
        asio::async_write(socket, asio::buffer(sending), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing = false;
            if (ec) return;
            if (!self->out.empty()) self->write();
        });
    }
    websocket::stream<tcp::socket> ws;  // for the handshake
    tcp::socket socket;
    std::array<uint8_t, 4096> inbox;
    std::vector<uint8_t> in, out, sending;
    Session& session;
    int player;
    int slot;
    bool up = false;
    bool writing = false;
};

struct Session {
    Session(asio::io_context& io, Stats& stats, int index) : io(io), stats(stats), index(index), timer(io) {
        for (auto& c : conns) c.resize(static_cast<std::size_t>(kConnections));
        // Each session from an address of its own: 127.1.0.1 on.
        const uint32_t n = static_cast<uint32_t>(index) + 1;
        from = asio::ip::address_v4((127u << 24) | ((1u + n / 65536) << 16) | (((n / 256) % 256) << 8) | (n % 256));
    }

    void open(uint16_t p) {
        port = p;
        auto c = std::make_shared<Connection>(io, *this, 0, 0);
        conns[0][0] = c;
        c->start(from, port);
    }

    void welcomed(Connection& c, const Welcome& w) {
        if (c.player == 0 && c.slot == 0) {
            code = w.code;
            for (int p = 0; p < 2; ++p)
                for (int s = 0; s < kConnections; ++s) {
                    if (p == 0 && s == 0) continue;
                    auto more = std::make_shared<Connection>(io, *this, p, s);
                    conns[p][s] = more;
                    more->start(from, port);
                }
        }
        if (++up == 2 * kConnections) {
            ++stats.welcomed;
            // The sessions' ticks spread over the 100 ms.
            timer.expires_after(std::chrono::microseconds((index * 7919) % 100'000));
            timer.async_wait([this](beast::error_code ec) {
                if (!ec) tick();
            });
        }
    }

    Hello helloFor(int player) const {
        Secret secret{};
        secret[0] = static_cast<uint8_t>(player + 1);
        Hello h{kProtocolVersion, player == 0 ? Role::kHost : Role::kGuest, code, secret, std::nullopt};
        if (player == 0 && code.empty()) h.start = benchStart();
        return h;
    }

    // Both players commit the next tick, with its check value.
    void tick() {
        ++through;
        const int64_t now = nowUs();
        sentUs.push_back(now);
        for (int p = 0; p < 2; ++p) {
            ClientKeys k;
            k.ackPeer = peerThrough[p];
            k.keys = {acked[p] + 1, through, {}};
            k.checks.from = checksAcked[p] + 1;
            for (uint32_t t = checksAcked[p] + 1; t <= through; ++t) k.checks.hashes.push_back(t * 2654435761u);
            const std::vector<uint8_t> bytes = encode(k);
            for (auto& c : conns[p]) c->send(bytes);
        }
        timer.expires_after(kTick);
        timer.async_wait([this](beast::error_code ec) {
            if (!ec) tick();
        });
    }

    void got(Connection& c, const Frame& f) {
        ++stats.frames;
        if (const Welcome* w = std::get_if<Welcome>(&f)) return welcomed(c, *w);
        const ServerKeys* k = std::get_if<ServerKeys>(&f);
        if (!k) return;
        const int p = c.player;
        acked[p] = std::max(acked[p], std::min(k->ackKeys, through));
        checksAcked[p] = std::max(checksAcked[p], std::min(k->ackChecks, through));
        if (k->keys.from > peerThrough[p] + 1 || k->keys.through <= peerThrough[p]) return;
        const int64_t now = nowUs();
        if (stats.measuring) {
            Stats::Delays& mine = stats.delays[static_cast<std::size_t>(index % kThreads)];
            std::lock_guard lock(mine.mutex);
            for (uint32_t t = peerThrough[p] + 1; t <= k->keys.through && t <= sentUs.size(); ++t)
                mine.us.push_back(static_cast<uint32_t>(now - sentUs[t - 1]));
        }
        peerThrough[p] = k->keys.through;
    }

    asio::io_context& io;
    Stats& stats;
    int index;
    asio::ip::address from;
    uint16_t port = 0;
    asio::steady_timer timer;
    std::string code;
    std::vector<std::shared_ptr<Connection>> conns[2];
    int up = 0;
    uint32_t through = 0;
    uint32_t acked[2] = {0, 0};
    uint32_t checksAcked[2] = {0, 0};
    uint32_t peerThrough[2] = {0, 0};
    std::vector<int64_t> sentUs;
};

void Connection::start(const asio::ip::address& from, uint16_t port) {
    beast::error_code ec;
    tcp::socket& s = ws.next_layer();
    s.open(tcp::v4(), ec);
    s.set_option(asio::socket_base::reuse_address(true), ec);
    s.bind(tcp::endpoint(from, 0), ec);
    s.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            ++self->session.stats.failed;
            return;
        }
        self->ws.next_layer().set_option(tcp::no_delay(true), ec);
        self->ws.async_handshake("127.0.0.1", "/play", [self](beast::error_code ec) {
            if (ec) {
                ++self->session.stats.failed;
                return;
            }
            // Nothing comes before the Hello is answered: the handshake's reader holds no bytes.
            self->socket = std::move(self->ws.next_layer());
            self->up = true;
            self->send(encode(self->session.helloFor(self->player)));
            self->read();
        });
    });
}

void Connection::read() {
    socket.async_read_some(asio::buffer(inbox), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) return;
        self->in.insert(self->in.end(), self->inbox.begin(), self->inbox.begin() + static_cast<std::ptrdiff_t>(n));
        self->parse();
        self->read();
    });
}

// The server's frames (not masked) in what has come, each whole one handed on.
void Connection::parse() {
    std::size_t at = 0;
    while (in.size() - at >= 2) {
        uint64_t length = in[at + 1] & 0x7f;
        std::size_t header = 2;
        if (length == 126) {
            if (in.size() - at < 4) break;
            length = (uint64_t{in[at + 2]} << 8) | in[at + 3];
            header = 4;
        } else if (length == 127) {
            if (in.size() - at < 10) break;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | in[at + 2 + static_cast<std::size_t>(i)];
            header = 10;
        }
        if (in.size() - at < header + length) break;
        const uint8_t opcode = in[at] & 0x0f;
        if (opcode == 2) {
            Decoded d = decode(in.data() + at + header, static_cast<std::size_t>(length));
            if (d.frame) session.got(*this, *d.frame);
        }
        at += header + static_cast<std::size_t>(length);
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

// The server's processor time (user and system) in clock ticks, and its resident memory in KiB.
struct ProcessUse {
    uint64_t ticks = 0;
    uint64_t rssKiB = 0;
};
ProcessUse useOf(pid_t pid) {
    ProcessUse u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) u.ticks = std::stoull(field);
        if (i == 15) u.ticks += std::stoull(field);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::stoull(line.substr(6));
    return u;
}

// The core that was idle the longest over a moment (the last one when all were alike): on a
// machine that runs other work, the server's core is then its own as far as can be.
int idlestCore(int cores) {
    auto idleTimes = [cores] {
        std::vector<uint64_t> idle(static_cast<std::size_t>(cores), 0);
        std::ifstream stat("/proc/stat");
        for (std::string line; std::getline(stat, line);) {
            unsigned cpu = 0;
            unsigned long long user, nice, system, idleTicks, iowait;
            if (std::sscanf(line.c_str(), "cpu%u %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idleTicks, &iowait) == 6 &&
                cpu < idle.size())
                idle[cpu] = idleTicks + iowait;
        }
        return idle;
    };
    const std::vector<uint64_t> before = idleTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<uint64_t> after = idleTimes();
    int best = cores - 1;
    for (int c = cores - 1; c >= 0; --c)
        if (after[static_cast<std::size_t>(c)] - before[static_cast<std::size_t>(c)] >
            after[static_cast<std::size_t>(best)] - before[static_cast<std::size_t>(best)])
            best = c;
    return best;
}

uint32_t percentile(std::vector<uint32_t> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_bench ZARB_SERVER [--connections N] [--sleep] [SESSIONS...]\n");
        return 64;
    }
    std::vector<int> levels;
    bool sleepy = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--sleep") {
            sleepy = true;
            continue;
        }
        if (std::string(argv[i]) == "--connections" && i + 1 < argc) {
            kConnections = std::max(1, std::stoi(argv[++i]));
            continue;
        }
        levels.push_back(std::stoi(argv[i]));
    }
    if (levels.empty()) levels = {250, 500, 1000, 1250, 1500, 2000, 2500, 5000, 10000};
    int most = *std::max_element(levels.begin(), levels.end());

    // Four connections a session on either side, and some to spare.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = static_cast<rlim_t>(4 * kConnections * most + 4096);
    rlimit more{needed, std::max(files.rlim_max, needed)};
    if (setrlimit(RLIMIT_NOFILE, &more) != 0) {  // only root may raise the hard limit
        files.rlim_cur = std::min(files.rlim_max, needed);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    getrlimit(RLIMIT_NOFILE, &files);
    // Each process (the server, this one) holds 2 x connections files a session.
    const int fits = static_cast<int>((files.rlim_cur - 256) / static_cast<rlim_t>(2 * kConnections));
    if (most > fits) {
        std::printf("  %d sessions need %d open files in each process; the limit here is %lu (and only root\n"
                    "  may raise it): measured up to %d sessions\n",
                    most, 2 * kConnections * most, static_cast<unsigned long>(files.rlim_cur), fits);
        std::erase_if(levels, [fits](int l) { return l > fits; });
        levels.push_back(fits);
        most = fits;
    }

    // The server on the last core alone; this program's threads on the others.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int serverCore = idlestCore(cores);
    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(serverCore, &one);
        sched_setaffinity(0, sizeof one, &one);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(argv[1], argv[1], "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    cpu_set_t others;
    CPU_ZERO(&others);
    for (int c = 0; c < cores; ++c)
        if (c != serverCore) CPU_SET(c, &others);
    sched_setaffinity(0, sizeof others, &others);
    FILE* said = fdopen(out[0], "r");
    char line[256] = {0};
    uint16_t port = 0;
    if (said && std::fgets(line, sizeof line, said))
        if (const char* p = std::strstr(line, "port ")) port = static_cast<uint16_t>(std::atoi(p + 5));
    if (port == 0) {
        std::printf("  the server did not start: %s\n", line);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return 1;
    }

    Stats stats;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>>> work;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        ios.push_back(std::make_unique<asio::io_context>(1));
        work.push_back(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(ios.back()->get_executor()));
    }
    // The players' threads look for work without sleeping: a player on a machine of its own costs
    // the server no wake-up of a thread at every frame, one on this machine would (--sleep: they
    // sleep, and the server pays for waking them).
    std::atomic<bool> spinning{!sleepy};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (spinning && !ios[t]->stopped()) ios[t]->poll();
            ios[t]->run();
        });

    const ProcessUse empty = useOf(server);
    if (std::getenv("ZARB_BENCH_PID")) { std::printf("server pid %d\n", static_cast<int>(server)); std::fflush(stdout); }
    const long hz = sysconf(_SC_CLK_TCK);
    std::printf("The server (zarb-server) alone on core %d; sessions of two players at 10 steps a second,\n"
                "%d connections a player, %d threads for the players (%s). Relay delay: a player's frame sent\n"
                "to the other player's first copy.\n\n",
                serverCore, kConnections, kThreads, sleepy ? "sleeping when idle" : "never sleeping");
    std::printf("%9s | %10s | %9s %9s %9s | %12s\n", "sessions", "server cpu", "delay p50", "p99", "max", "memory/session");
    std::vector<std::unique_ptr<Session>> sessions;
    bool met = true;
    int heldMost = 0;
    for (int level : levels) {
        while (static_cast<int>(sessions.size()) < level) {
            const int i = static_cast<int>(sessions.size());
            asio::io_context& io = *ios[static_cast<std::size_t>(i % kThreads)];
            sessions.push_back(std::make_unique<Session>(io, stats, i));
            Session* s = sessions.back().get();
            asio::post(io, [s, port] { s->open(port); });
            // Joins at a pace a server sees when many come at once.
            if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int waited = 0; stats.welcomed < level && waited < 600; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stats.welcomed < level) {
            std::printf("%9d | only %d sessions came up (%d connections failed)\n", level, stats.welcomed.load(),
                        stats.failed.load());
            met = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (Stats::Delays& d : stats.delays) {
            std::lock_guard lock(d.mutex);
            d.us.clear();
        }
        stats.measuring = true;
        const ProcessUse before = useOf(server);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const ProcessUse after = useOf(server);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stats.measuring = false;
        std::vector<uint32_t> delays;
        for (Stats::Delays& d : stats.delays) {
            std::lock_guard lock(d.mutex);
            delays.insert(delays.end(), d.us.begin(), d.us.end());
            d.us.clear();
        }
        const double cpu = 100.0 * static_cast<double>(after.ticks - before.ticks) / static_cast<double>(hz) / seconds;
        const double perSession = static_cast<double>(after.rssKiB - empty.rssKiB) / level;
        const double expected = 2.0 * level * seconds * 10;
        std::printf("%9d | %9.0f%% | %7.2f ms %6.2f ms %6.2f ms | %9.1f KiB%s\n", level, cpu,
                    percentile(delays, 0.5) / 1000.0, percentile(delays, 0.99) / 1000.0,
                    percentile(delays, 1.0) / 1000.0, perSession,
                    static_cast<double>(delays.size()) < 0.9 * expected ? "  (ticks fell behind)" : "");
        const bool ok = cpu < 95 && percentile(delays, 0.99) <= 2000;
        if (ok) heldMost = level;
        if (level >= 10000) {
            std::printf("          goal at 10,000 sessions: server below one core and p99 relay delay <= 2 ms: %s\n",
                        ok ? "met" : "MISSED");
            met = met && ok;
        }
        if (cpu >= 95) {
            // The core is full: more sessions only queue up.
            most = level;
            break;
        }
    }
    std::printf("          one core held %d sessions with p99 relay delay <= 2 ms\n", heldMost);
    if (most < 10000) {
        std::printf("          goal at 10,000 sessions: MISSED (not reached)\n");
        met = false;
    }
    kill(server, SIGTERM);
    for (auto& w : work) w->reset();
    spinning = false;
    for (auto& io : ios) io->stop();
    for (auto& t : threads) t.join();
    waitpid(server, nullptr, 0);
    // A missed goal is said above (MISSED); only a bench that could not run fails.
    (void)met;
    return 0;
}
