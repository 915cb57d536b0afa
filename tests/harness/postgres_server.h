// A PostgreSQL server of a test's or a benchmark's own: made with initdb in a temporary folder
// and listening only on a socket there, so that it takes no port and meets nobody else's. As
// root it runs as an ordinary user (PostgreSQL refuses root). It is stopped by its process id
// when the object goes, and it ends itself if this thread dies first.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace zarb::harness {

class PostgresServer {
public:
    struct Options {
        // Off for the tests, which need no copy on the disk; on for a benchmark's figures.
        bool durable = false;
    };
    // Starts a server from the thread that keeps it (it ends when that thread ends); nothing,
    // with the reason in `why`, where PostgreSQL is not installed or does not start.
    static std::unique_ptr<PostgresServer> start(std::string& why, Options options);
    static std::unique_ptr<PostgresServer> start(std::string& why) { return start(why, Options{}); }
    ~PostgresServer();

    // Empties the database of every table.
    void empty();
    // Where the database is, for openBoardStore.
    const std::string& location() const { return location_; }

private:
    PostgresServer() = default;
    std::string run(const Options& options);  // "" when it runs, else why not

    std::string folder_;
    std::string location_;
    pid_t pid_ = -1;
};

}  // namespace zarb::harness
