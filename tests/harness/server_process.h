// zarb-server as a test starts it: on a free port of the loopback address, its world's table
// in an SQLite file of a folder the test gives; stopped by its process id when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zarb::harness {

// zarb-server on a free loopback port, its database in `folder`; stopped by its process id.
class ServerProcess {
public:
    ServerProcess(const char* program, const std::filesystem::path& folder) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string database = (folder / "world.db").string();
            ::execl(program, program, "--listen", "127.0.0.1:0", "--database", database.c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(out[1]);
        // Its first line names the port: "zarb-server: listening on 127.0.0.1, port N".
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
        output_ = out[0];
        const std::size_t at = line.find("port ");
        if (at != std::string::npos) port_ = std::stoi(line.substr(at + 5));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

}  // namespace zarb::harness
