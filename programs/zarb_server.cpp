// zarb-server: relays the sessions two machines play, keeps their streams for spectators and
// players who come back, keeps each finished session as a recording, keeps the world's table
// of campaigns whose recordings pass the game's check, and, with a site folder, serves the web
// page's files.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/exit_codes.h"
#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "server/recording_keeper.h"
#include "server/server.h"
#include "server/world_table.h"
#include "board/board_store.h"
#include "session/layers.h"

namespace {

constexpr char kName[] = "zarb-server";

// The recording keeper and the world's table both get this as the program to run. It makes the
// game just as zarb.cpp does; a different start here could make a replay part from what was
// played.
void playGame(zarb::Console& console) {
    zarb::Game game(console);
    zarb::startUp(game);
}

std::string usageLine() { return std::string("usage: ") + kName + " [--listen HOST:PORT] [--site DIR] [--recordings DIR] [--database WHERE] [--help] [--version]"; }

// The world's table's database when none is named: a file in the folder the server runs in.
constexpr char kDefaultDatabase[] = "zarb-world.db";

// The port, the database's name and the exit codes are written out here by hand, so a change to
// parse(), kDefaultDatabase or the codes main returns must be made here too.
std::string helpText() {
    return usageLine() +
           "\n\n"
           "  --listen HOST:PORT  listen there; HOST may be a name, an address or [an IPv6\n"
           "                      address], and may be left out (\":PORT\"); the default is\n"
           "                      every address, port 8765\n"
           "  --site DIR          also serve the web page's files from DIR (GET and HEAD)\n"
           "  --recordings DIR    write the recording of each finished session into DIR, named\n"
           "                      after its code (the latest are kept in memory either way)\n"
           "  --database WHERE    keep the world's table there: the path of an SQLite file (made\n"
           "                      when missing; the default is zarb-world.db in the current\n"
           "                      folder) or postgresql://[user@][host][:port]/database\n"
           "  --help              show this help\n"
           "  --version           show the version\n"
           "\n"
           "Players join at ws://HOST:PORT/play; the world's table is at /board, /submit,\n"
           "/recording/ID and /daily. SIGINT or SIGTERM stops the server.\n"
           "\n"
           "Exit codes:\n"
           "  0   stopped by SIGINT or SIGTERM\n"
           "  1   it cannot listen, a folder it was given is missing, or the database\n"
           "      cannot be opened\n"
           "  64  a bad command line\n";
}

// help and version are only noted while parsing, so main acts on them once the whole line is good:
// "--help --bogus" is an error, not a help text. With no recordings folder, recordings are kept in
// memory alone.
struct Options {
    zarb::server::ServerOptions server;
    std::optional<std::string> recordings;
    std::string database = kDefaultDatabase;
    bool help = false;
    bool version = false;
};

// The value of "--name VALUE" or "--name=VALUE".
std::optional<std::string> valueOf(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                                   std::string& error) {
    const std::string& arg = args[i];
    // "--site=www" has '=' at index 6, the length of the name, and gives "www"; "--site=" gives an
    // empty string, not nothing, which the caller has to judge for itself.
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
    }
    // Moves the caller's index onto the value, so the loop's own step goes past it. The value is
    // taken whatever it looks like: "--site --help" names a folder "--help".
    return args[++i];
}

// The '=' keeps a longer word from passing as the option: "--sites" is not "--site" and ends as an
// unknown option.
bool isOption(const std::string& arg, const std::string& name) {
    return arg == name || (arg.rfind(name + "=", 0) == 0);
}

std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
    Options o;
    o.server.listen = {"", 8765};
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (isOption(arg, "--listen")) {
            if (auto v = valueOf(args, i, "--listen", error)) {
                if (auto a = zarb::server::parseListenAddress(*v))
                    o.server.listen = *a;
                else
                    error = "--listen needs HOST:PORT, not '" + *v + "'";
            }
        } else if (isOption(arg, "--site") || isOption(arg, "--recordings")) {
            // The assignment below needs both members to be of one type: then the conditional
            // names the member itself, where differing types would make a temporary and lose the
            // value.
            const std::string name = isOption(arg, "--site") ? "--site" : "--recordings";
            if (auto v = valueOf(args, i, name, error)) {
                if (v->empty())
                    error = name + " needs a folder";
                else
                    (name == "--site" ? o.server.site : o.recordings) = *v;
            }
        } else if (isOption(arg, "--database")) {
            if (auto v = valueOf(args, i, "--database", error)) {
                if (v->empty())
                    error = "--database needs a file or a postgresql:// location";
                else
                    o.database = *v;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
        } else {
            error = "unexpected argument '" + arg + "'";
        }
    }
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
    // past the end.
    const std::optional<Options> options = parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "%s: %s; %s\n", kName, error.c_str(), usageLine().c_str());
        return zarb::kUsageExitCode;
    }
    if (options->help) {
        std::fputs(helpText().c_str(), stdout);
        return zarb::kNormalExitCode;
    }
    if (options->version) {
        std::printf("%s %s\n", kName, zarb::recordedGameVersion());
        return zarb::kNormalExitCode;
    }
    // Looked at before anything starts, so a missing or read-only folder is told of now and not
    // when the first session ends.
    if (options->recordings && ::access(options->recordings->c_str(), W_OK) != 0) {
        std::fprintf(stderr, "%s: %s: no folder to write recordings into\n", kName, options->recordings->c_str());
        return zarb::kCannotStartExitCode;
    }

    // The signals are waited for on a thread of their own; every other thread leaves them be.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to come before the first thread, which the keeper's constructor starts: threads inherit
    // this mask, and a signal taken by one that lacks it would end the process with no orderly
    // stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the other side has closed then fails with an error instead of ending
    // the whole server.
    signal(SIGPIPE, SIG_IGN);

    try {
        // The keeper outlives the server, which hands it the sessions it ends while it stops.
        zarb::server::RecordingKeeper keeper(playGame, &zarb::deliveredTable(), options->recordings,
                                             [](const std::string& line) {
                                                 std::printf("%s: %s\n", kName, line.c_str());
                                                 // Runs on the keeper's worker thread. Output to a
                                                 // pipe or a file is held back in a buffer, so each
                                                 // line is pushed out at once.
                                                 std::fflush(stdout);
                                             });
        const std::unique_ptr<zarb::board::BoardStore> store = zarb::board::openBoardStore(options->database);
        zarb::server::Server server(options->server);
        server.onFinished([&keeper](zarb::server::FinishedSession f) { keeper.add(std::move(f)); });
        // Destroyed before the server: its checks under way end first.
        zarb::server::WorldTable table(*store, playGame, &zarb::deliveredTable());
        table.addTo(server);
        const std::string where = options->server.listen.host.empty() ? "every address" : options->server.listen.host;
        std::printf("%s: listening on %s, port %u%s\n", kName, where.c_str(), server.port(),
                    options->server.site ? (", serving " + *options->server.site).c_str() : "");
        std::printf("%s: the world's table in %s, %d checking at once\n", kName,
                    zarb::board::isPostgresLocation(options->database) ? "PostgreSQL" : options->database.c_str(),
                    table.checkers());
        std::fflush(stdout);
        std::thread signals([&server, stopSignals] {
            int got = 0;
            // The signals are blocked, so one that came earlier is still pending and is taken here
            // at once.
            sigwait(&stopSignals, &got);
            server.stop();
        });
        try {
            server.run();
        } catch (...) {
            ::kill(::getpid(), SIGTERM);  // the signal thread ends too
            // Unwinding past a thread not yet joined would call std::terminate, and without the
            // signal sent above this join would wait for ever.
            signals.join();
            throw;
        }
        // run() returns only after a signal: the signal thread has done its part.
        signals.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kName, e.what());
        return zarb::kCannotStartExitCode;
    }
    // By now the keeper's destructor has worked off its queue, so the sessions the stop ended have
    // been replayed too.
    return zarb::kNormalExitCode;
}
