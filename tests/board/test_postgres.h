// A PostgreSQL server of a test program's own: made with initdb in a temporary folder and
// listening only on a socket there, so that it takes no port and meets nobody else's. As root
// it runs as an ordinary user (PostgreSQL refuses root). It is stopped by its process id when
// the program's tests end, and it ends itself if the program dies first.
#pragma once

#include <string>
#include <sys/types.h>

namespace zarb::board::testing {

class TestPostgres {
public:
    // The server, started at the first call (from the main thread: the server is bound to it);
    // nothing, with the reason in `why`, where PostgreSQL is not installed or cannot start.
    static TestPostgres* get(std::string& why);
    // Stops the server when one was started; the suite's end does it.
    static void stopIfStarted();

    // Empties the database of every table and gives its location for openBoardStore.
    std::string freshDatabase();
    const std::string& location() const { return location_; }

    ~TestPostgres();

private:
    TestPostgres() = default;
    std::string start();  // "" when it runs, else why not

    std::string folder_;
    std::string location_;
    pid_t pid_ = -1;
};

// Whether a missing PostgreSQL fails the test instead of skipping it: in CI, where it must be.
bool postgresRequired();

}  // namespace zarb::board::testing
