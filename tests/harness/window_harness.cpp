/*
 * Runs a program on a private virtual X display and lets a test act as its user, through window
 * requests, typed keys, signals and pictures read back from the server. A desktop owns the Xvfb
 * process and the one Xlib connection, and each session borrows that connection, so the desktop
 * has to outlive its sessions. In a session, start comes first, then waitForWindow, which finds
 * the window id that the window calls work on. Waiting goes two ways: waitUntil polls pictures
 * while the program runs freely, and stepUntil stops the program between its runs so that brief
 * pictures can be caught.
 */
#include "tests/harness/window_harness.h"

#include "tests/harness/process_look.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace zarb::windowtest {
namespace {

using Clock = std::chrono::steady_clock;

// Xlib's default handler ends the whole process on a protocol error. Windows here can vanish
// between being listed and being asked about, so errors are dropped and callers go by the return
// values of the calls.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Empty entries of PATH are skipped, though a shell would read them as the current directory. An
// unset PATH falls back to the two usual folders.
bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a command to its end with DISPLAY set; its exit code. The tools get a UTF-8 locale of
// their own whatever the caller's is: xdotool cannot type "á" in the POSIX locale.
int run(const std::vector<std::string>& args, const std::string& display) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        // Only input and normal output are silenced; the tool's error output still reaches the
        // test's own log.
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 127 means the tool could not be executed, -1 that a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads only the first item of the property. The atom is looked up without being created, so a
// name no client has used yet gives nothing at once.
std::optional<long> cardinalProperty(Display* x, Window w, const char* name) {
    Atom atom = XInternAtom(x, name, True);
    if (atom == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<long> value;
    // Xlib hands format 32 items over as an array of long, even where long has 64 bits, so the
    // cast has to be to long and not to a 32-bit type.
    if (count > 0 && format == 32) value = *reinterpret_cast<long*>(data);
    XFree(data);
    return value;
}

}  // namespace

bool windowToolsPresent() { return onPath("Xvfb") && onPath("xdotool"); }

VirtualDesktop::VirtualDesktop(const std::string& screen) {
    XSetErrorHandler(ignoreXErrors);
    // The server picks a free display number itself and tells it on a pipe: tests that start
    // their desktops at the same moment each get one of their own, never each other's.
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(told[1], 3);  // dup2 clears close-on-exec on the copy
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end closed, the server holds the last one, so its death
    // shows as end of file in the loop below instead of a wait for the full ten seconds.
    close(told[1]);
    std::string number;
    const auto until = Clock::now() + 10s;
    pollfd wait{told[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on to the newline. The poll of 100 ms keeps
    // the deadline in force while the server is silent.
    while (pid_ > 0 && Clock::now() < until && number.find('\n') == std::string::npos) {
        if (poll(&wait, 1, 100) <= 0) continue;
        char bytes[16];
        const ssize_t got = read(told[0], bytes, sizeof bytes);
        if (got <= 0) break;  // the server ended without a display
        number.append(bytes, static_cast<std::size_t>(got));
    }
    close(told[0]);
    // A number without its newline may be cut short (a 1 that was to be 12), so it is not used. A
    // complete "99\n" becomes the display name ":99".
    if (pid_ > 0 && !number.empty() && number.find('\n') != std::string::npos) {
        name_ = ":" + number.substr(0, number.find('\n'));
        x_ = XOpenDisplay(name_.c_str());
    }
    // On failure no server process is left behind, and the object stays with a null connection.
    if (!x_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

VirtualDesktop::~VirtualDesktop() { stop(); }

void VirtualDesktop::stop() {
    // The connection is closed before its server ends, since Xlib treats a lost connection as
    // fatal to the process. Both members are reset, so a second call, such as the destructor's
    // after an explicit stop, does nothing.
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

WindowSession::WindowSession(VirtualDesktop& desktop) : desktop_(desktop) {
    char pattern[] = "/tmp/zarb-window-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder");
    folder_ = pattern;
    // The output file lies beside the folder, not in it, so the program's current directory holds
    // only its own files and those the test puts there.
    outputFile_ = folder_.string() + ".out";
}

WindowSession::~WindowSession() {
    if (terminal_ >= 0) close(terminal_);
    if (pid_ > 0) {
        // SIGKILL also ends a program that is still held stopped. Waiting for it first means that
        // it can no longer write into the folder being removed.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    std::filesystem::remove(outputFile_, ignored);
}

void WindowSession::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
}

// A missing file gives no value, an empty one an empty string.
std::optional<std::string> WindowSession::readFile(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WindowSession::start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment) {
    // The path is made absolute before the fork because the child changes into the session's
    // folder, where a relative path would no longer lead to the program.
    const std::string path = std::filesystem::absolute(program).string();
    std::string terminalName;
    if (wantTerminal_) {
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
            throw std::runtime_error("cannot make a terminal");
        terminalName = ptsname(terminal_);
        // Non-blocking, so that terminalOutput can drain what is there and return instead of
        // waiting for more.
        fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(folder_.c_str()) != 0) _exit(126);
        setenv("DISPLAY", desktop_.name().c_str(), 1);
        // A toolkit that prefers Wayland would otherwise open its window on the desktop of whoever
        // runs the tests.
        unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer instead of copying; the strings live in the child's copy of
        // memory until execv replaces it.
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        int out = open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (!terminalName.empty()) {
            int tty = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
            if (tty < 0) _exit(126);
            // This comes after the output file took both streams, so only the error stream moves
            // to the terminal. Output then holds standard output alone, and terminalOutput the
            // rest.
            dup2(tty, 2);
        }
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

unsigned long WindowSession::waitForWindow(std::chrono::milliseconds timeout) {
    Display* x = desktop_.x();
    const auto until = Clock::now() + timeout;
    // A window found earlier is kept: the search is skipped and only the focus and pointer are set
    // again. The result is 0 when the time runs out.
    while (Clock::now() < until && window_ == 0) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && window_ == 0; ++i) {
                XWindowAttributes attributes;
                // Without a window manager no frame is put around windows, so the program's window
                // is a direct child of the root. A window without the property compares unequal to
                // any process id.
                if (cardinalProperty(x, children[i], "_NET_WM_PID") == pid_ &&
                    XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
                    window_ = children[i];
            }
            if (children) XFree(children);
        }
        if (window_ == 0) std::this_thread::sleep_for(20ms);
    }
    if (window_ != 0) {
        // There is no window manager: the window gets the keyboard from us.
        XSetInputFocus(x, window_, RevertToPointerRoot, CurrentTime);
        XWarpPointer(x, None, window_, 0, 0, 0, 0, 10, 10);
        XSync(x, False);
    }
    return window_;
}

std::string WindowSession::windowTitle() const {
    char* name = nullptr;
    std::string title;
    if (window_ && XFetchName(desktop_.x(), window_, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Asks only whether the property holds anything; the icon's size and pixels are not looked at.
bool WindowSession::windowHasIcon() const { return window_ && cardinalProperty(desktop_.x(), window_, "_NET_WM_ICON"); }

// Gives an empty picture when there is no window or the server cannot deliver its image, so a
// predicate given to waitUntil or stepUntil must cope with width 0.
Shot WindowSession::shot() const {
    Display* x = desktop_.x();
    XWindowAttributes attributes;
    if (!window_ || !XGetWindowAttributes(x, window_, &attributes)) return {};
    XImage* image = XGetImage(x, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        if (image->bits_per_pixel == 32) {
            // Rows start bytes_per_line apart, which may be more than the width times four, so
            // each row is copied by itself.
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
            std::copy(row, row + attributes.width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * attributes.width);
        } else {
            for (int px = 0; px < attributes.width; ++px)
                pixels[static_cast<std::size_t>(y) * attributes.width + px] = static_cast<uint32_t>(XGetPixel(image, px, y));
        }
    }
    XDestroyImage(image);
    return Shot(attributes.width, attributes.height, std::move(pixels));
}

// Looks at least once, even with a timeout of zero. The last picture taken stays in last_, whether
// or not it satisfied the test.
bool WindowSession::waitUntil(const std::function<bool(const Shot&)>& ready, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    do {
        last_ = shot();
        if (ready(last_)) return true;
        std::this_thread::sleep_for(15ms);
    } while (Clock::now() < until);
    return false;
}

bool WindowSession::holdInItsWait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || !testprocess::stopInItsWait(pid_, timeout, [] { std::this_thread::sleep_for(1ms); })) return false;
    held_ = true;
    // The display server reads each client in turn: after a few round trips of ours it has
    // taken in whatever the program sent before it stopped.
    for (int i = 0; i < 3; ++i) XSync(desktop_.x(), False);
    return true;
}

// Continuing a program that is not stopped has no effect, so this may be called in either state.
void WindowSession::release() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    held_ = false;
}

void WindowSession::letGo() {
    if (pid_ <= 0) return;
    // Read before the program continues, so any processor time it then uses shows as a change.
    // Without waiting for that change, the next hold could catch the program in the very wait it
    // was just released from.
    const long long before = testprocess::runTimeOf(pid_);
    release();
    // Bounded at 10000 looks of at least 100 µs, so about a second or more for a program that
    // never gets to run. One that has ended is left at once.
    for (int looks = 0; looks < 10000 && testprocess::runTimeOf(pid_) == before; ++looks) {
        const char state = testprocess::processState(pid_);
        if (state == '?' || state == 'Z' || state == 'X') return;
        std::this_thread::sleep_for(100us);
    }
}

// Each round lets the program run on to its next wait, stops it there and takes a picture of a
// screen that cannot change meanwhile. On every return after a successful hold the program is
// running again.
WindowSession::Stepped WindowSession::stepUntil(const std::function<bool(const Shot&)>& ready,
                                                std::chrono::milliseconds shownFor, std::chrono::milliseconds timeout) {
    Stepped result;
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        const auto released = Clock::now();
        if (held_) letGo();
        const bool held = holdInItsWait(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        // A round as long as shownFor could have shown and replaced the wanted picture between two
        // looks, so a result of not seen is no longer certain. With shownFor at 50 ms, one round
        // of 60 ms is enough, and later quick rounds do not restore it.
        if (Clock::now() - released >= shownFor) result.sure = false;
        if (!held) return result;  // it ended (or never waited)
        last_ = shot();
        if (ready(last_)) {
            release();
            result.seen = true;
            return result;
        }
    }
    if (held_) release();
    return result;
}

void WindowSession::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    if (run(command, desktop_.name()) != 0) throw std::runtime_error("xdotool failed");
}

// The names are split at white space: "Down Down Return" becomes three key presses in one xdotool
// call, with the delay between them.
void WindowSession::key(const std::string& names, int delayMs) {
    std::vector<std::string> args{"key", "--delay", std::to_string(delayMs)};
    std::stringstream words(names);
    for (std::string w; words >> w;) args.push_back(w);
    xdotool(args);
}

void WindowSession::type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }

// Sends the message a window manager sends when the close button is pressed. It is a request: the
// program decides what to do, and the call does not wait for it.
void WindowSession::closeWindow() {
    Display* x = desktop_.x();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window_, False, NoEventMask, &e);
    XFlush(x);
}

// Takes the window away without asking the program. The id is kept, so a later shot finds no
// attributes and comes back empty.
void WindowSession::destroyWindow() {
    XDestroyWindow(desktop_.x(), window_);
    XSync(desktop_.x(), False);
}

void WindowSession::resizeWindow(int width, int height) {
    XResizeWindow(desktop_.x(), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(desktop_.x(), False);
}

void WindowSession::minimizeWindow() {
    Display* x = desktop_.x();
    XIconifyWindow(x, window_, DefaultScreen(x));
    // Iconifying only asks a window manager, and none runs here, so the unmapping is what takes
    // the window off the screen.
    XUnmapWindow(x, window_);
    XSync(x, False);
}

void WindowSession::restoreWindow() {
    Display* x = desktop_.x();
    XMapWindow(x, window_);
    XSync(x, False);
    // The server refuses the focus to a window that is not viewable, so the mapping has to take
    // effect first. The focus has to be given again because unmapping took it away.
    const auto until = Clock::now() + 5s;
    for (XWindowAttributes attributes; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (XGetWindowAttributes(x, window_, &attributes) && attributes.map_state == IsViewable) break;
    XSetInputFocus(x, window_, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
}

void WindowSession::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// An end by signal reads as 128 plus its number, as in a shell: SIGTERM, 15, gives 143. The result
// is -1 when the time runs out or no program is left to wait for.
int WindowSession::waitForExit(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once waited for, the id may be given to another process; clearing it keeps signal,
            // release and the destructor from reaching that one.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= until) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Adds what has arrived since the last call and returns everything since the start, so a test may
// call it repeatedly without losing text.
std::string WindowSession::terminalOutput() {
    char buffer[4096];
    for (ssize_t n; terminal_ >= 0 && (n = read(terminal_, buffer, sizeof buffer)) > 0;)
        terminalText_.append(buffer, static_cast<std::size_t>(n));
    return terminalText_;
}

std::string WindowSession::output() const {
    std::ifstream in(outputFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace zarb::windowtest
