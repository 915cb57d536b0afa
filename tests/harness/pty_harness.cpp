/*
 * Runs one program on a pseudo-terminal and feeds what it writes to a libvterm emulator, whose
 * cells are then read back as characters and VGA colours. Program output enters through readOnce()
 * alone, which adds it to the raw record and the emulator together. The waits are loops around
 * that call, so the emulated screen stands still while nobody waits, types or drains. The child's
 * end is collected in reap(), whose exitCode_ tells the other methods that the process id is no
 * longer theirs to wait for.
 */
#include "tests/harness/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"
#include "frontends/terminal/colour_map.h"

namespace zarb::e2e {

// Callbacks for libvterm, which hands the session back as a plain pointer; as a friend, this type
// can reach the private state. They run inside libvterm calls, such as the feeding of output in
// readOnce().
struct VTermHooks {
    static void output(const char* bytes, size_t length, void* user) {
        // The emulator's answers to the program's queries go back as if typed.
        auto* self = static_cast<PtySession*>(user);
        if (self->master_ >= 0) {
            ssize_t ignored = write(self->master_, bytes, length);
            (void)ignored;
        }
    }
    // Returning 1 tells libvterm that the property was taken, also for those not kept here.
    static int termProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<PtySession*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
        return 1;
    }
};

namespace {

// The slots go by position: the fourth is the one for terminal properties. libvterm keeps the
// pointer, so the table must outlive every session.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, VTermHooks::termProp, nullptr, nullptr, nullptr, nullptr,
};

// A palette entry or colour of the emulator as a VGA colour number.
int vgaOf(const VTermColor& c, bool bold) {
    // Entries 0 to 15 are in ANSI order and need the VGA renumbering; bold lifts the dark eight
    // first, so entry 1 in bold counts as 9.
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int idx = c.indexed.idx;
        if (idx < 16) {
            if (bold && idx < 8) idx += 8;
            return terminal::vgaOfAnsi(idx);
        }
        // Undoes the terminal's own mapping: an entry that nearestXterm256() picks for a VGA
        // colour gives back that very colour. Only other entries are matched by their RGB value
        // below.
        for (int v = 0; v < 16; ++v) {
            if (terminal::nearestXterm256(v) == idx) return v;
        }
        return terminal::nearestVga(terminal::xtermRgb(idx));
    }
    return terminal::nearestVga({c.rgb.red, c.rgb.green, c.rgb.blue});
}

}  // namespace

// The folder comes first: if it cannot be made, the exception leaves no emulator behind, since no
// destructor runs then. mkdtemp() writes the final name over the X's in place.
PtySession::PtySession(int columns, int rows) : columns_(columns), rows_(rows) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarb-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, VTermHooks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // Once exitCode_ is set the process has been collected, and its number may belong to another
    // one, so it must not be killed. The blocking reap leaves no zombie, and the program can no
    // longer write into the folder while it is removed.
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) close(master_);
    if (pidFd_ >= 0) close(pidFd_);
    vterm_free(vterm_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PtySession::writeFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that did not open, since the stream then stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + name);
}

// An existing empty file gives an empty string, which differs from nothing.
std::optional<std::string> PtySession::readFile(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void PtySession::start(const std::string& program, const std::vector<std::string>& environment,
                       const std::vector<std::string>& arguments) {
    // pid_ keeps its value after the program has ended, so even then a second start is refused.
    if (pid_ > 0) throw std::logic_error("one program per session");
    // The child changes into the folder first; a relative path must still find the program.
    const std::string path = program.find('/') == std::string::npos
                                 ? program
                                 : std::filesystem::absolute(program).string();
    // The pointers lead into `path` and `arguments`, which must stay unchanged until the exec.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    // The size is set as the terminal is made, so the program finds the right one at its first
    // look.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The child: a clean signal state, our folder, our terminal type and locale.
        sigset_t none;
        // Blocked and ignored signals survive an exec, so the test runner's would otherwise be
        // passed on to the program.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        if (chdir(folder_.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        // Many terminal programs believe these two before the terminal's real size.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        for (const std::string& entry : environment) {
            // Split at the first '=', so "A=b=c" sets A to "b=c"; an entry without one is skipped.
            // Coming after the defaults, an entry may replace TERM too.
            auto eq = entry.find('=');
            if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        execvp(path.c_str(), argv.data());
        // Reached only when the exec failed; waitForExit() then gives 127, or 126 when the folder
        // could not be entered.
        _exit(127);
    }
    // A program started later would otherwise inherit this end, and closing it here would not hang
    // up the terminal.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Becomes readable when the program ends, so that waitForExit() can poll for it; -1 where the
    // kernel refuses it.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

void PtySession::type(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                readOnce(10ms);  // let the program take what it has
                continue;
            }
            return;  // the program is gone
        }
        // A write may take only part: if 1 byte of "\x1b[A" went, "[A" goes in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// True means that more may come, not that something came: a timeout and an interrupted call give
// true as well. Callers that need the difference compare bytesReceived_ before and after.
bool PtySession::readOnce(std::chrono::milliseconds timeout) {
    if (outputEnded_ || master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    int r = poll(&fd, 1, static_cast<int>(timeout.count()));
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        bytesReceived_ += static_cast<uint64_t>(n);
        output_.append(buffer, static_cast<std::size_t>(n));
        vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
        vterm_screen_flush_damage(screen_);
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    outputEnded_ = true;  // EIO: every program holding the terminal has closed it
    return false;
}

// The condition is tested before any reading, so one that already holds succeeds even with no time
// left.
bool PtySession::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A look now and then even without output: a condition may be on a file or a process.
        if (!readOnce(std::min(left, std::chrono::milliseconds(10)))) return condition();  // the program has ended
    }
}

bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return screenContains(text); }, timeout);
}

bool PtySession::waitForOutput(std::string_view bytes, std::chrono::milliseconds timeout) {
    // Only the tail can hold a new match: the search stays linear however long the output.
    std::size_t from = 0;
    return waitUntil([&] {
        if (output_.find(bytes, from) != std::string::npos) return true;
        // With 100 bytes read and a text of 5, the next search starts at 96: the last 4 bytes may
        // be the beginning of a match. The first search covers output from before the call too.
        from = output_.size() >= bytes.size() ? output_.size() - bytes.size() + 1 : 0;
        return false;
    }, timeout);
}

void PtySession::drain() {
    // Bounded: a program that writes without end still lets this return.
    for (int reads = 0; reads < 10000 && !outputEnded_ && master_ >= 0; ++reads) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) return;
        const uint64_t before = bytesReceived_;
        if (!readOnce(0ms) || bytesReceived_ == before) return;
    }
}

bool PtySession::waitUntilIdle(pid_t pid, std::chrono::milliseconds timeout) {
    const pid_t process = processOf(pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        const char state = processState(process);
        if (state == '?' || state == 'Z' || state == 'X') return false;
        if (waitingInItsWait(process)) {
            // Asleep, and nothing it wrote before is left unread: the screen is whole.
            pollfd fd{master_, POLLIN, 0};
            // Polled after the sleep was seen: bytes written since drain() show up here and send
            // the loop round again. Once the output has ended, poll would keep reporting the
            // hang-up, so it is not asked.
            if (outputEnded_ || master_ < 0 || poll(&fd, 1, 0) == 0) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        readOnce(1ms);
    }
}

bool PtySession::holdInItsWait(pid_t pid, std::chrono::milliseconds timeout) {
    // Reading on meanwhile: a program blocked in a write stops only once it can go on.
    if (!testprocess::stopInItsWait(processOf(pid), timeout, [&] { readOnce(1ms); })) return false;
    drain();
    return true;
}

void PtySession::release(pid_t pid) const { kill(processOf(pid), SIGCONT); }

// The quiet span begins anew after each read that brought bytes. The deadline is checked only
// between reads, so the call can last up to `timeout` plus `quiet`.
void PtySession::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        uint64_t before = bytesReceived_;
        if (!readOnce(quiet)) return;
        if (bytesReceived_ == before) return;
    }
}

void PtySession::pump(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readOnce(left)) return;
    }
}

// Collects the child at most once and keeps its result: SIGKILL (9) becomes 137. Without `block`,
// a program still running leaves everything as it was.
void PtySession::reap(bool block) {
    if (pid_ <= 0 || exitCode_) return;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
}

bool PtySession::running() {
    // An ended child keeps its process id until it is collected, so that comes first.
    reap(false);
    return pid_ > 0 && !exitCode_;
}

std::optional<int> PtySession::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_) {
        reap(false);
        if (exitCode_) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // poll() skips a descriptor of -1; an ended terminal would report its hang-up at once each
        // time and make this loop spin. Output is read while waiting, because a program blocked on
        // a full terminal would never end.
        pollfd fds[2] = {{outputEnded_ ? -1 : master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        // Without a pidfd nothing announces the end, so reap() gets another look at least every 20
        // ms.
        int r = poll(fds, 2, static_cast<int>(std::min<long>(left.count(), pidFd_ >= 0 ? left.count() : 20)));
        if (r > 0 && fds[0].revents != 0) readOnce(0ms);
    }
    while (readOnce(50ms) && !outputEnded_) {
        // whatever the program wrote last
    }
    return exitCode_;
}

char32_t PtySession::character(int column, int row) const {
    if (column < 1 || row < 1 || column > columns_ || row > rows_) return U' ';
    VTermScreenCell cell;
    // libvterm counts from 0 and takes the row first: cell (30, 23) is row 22, column 29.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

uint8_t PtySession::glyph(int column, int row) const {
    char32_t c = character(column, row);
    if (c == U' ') return 32;
    return cp437::fromUnicode(c).value_or(0);
}

int PtySession::foreground(int column, int row) const {
    if (column < 1 || row < 1 || column > columns_ || row > rows_) return 0;
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const VTermColor& c = cell.attrs.reverse ? cell.bg : cell.fg;
    // Reverse video swaps the pair, so the drawn colour is the cell's background, and the defaults
    // swap with it: 0 instead of 7. A default colour stays 7 in bold.
    if (cell.attrs.reverse ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) {
        return cell.attrs.reverse ? 0 : 7;
    }
    return vgaOf(c, cell.attrs.bold);
}

int PtySession::background(int column, int row) const {
    if (column < 1 || row < 1 || column > columns_ || row > rows_) return 0;
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const VTermColor& c = cell.attrs.reverse ? cell.fg : cell.bg;
    if (cell.attrs.reverse ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return cell.attrs.reverse ? 7 : 0;
    }
    // Bold brightens only the foreground, so it is not passed on here.
    return vgaOf(c, false);
}

bool PtySession::blinking(int column, int row) const {
    if (column < 1 || row < 1 || column > columns_ || row > rows_) return false;
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.attrs.blink != 0;
}

std::string PtySession::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) cp437::appendUtf8(text, character(column, row));
    return text;
}

std::string PtySession::screenText() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row) {
        std::string line = rowText(row);
        // For a blank row the search gives npos, and adding 1 wraps to 0, which erases the whole
        // line.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    return text;
}

// Searches row by row, so a text that runs over a row's end is not found.
bool PtySession::screenContains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row) {
        if (rowText(row).find(text) != std::string::npos) return true;
    }
    return false;
}

int PtySession::cursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.col + 1;
}

int PtySession::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.row + 1;
}

termios PtySession::terminalModes() const {
    termios modes{};
    if (master_ >= 0) tcgetattr(master_, &modes);
    return modes;
}

// Before start() this only sets the size the terminal will be made with. Later the kernel sends
// SIGWINCH on the ioctl, if the size really changed.
void PtySession::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::sendSignal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

bool onPath(const std::string& program) {
    // As in start(), a '/' makes it a path from the current directory, and PATH is not searched.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace zarb::e2e
