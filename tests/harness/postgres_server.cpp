#include "tests/harness/postgres_server.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zarb::harness {

namespace {

// The newest PostgreSQL's programs: /usr/lib/postgresql/<version>/bin.
std::string programFolder() {
    glob_t found{};
    std::string best;
    int bestVersion = -1;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string path = found.gl_pathv[i];
            const std::string version = path.substr(std::strlen("/usr/lib/postgresql/"));
            const int v = std::atoi(version.c_str());
            if (v > bestVersion && access((path.substr(0, path.size() - 6) + "postgres").c_str(), X_OK) == 0) {
                bestVersion = v;
                best = path.substr(0, path.size() - 7);
            }
        }
    }
    globfree(&found);
    return best;
}

// Who runs the server: we ourselves, or as root the user the package made (else nobody).
struct RunAs {
    bool other = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
std::optional<RunAs> runAs() {
    if (getuid() != 0) return RunAs{};
    for (const char* name : {"postgres", "nobody"})
        if (const passwd* p = getpwnam(name)) return RunAs{true, p->pw_uid, p->pw_gid};
    return std::nullopt;
}

// Starts `argv` as a child with its output in `log`, as `who`; with `boundToUs`, it gets
// SIGQUIT (PostgreSQL's immediate stop) when this thread ends, a crash included.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, const RunAs& who, bool boundToUs) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only calls that are safe between fork and exec from here on.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
    }
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, 0);
    if (who.other && (setgroups(0, nullptr) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)) _exit(126);
    // After the change of user, which clears it.
    if (boundToUs && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) _exit(125);
    execv(args[0], args.data());
    _exit(127);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& why, Options options) {
    std::unique_ptr<PostgresServer> server(new PostgresServer);
    why = server->run(options);
    if (!why.empty()) return nullptr;
    return server;
}

std::string PostgresServer::run(const Options& options) {
    const std::string bin = programFolder();
    if (bin.empty()) return "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
    const std::optional<RunAs> who = runAs();
    if (!who) return "running as root, and there is no user postgres or nobody to run PostgreSQL as";

    // Short, for the socket's path (at most 107 bytes), and not the test's own folder, which
    // the other user cannot enter.
    char pattern[] = "/tmp/zarb-pg-XXXXXX";
    if (!mkdtemp(pattern)) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
    folder_ = pattern;
    if (who->other && chown(folder_.c_str(), who->uid, who->gid) != 0)
        return "cannot give the temporary folder to the server's user: " + std::string(std::strerror(errno));

    const std::string data = folder_ + "/data";
    const std::string log = folder_ + "/server.log";
    const pid_t initdb = spawn({bin + "/initdb", "-D", data, "-A", "trust", "-U", "zarb", "-E", "UTF8", "--locale=C",
                                "--no-sync"},
                               folder_ + "/initdb.log", *who, false);
    int status = 0;
    if (initdb < 0 || waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "initdb failed:\n" + readAll(folder_ + "/initdb.log");

    // The postmaster itself as our child (pg_ctl would let it go), so that its id is ours to
    // stop and it cannot outlive us.
    pid_ = spawn({bin + "/postgres", "-D", data, "-k", folder_, "-c", "listen_addresses=", "-p", "5432", "-c",
                  options.durable ? "fsync=on" : "fsync=off", "-c", "max_connections=60"},
                 log, *who, true);
    if (pid_ < 0) return "cannot start postgres";
    location_ = "postgresql:///postgres?host=" + folder_ + "&port=5432&user=zarb";

    // Ready when it answers; bounded, and given up at once when it ended.
    const std::string ping = "host=" + folder_ + " port=5432 user=zarb dbname=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (PQping(ping.c_str()) == PQPING_OK) return "";
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "postgres ended at its start:\n" + readAll(log);
        }
        if (std::chrono::steady_clock::now() > deadline) return "postgres did not answer within a minute:\n" + readAll(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PostgresServer::~PostgresServer() {
    if (pid_ > 0) {
        // A fast stop; should it hang, an immediate one, then the end.
        kill(pid_, SIGINT);
        const auto started = std::chrono::steady_clock::now();
        bool quit = false, killed = false;
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
            const auto waited = std::chrono::steady_clock::now() - started;
            if (!quit && waited > std::chrono::seconds(20)) quit = kill(pid_, SIGQUIT) == 0;
            if (!killed && waited > std::chrono::seconds(40)) killed = kill(pid_, SIGKILL) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void PostgresServer::empty() {
    PGconn* c = PQconnectdb(("host=" + folder_ + " port=5432 user=zarb dbname=postgres").c_str());
    PGresult* r = PQexec(c, "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("cannot empty the test database: " + why);
}

}  // namespace zarb::harness
