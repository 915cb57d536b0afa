// zarb --submit and zarb --world, the programs themselves against a server in this process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/board_store.h"
#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "programs/world_client.h"
#include "server/world_table.h"
#include "tests/harness/world_sessions.h"

namespace zarb {
namespace {

// The code stays -1 when the pipe cannot be opened or the program ends by a signal, so it matches
// none of the exit codes expected below.
struct Ran {
    int code = -1;
    std::string out;  // standard output and standard error, in order
};
// Goes through the shell: the arguments are pasted in unquoted, so a space splits them, and file
// names are resolved against the test's working directory.
Ran run(const std::string& arguments, const char* locale = "C.UTF-8") {
    const std::string command = std::string("LC_ALL=") + locale + " " ZARB_BINARY_DIR "/zarb " + arguments + " 2>&1";
    Ran r;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
    // Called only after reading to the end, since a program blocked on a full pipe would never
    // exit. The result is a wait status, not the exit code: on Linux exit 78 arrives as 19968 (78
    // * 256), and WEXITSTATUS takes the 78 back out.
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Members are initialised in the order declared, and table is built from *store, so store has to
// stay above it. The routes are added before the thread starts serving.
struct Served {
    Served() : store(board::openBoardStore("world.db")), server(options()), table(*store, playGame, &deliveredTable()) {
        table.addTo(server);
        thread = std::thread([this] { server.run(); });
        where = "http://127.0.0.1:" + std::to_string(server.port());
    }
    ~Served() {
        // join() waits for run() to return, so the stop has to come first; destroying a thread
        // still joinable would end the whole test program.
        server.stop();
        thread.join();
    }
    static server::ServerOptions options() {
        server::ServerOptions o;
        // Port 0 lets the system pick a free one; the real number is read back through
        // server.port().
        o.listen = {"127.0.0.1", 0};
        return o;
    }
    std::unique_ptr<board::BoardStore> store;
    server::Server server;
    server::WorldTable table;
    std::thread thread;
    std::string where;
};

void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a program is started to read it.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WorldCommandLine, SubmitSaysThePlaceOrTheRefusalAndWorldPrintsTheBoard) {
    Served s;
    write("game.zarbreplay", world_testing::recordSession({.escAfterTicks = 600}));
    write("menu.zarbreplay", world_testing::recordSession({.campaign = false}));
    std::ofstream("notes.txt") << "not a game\n";

    Ran sent = run("--submit game.zarbreplay " + s.where);
    EXPECT_EQ(sent.code, 0) << sent.out;
    EXPECT_NE(sent.out.find("HRAC 1, level 1, score "), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find(": place 1 on the world's table\n"), std::string::npos) << sent.out;
    EXPECT_NE(run("--submit game.zarbreplay " + s.where).out.find("(ranked before)"), std::string::npos);

    struct Case {
        std::string arguments;
        int code;
        const char* says;
    };
    // Each kind of failure has its own exit code, 64 for a command line that cannot be used and 79
    // for a server that does not answer, so scripts can tell them apart.
    const Case cases[] = {
        {"--submit menu.zarbreplay " + s.where, 78, "not ranked: The session never reached the high-score table"},
        {"--submit notes.txt " + s.where, 65, "no recording"},
        {"--submit missing.zarbreplay " + s.where, 66, "missing.zarbreplay"},
        {"--submit game.zarbreplay 127.0.0.1:1", 79, "no answer from http://127.0.0.1:1"},
        {"--submit game.zarbreplay https://example.org", 64, "http://"},
        {"--world --submit game.zarbreplay", 64, "do not go together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }

    // A name of the game's characters, and one that would move a terminal's cursor.
    uint32_t escAfter = 1200;
    for (const char* name : {"\x01 \xdb\xdb", "\x1b[2J"}) {
        board::Submission other;
        // The ticks grow to 1600, then 2000, so the two recordings differ and neither is taken for
        // a run already ranked.
        other.recording = world_testing::recordSession({.escAfterTicks = escAfter += 400});
        other.name = name;
        other.score = 9000;
        other.level = 7;
        other.pace = 100;
        // Straight into the store, past the server's checks, which is how a made-up name and score
        // get onto the board.
        s.store->submit(other);
    }
    const Ran board = run("--world " + s.where);
    EXPECT_EQ(board.code, 0) << board.out;
    EXPECT_NE(board.out.find("place  name"), std::string::npos) << board.out;
    // Byte 0x01 is printed as U+263A and 0xDB as U+2588; below, the escape byte 0x1B becomes
    // U+2190. With equal scores, the one stored first is expected first.
    EXPECT_NE(board.out.find("     1  \u263A \u2588\u2588"), std::string::npos) << board.out;
    EXPECT_NE(board.out.find("     2  \u2190[2J"), std::string::npos) << board.out;
    EXPECT_NE(board.out.find("HRAC 1"), std::string::npos) << board.out;
    EXPECT_EQ(board.out.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
    // In the C locale the same board has to come out as newlines and printable ASCII alone, 0x20
    // to 0x7E.
    const Ran ascii = run("--world " + s.where, "C");
    EXPECT_EQ(ascii.out.find('\x1b'), std::string::npos);
    for (unsigned char c : ascii.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    EXPECT_EQ(run("--world 127.0.0.1:1").code, 79);
}

}  // namespace
}  // namespace zarb
