// Runs a built program the way a player would: in a fresh folder, inside an 80 x 50
// pseudo-terminal behind a terminal emulator (libvterm), typing keys and reading the emulated
// screen's characters and colours back. Used by the end-to-end tests and the terminal benchmarks.
//
//   zarb::e2e::PtySession s;                       // 80 x 50, a fresh empty folder
//   s.writeFile("zarbset.dat", std::string("\x0a\x00", 2));
//   s.start(ZARB_PATH);                            // TERM=xterm-256color, LC_ALL=C.UTF-8
//   ASSERT_TRUE(s.waitForText("KONEC")) << s.screenText();
//   s.type(zarb::e2e::keys::kDown); s.type(zarb::e2e::keys::kEnter);
//   EXPECT_EQ(s.glyph(30, 23), 2);                 // code page 437 byte of cell (30, 23)
//   EXPECT_EQ(s.foreground(30, 23), 5);            // VGA colour numbers
//   EXPECT_EQ(s.waitForExit(), 0);
//
// Positions are (column, row) counted from 1, as in the game. Every wait reads the program's
// output as it comes (no sleeping) and waits for an event (a text, a screen, a byte, the
// program asleep in its wait); its timeout (30 s unless told) only ends a test that hangs, so
// a slow machine never decides a result. settle() and pump() are for the benchmarks.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/process_look.h"

struct VTerm;
struct VTermScreen;

namespace zarb::e2e {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDefaultTimeout = 30s;

// The bytes a terminal (xterm) sends for keys.
namespace keys {
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";  // alone; the program takes it at its next key check
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCtrlC = "\x03";
}  // namespace keys

class PtySession {
public:
    // Makes the fresh folder; nothing runs yet.
    explicit PtySession(int columns = 80, int rows = 50);
    // Kills a program still running and removes the folder.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // The program's current directory. Files written before start() are there when it starts.
    const std::filesystem::path& folder() const { return folder_; }
    void writeFile(const std::string& name, std::string_view bytes) const;
    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> readFile(const std::string& name) const;

    // Starts the program in folder() with TERM=xterm-256color and LC_ALL=C.UTF-8, and with
    // `arguments` when given; `environment` adds or replaces "NAME=value" entries. A path with
    // a '/' may be relative to the current directory; a bare name is looked up in PATH.
    void start(const std::string& program, const std::vector<std::string>& environment = {},
               const std::vector<std::string>& arguments = {});

    // Types bytes as the keyboard would (see keys::).
    void type(std::string_view bytes);

    // Read the output until the screen shows `text` (UTF-8; plain ASCII matches the game's
    // texts) anywhere, or `condition` holds (looked at after each read, and every 10 ms: it
    // may be on a file or a process too), or the program has ended. True when it came.
    // The screen is looked at after each read, which may bring several updates at once: for a
    // screen that goes by on its own, waitForOutput() sees what a look could miss.
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = kDefaultTimeout);
    // Reads the output until the bytes the program wrote contain `bytes` (a text the game
    // writes in one run of cells, say), however soon it is drawn over.
    bool waitForOutput(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Reads what the program has written so far, without waiting for more.
    void drain();
    // Reads the output until the process (the program unless told) sleeps in its wait for a
    // key, a signal or time, with everything it wrote read: the screen is then whole and stays
    // as it is until something wakes it. Call it once the program is seen to answer what was
    // sent to it; a key or a signal still on its way is not known here. False on timeout or
    // when the process has gone.
    bool waitUntilIdle(pid_t pid = 0, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Stops the process (SIGSTOP; the program unless told) at a moment when it sleeps in its
    // wait, not while it works or writes, and reads all it wrote: what it shows then stays
    // until release() (SIGCONT), and what is typed meanwhile is there when it wakes. False
    // when it could not be caught there (it ended, or never waited).
    bool holdInItsWait(pid_t pid = 0, std::chrono::milliseconds timeout = kDefaultTimeout);
    void release(pid_t pid = 0) const;
    // Reads the output until none has come for `quiet`.
    void settle(std::chrono::milliseconds quiet = 200ms, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Reads the output for this long.
    void pump(std::chrono::milliseconds duration);

    // Waits for the program to end (reading all it wrote) and gives its exit code; a program
    // killed by a signal gives 128 + the signal, like a shell. Nothing on timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
    bool running();
    std::optional<int> exitCode() const { return exitCode_; }

    // The emulated screen. Outside it: a blank, colour 0.
    char32_t character(int column, int row) const;
    // The code page 437 byte of the cell's character (32 for an empty cell), 0 when it has none.
    uint8_t glyph(int column, int row) const;
    // VGA colour numbers, mapped back from the palette entries the program used; the
    // terminal's default colours count as 7 on 0.
    int foreground(int column, int row) const;
    int background(int column, int row) const;
    bool blinking(int column, int row) const;
    // The row as UTF-8, blanks included.
    std::string rowText(int row) const;
    // The whole screen, rows separated by '\n' (for failure messages).
    std::string screenText() const;
    bool screenContains(std::string_view text) const;
    int cursorColumn() const;
    int cursorRow() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool alternateScreen() const { return altScreen_; }

    // The terminal's modes (echo, canonical input, ...) as the program left them.
    termios terminalModes() const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Changes the terminal's size; the program gets SIGWINCH.
    void resize(int columns, int rows);
    void sendSignal(int signal) const;
    pid_t pid() const { return pid_; }

    // Bytes the program has written to the terminal so far, and the bytes themselves.
    uint64_t bytesReceived() const { return bytesReceived_; }
    const std::string& output() const { return output_; }

private:
    // Waits at most `timeout` for output, feeds it in; false when nothing more can come.
    bool readOnce(std::chrono::milliseconds timeout);
    pid_t processOf(pid_t pid) const { return pid > 0 ? pid : pid_; }
    void reap(bool block);
    friend struct VTermHooks;

    std::filesystem::path folder_;
    int columns_;
    int rows_;
    int master_ = -1;
    int pidFd_ = -1;
    pid_t pid_ = -1;
    bool outputEnded_ = false;
    std::optional<int> exitCode_;
    uint64_t bytesReceived_ = 0;
    std::string output_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
};

// True when `program` runs: a path that is executable, or a name found on PATH.
bool onPath(const std::string& program);

// What a process is doing (tests/harness/process_look.h).
using testprocess::childOf;
using testprocess::processState;
using testprocess::systemCallOf;
using testprocess::waitingInItsWait;

}  // namespace zarb::e2e
