// Runs the built programs the way a player meets them on a desktop: in a real window on a
// virtual X display (Xvfb) that the tests start themselves, typing with xdotool, reading the
// window's pixels back into cells of glyph and colours by the game's own glyph table.
//
//   zarb::windowtest::WindowSession s(desktop);   // a fresh empty folder
//   s.writeFile("zarbset.dat", std::string("\x01\x00", 2));
//   s.start(ZARB_PATH, {"--window", "--scale", "1"});
//   ASSERT_TRUE(s.waitUntil([](const Shot& shot) { return shot.rowText(23).find("START") != npos; }));
//   s.key("Down");
//   EXPECT_EQ(s.waitForExit(), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/shot.h"

struct _XDisplay;

namespace zarb::windowtest {

using namespace std::chrono_literals;

// An Xvfb of our own on a display number it finds free, ended with the object.
class VirtualDesktop {
public:
    explicit VirtualDesktop(const std::string& screen = "1280x1024x24");
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    bool running() const { return x_ != nullptr; }
    const std::string& name() const { return name_; }  // ":41"
    _XDisplay* x() const { return x_; }
    // Ends the server now, as when a desktop session ends.
    void stop();

private:
    std::string name_;
    pid_t pid_ = -1;
    _XDisplay* x_ = nullptr;
};

// Whether the tools the window tests need are installed (Xvfb and xdotool).
bool windowToolsPresent();

using pixeltest::CellSeen;
using pixeltest::Shot;

class WindowSession {
public:
    explicit WindowSession(VirtualDesktop& desktop);
    // Kills a program still running and removes the folder.
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> readFile(const std::string& name) const;

    // Starts the program in folder() on the desktop with these arguments; standard input is
    // /dev/null, standard output and error go to output(). `environment` adds "NAME=value".
    void start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {});

    // Waits for the program's window (and gives it the keyboard); its X id, or 0. Every wait
    // here waits for an event; its timeout only ends a test that hangs.
    unsigned long waitForWindow(std::chrono::milliseconds timeout = 30s);
    std::string windowTitle() const;
    // True when the window carries an icon.
    bool windowHasIcon() const;
    Shot shot() const;
    // Takes pictures until `ready` holds for one; false after the timeout. For a screen that
    // the program leaves on its own, stepUntil() sees what a look could miss.
    bool waitUntil(const std::function<bool(const Shot&)>& ready, std::chrono::milliseconds timeout = 30s);

    // Stops the program where it waits (SIGSTOP; tests/harness/process_look.h) and has the
    // display take in all it sent before: shot() then shows what it drew, until release().
    bool holdInItsWait(std::chrono::milliseconds timeout = 30s);
    void release();
    // Releases it and waits until it has run at all (a stop sent at once could land before it).
    void letGo();
    // Lets the program run in short stretches, each ended by holdInItsWait(), and looks at the
    // window at each hold until `ready` holds for a picture, the program ends or the timeout.
    // A screen the program shows for at least `shownFor` is seen however slow the machine, as
    // long as no stretch lasted that long: `sure` says whether none did. The first stretch
    // starts here; hold the program before whatever brings the screen on for it to count.
    struct Stepped {
        bool seen = false;
        bool sure = true;
    };
    Stepped stepUntil(const std::function<bool(const Shot&)>& ready, std::chrono::milliseconds shownFor,
                      std::chrono::milliseconds timeout = 30s);
    Shot lastShot() const { return last_; }

    // xdotool key names ("Down", "Return", "ctrl+c"), `delayMs` apart, and typed text (UTF-8).
    void key(const std::string& names, int delayMs = 20);
    void type(const std::string& text);
    // What the close button does: the window manager's request to close the window.
    void closeWindow();
    // Takes the program's window away from under it (any client of the display may), so that
    // its next requests about the window fail.
    void destroyWindow();
    // What dragging the window's edge does.
    void resizeWindow(int width, int height);
    // What the minimize button does (xdotool's windowminimize), and then the window manager,
    // which the virtual desktop has none of: the window goes from the screen. Restoring maps it
    // again and gives it the keyboard.
    void minimizeWindow();
    void restoreWindow();
    void signal(int sig);

    // The exit code (128 + the signal for a signal's end), or -1 after the timeout.
    int waitForExit(std::chrono::milliseconds timeout = 30s);
    std::string output() const;
    // Before start(): the program's standard error goes to a terminal of its own (as when it
    // is started from one), whose output terminalOutput() gives.
    void stderrOnATerminal() { wantTerminal_ = true; }
    std::string terminalOutput();
    pid_t pid() const { return pid_; }

private:
    void xdotool(const std::vector<std::string>& args);

    VirtualDesktop& desktop_;
    std::filesystem::path folder_;
    std::filesystem::path outputFile_;
    bool wantTerminal_ = false;
    int terminal_ = -1;  // the terminal's master side
    std::string terminalText_;
    pid_t pid_ = -1;
    bool held_ = false;  // stopped by holdInItsWait() until release()
    unsigned long window_ = 0;
    Shot last_;
};

}  // namespace zarb::windowtest
