/*
 * Sets up player two when it is not someone at this keyboard: a computer player, or another
 * machine reached through a server. secondPlayerStart() picks the way from the command line, and
 * each way gives back either an exit code or a SecondPlayerRun whose layer the program plays
 * through. The network ways share one Network object: its core and link are made and waited on
 * first, its options are filled in, and only then does finishRun() wrap it up. The run holds a
 * shared pointer to it, so it lives as long as the run does.
 */
#include "programs/second_player_start.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "console/exit_codes.h"
#include "console/posix/real_file_system.h"
#include "content/delivered_table.h"
#include "game/match/computer_player.h"
#include "net/lockstep_devices.h"
#include "net/native/websocket_link.h"
#include "server/server.h"
#include "session/layers.h"
#include "session/second_player_layer.h"

namespace zarb {
namespace {

constexpr uint16_t kDefaultPort = 8765;
// How long a player waits for the server's first answer, and how long --host's own server
// stays for the other machine's end of the session once this one's program has ended.
constexpr uint32_t kWelcomeMs = 15'000;
constexpr auto kServerStaysFor = std::chrono::seconds(10);

std::string hostPort(const std::string& host, uint16_t port) {
    // A colon in the host means an IPv6 address, which needs brackets to keep its own colons apart
    // from the one before the port.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Ctrl+C while the host waits for the other player on the terminal's own screen.
std::atomic<bool> interrupted{false};
// Runs as a signal handler, so it only sets the flag; host() reads it in the condition it waits
// on.
void noteInterrupt(int) { interrupted = true; }

// Whether the server at host:port serves the web page (its index.html), asked for a second
// at most.
bool servesThePage(const std::string& host, uint16_t port) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        asio::ip::tcp::resolver resolver(io);
        http::request<http::empty_body> request{http::verb::head, "/index.html", 11};
        request.set(http::field::host, hostPort(host, port));
        http::response_parser<http::empty_body> parser;
        // An answer to HEAD may carry a Content-Length but has no body. Without skip the parser
        // would wait for bytes that never come.
        parser.skip(true);
        beast::flat_buffer buffer;
        bool ok = false;
        // This limit covers connecting, writing and reading, but not the name lookup, which does
        // not go through the stream. run_for() below stops running handlers after 1.5 s in that
        // case too.
        stream.expires_after(std::chrono::seconds(1));
        resolver.async_resolve(host, std::to_string(port), [&](beast::error_code ec, asio::ip::tcp::resolver::results_type r) {
            if (ec) return;
            stream.async_connect(r, [&](beast::error_code ec2, const asio::ip::tcp::endpoint&) {
                if (ec2) return;
                http::async_write(stream, request, [&](beast::error_code ec3, std::size_t) {
                    if (ec3) return;
                    http::async_read(stream, buffer, parser, [&](beast::error_code ec4, std::size_t) {
                        ok = !ec4 && parser.get().result_int() == 200;
                    });
                });
            });
        });
        io.run_for(std::chrono::milliseconds(1500));
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

// What a server said, as it may reach the terminal: printable characters only, so that no
// server can send the terminal commands of its own.
std::string printable(const std::string& text) {
    std::string out;
    // Works byte by byte, so a character of two UTF-8 bytes comes out as two question marks.
    // Newlines are replaced as well, which keeps a message on one line.
    for (char c : text) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

net::Secret newSecret() {
    net::Secret s{};
    net::randomBytes(s.data(), s.size());
    return s;
}

// A session on two machines as this one plays it: the server (its own, for --host without
// one), the link to it, the lockstep, and what to say at the end.
struct Network {
    std::unique_ptr<server::Server> server;
    std::thread serverThread;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    // Sessions this machine's own server has seen end. Written in the server's callback and read
    // in afterRun(), both under mutex.
    int finished = 0;

    std::unique_ptr<net::Lockstep> core;
    std::unique_ptr<net::WebSocketLink> link;
    net::LockstepDevicesOptions options;
    std::string message;

    ~Network() {
        // The link goes before the server. The server's thread must be joined before the members
        // are destroyed, because destroying a joinable std::thread ends the program.
        link.reset();
        stopServer();
    }
    void startServer(uint16_t port) {
        server::ServerOptions o;
        o.listen = {"", port};
        server = std::make_unique<server::Server>(o);
        server->onFinished([this](server::FinishedSession) {
            std::lock_guard lock(mutex);
            ++finished;
            finishedChanged.notify_all();
        });
        serverThread = std::thread([this] { server->run(); });
    }
    // Once this machine's program has ended: its own server stays until the other machine's
    // has too (the session is over), for a while at most.
    void afterRun() {
        if (!server) return;
        // Nobody ever joined: nothing to wait for.
        if (core->presence(net::kPlayerTwo) == net::Presence::kAbsent) return stopServer();
        std::unique_lock lock(mutex);
        // The count is tested before sleeping, so a session that ended earlier is not missed and
        // the wait returns at once.
        finishedChanged.wait_for(lock, kServerStaysFor, [this] { return finished > 0; });
        // stopServer() joins the server's thread, and the callback takes this same mutex. Joining
        // with the lock held could wait for a thread that is itself waiting for the lock.
        lock.unlock();
        stopServer();
    }
    void stopServer() {
        if (!server) return;
        server->stop();
        // The thread is still inside server->run(), so the object may be freed only after the
        // join.
        if (serverThread.joinable()) serverThread.join();
        server.reset();
    }
    // Why the session could not be made or joined.
    std::string whyNot(const std::string& where) const {
        // Goes from the most telling cause to the least: the server's refusal, the link's error, a
        // link that is not connected, and last a connection on which no answer came.
        if (core->stop() && !core->stop()->message.empty())
            return "the server at " + where + " refused: " + printable(core->stop()->message);
        const net::LinkState state = link->state();
        if (!state.message.empty()) return "no connection to the server at " + where + ": " + printable(state.message);
        if (!state.connected) return "no connection to the server at " + where;
        return "the server at " + where + " did not answer";
    }
};

RunLayer networkLayer(const std::shared_ptr<Network>& network) {
    return [network](Devices& devices, const RunOn& run) {
        // The layer is made when the program runs, not when the session is joined. afterRun()
        // comes after the run, so this machine's server can outlast its program for the other
        // side.
        const RunLayer lockstep = net::lockstepLayer(*network->core, *network->link, network->options, network->message);
        const int code = lockstep(devices, run);
        network->afterRun();
        return code;
    };
}

SecondPlayerRun finishRun(const std::shared_ptr<Network>& network, std::string title) {
    SecondPlayerRun run;
    run.layer = networkLayer(network);
    run.windowTitle = std::move(title);
    // Reads message when called, not now: the lockstep layer fills it during the run.
    run.message = [network] { return printable(network->message); };
    run.keep = network;
    return run;
}

std::variant<SecondPlayerRun, int> host(const CommandLine& options, bool inWindow) {
    auto network = std::make_shared<Network>();
    std::string where;
    net::ServerAddress address{"127.0.0.1", kDefaultPort};
    if (options.server) {
        const std::optional<net::ServerAddress> given = net::parseServerAddress(*options.server);
        if (!given) {
            std::fprintf(stderr, "zarb: --host needs a server as HOST or HOST:PORT, not '%s'\n", options.server->c_str());
            return kUsageExitCode;
        }
        address = *given;
        where = hostPort(address.host, address.port);
    } else {
        try {
            network->startServer(static_cast<uint16_t>(options.port.value_or(kDefaultPort)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zarb: no server for the session: %s\n", e.what());
            return kSessionLostExitCode;
        }
        address.port = network->server->port();
        where = hostPort(address.host, address.port);
    }

    uint32_t seed = 0;
    net::randomBytes(reinterpret_cast<uint8_t*>(&seed), sizeof seed);
    // The start is made once, here on the host. It goes to the server in the Hello and into this
    // machine's own core after the welcome, so the two cannot differ.
    const net::SessionStart start =
        net::makeSessionStart(realFileSystem(), seed, recordedGameVersion(), &deliveredTable());
    net::LockstepOptions lockstep;
    lockstep.role = net::Role::kHost;
    network->core = std::make_unique<net::Lockstep>(lockstep);
    network->link = std::make_unique<net::WebSocketLink>(
        address, net::Hello{net::kProtocolVersion, net::Role::kHost, "", newSecret(), start});
    if (!net::waitFor(*network->core, *network->link, kWelcomeMs, [&] { return network->core->welcomed(); })) {
        std::fprintf(stderr, "zarb: %s\n", network->whyNot(where).c_str());
        return kSessionLostExitCode;
    }
    network->core->setStart(start);
    // The code goes on the screen and into commands: only one the codes' alphabet spells.
    if (!net::readCode(network->core->welcome()->code)) {
        std::fprintf(stderr, "zarb: the server at %s gave the session no valid code\n", where.c_str());
        return kSessionLostExitCode;
    }
    const std::string code = net::writtenCode(*net::readCode(network->core->welcome()->code));

    // The other player joins through the same server, at the address this machine has for it.
    std::vector<std::string> servers;
    if (options.server) {
        servers.push_back(where);
    } else {
        // usableAddresses() gives at least one entry, so servers.front() exists when the title is
        // made from it.
        for (const std::string& a : usableAddresses()) servers.push_back(hostPort(a, address.port));
    }
    // Asked only of a server given on the command line; for this machine's own server the && stops
    // before the request, and no page link is printed.
    const bool site = options.server && servesThePage(address.host, address.port);
    const std::vector<std::string> lines = joinLines(servers, code, site);
    std::printf("zarb: a session for two, its code %s. The other player joins with\n", code.c_str());
    for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
    std::fflush(stdout);

    network->options.ownFiles = true;
    network->options.deliveredTable = &deliveredTable();
    // In a window the game waits at its first step, the command in the title.
    const std::string title = "zarb --join " + servers.front() + "/" + code;
    if (!inWindow) {
        // On the terminal the game waits on the terminal's own screen, where the command stays
        // to be read and copied, until the other player is there.
        std::printf("Waiting for the other player (Ctrl+C ends)...\n");
        std::fflush(stdout);
        interrupted = false;
        struct sigaction noted {}, before{};
        noted.sa_handler = noteInterrupt;
        sigemptyset(&noted.sa_mask);
        // The action in force until now is kept in before and put back as soon as the wait ends,
        // ahead of every return, so the program goes on with the SIGINT handling it had.
        sigaction(SIGINT, &noted, &before);
        const bool joined = net::waitFor(*network->core, *network->link, UINT32_MAX, [&] {
            return interrupted || network->core->presence(net::kPlayerTwo) == net::Presence::kPresent;
        });
        sigaction(SIGINT, &before, nullptr);
        // The wait also counts as fulfilled on Ctrl+C, so joined may be true with nobody there.
        // That is why interrupted is asked first.
        if (interrupted) {
            network->link->close(500);
            return kBreakExitCode;
        }
        if (!joined) {
            std::fprintf(stderr, "zarb: %s\n", network->whyNot(where).c_str());
            return kSessionLostExitCode;
        }
    }
    return finishRun(network, title);
}

std::variant<SecondPlayerRun, int> join(const std::string& given, net::Role role) {
    const char* option = role == net::Role::kSpectator ? "--watch" : "--join";
    const std::optional<JoinTarget> target = parseJoinTarget(given);
    if (!target) {
        std::fprintf(stderr, "zarb: %s needs SERVER/CODE (say 192.168.1.5:8765/k7qx-m2pd-9wtr), not '%s'\n", option,
                     given.c_str());
        return kUsageExitCode;
    }
    auto network = std::make_shared<Network>();
    const std::string where = hostPort(target->host, target->port);
    net::LockstepOptions lockstep;
    lockstep.role = role;
    network->core = std::make_unique<net::Lockstep>(lockstep);
    network->link = std::make_unique<net::WebSocketLink>(
        net::ServerAddress{target->host, target->port},
        net::Hello{net::kProtocolVersion, role, target->code, newSecret(), std::nullopt});
    // A welcome alone is not enough: a guest or spectator makes no start of its own and has to
    // receive one. The || asks for it only once the wait has succeeded.
    if (!net::waitFor(*network->core, *network->link, kWelcomeMs, [&] { return network->core->welcomed(); }) ||
        !network->core->start()) {
        std::fprintf(stderr, "zarb: %s\n", network->whyNot(where).c_str());
        return kSessionLostExitCode;
    }
    if (const std::optional<std::string> refused =
            net::startRefused(*network->core->start(), recordedGameVersion(), &deliveredTable())) {
        std::fprintf(stderr, "zarb: cannot play this session: %s\n", refused->c_str());
        network->link->close(500);
        return kSessionLostExitCode;
    }
    network->options.ownFiles = false;
    network->options.deliveredTable = &deliveredTable();
    const std::string code = net::writtenCode(target->code);
    return finishRun(network, (role == net::Role::kSpectator ? "divam se na " : "hra ") + code);
}

std::variant<SecondPlayerRun, int> computer() {
    std::random_device entropy;
    auto player = std::make_shared<ComputerPlayer>(entropy(), Skill::person());
    SecondPlayerRun run;
    // The layer is made from a reference, so keep has to hold the player for as long as the run
    // lasts.
    run.layer = secondPlayerLayer(*player);
    run.windowTitle = "proti pocitaci";
    run.keep = player;
    return run;
}

}  // namespace

std::optional<JoinTarget> parseJoinTarget(const std::string& text) {
    std::string server, code;
    const std::size_t mark = text.find("#join=");
    if (text.rfind("http://", 0) == 0 && mark != std::string::npos) {
        // The page's link: the server is the page's, the code after the mark.
        const std::string rest = text.substr(7, mark - 7);
        // Cuts the path away: HOST:8765/index.html leaves HOST:8765. The 7 above is the length of
        // the scheme, the 6 below that of the mark.
        server = rest.substr(0, rest.find('/'));
        code = text.substr(mark + 6);
    } else {
        const std::size_t slash = text.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        server = text.substr(0, slash);
        code = text.substr(slash + 1);
    }
    const std::optional<net::ServerAddress> address = net::parseServerAddress(server);
    const std::optional<std::string> read = net::readCode(code);
    if (!address || !read) return std::nullopt;
    return JoinTarget{address->host, address->port, *read};
}

std::vector<std::string> joinLines(const std::vector<std::string>& servers, const std::string& code, bool sitePresent) {
    std::vector<std::string> lines;
    for (const std::string& s : servers) lines.push_back("zarb --join " + s + "/" + code);
    if (sitePresent)
        for (const std::string& s : servers) lines.push_back("http://" + s + "/index.html#join=" + code);
    return lines;
}

std::vector<std::string> usableAddresses() {
    std::vector<std::string> v4, v6;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) == 0) {
        for (const ifaddrs* a = all; a; a = a->ifa_next) {
            // ifa_addr is null for an interface without an address, so it is tested before the
            // family is read.
            if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ifa_addr->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
                v4.push_back(text);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
                // A link-local address has a meaning only together with an interface of the
                // machine using it, so it is no use in a command for another machine.
                if (IN6_IS_ADDR_LINKLOCAL(&ip) || IN6_IS_ADDR_LOOPBACK(&ip)) continue;
                inet_ntop(AF_INET6, &ip, text, sizeof text);
                v6.push_back(text);
            }
        }
        freeifaddrs(all);
    }
    // With IPv4 in front, the first entry, which host() puts in the title, is IPv6 only when there
    // is no IPv4 address.
    v4.insert(v4.end(), v6.begin(), v6.end());
    if (v4.empty()) v4.push_back("127.0.0.1");
    return v4;
}

SecondPlayerStart secondPlayerStart() {
    return [](const CommandLine& options, bool inWindow) -> std::variant<SecondPlayerRun, int> {
        // The order decides when several are set. The last line reads watch without a test, so the
        // caller must have set at least one of the four.
        if (options.computer) return computer();
        if (options.host) return host(options, inWindow);
        if (options.join) return join(*options.join, net::Role::kGuest);
        return join(*options.watch, net::Role::kSpectator);
    };
}

}  // namespace zarb
