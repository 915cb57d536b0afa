// The terminal taken for the game and given back: its modes made raw and put back exactly as
// found, the screen taken (the alternate screen, plain drawing) and given back, on every way
// out: the end of the program, a failure half-way through the set-up, a stop from the shell
// (given back until the game goes on) and a crash. Every byte for the terminal goes out here.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "frontends/terminal/size_notice.h"
#include "frontends/terminal/terminal_description.h"

namespace zarb::posix {
class CrashRestore;
class StopRestore;
}

namespace zarb::terminal {

// What a full-screen terminal program sends to take the screen of a terminal with `rows` rows,
// and to give it back.
std::string takeOverBytes(const Capabilities& capabilities, int rows);
std::string giveBackBytes(const Capabilities& capabilities, int rows);

class TerminalSession {
public:
    // Takes over the terminal on standard input and output. The signals must be watched
    // (SignalWatch) for as long as this object lives. On a failure the terminal is given back
    // before the exception leaves.
    explicit TerminalSession(const Capabilities& capabilities);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Sends `bytes` whole (a stop waits for the end), then empties them. A terminal that
    // takes no more output gives up; the next read notices it is gone.
    void send(std::string& bytes);

    TerminalSize size() const { return size_; }
    // Reads the size again, after a resize.
    TerminalSize takeNewSize();

    // Printed on the normal screen once it is given back.
    void setExitMessage(const std::string& message) { exitMessage_ = message; }

    // Gives the terminal back: the modes first, then plain drawing and the normal screen, then
    // the exit message. Safe to call more than once.
    void giveBack();

private:
    // The terminal's modes as found, put back on every way out. Made before anything changes
    // them, so that even a failure half-way through the set-up leaves the terminal as it was.
    class ModeGuard {
    public:
        ModeGuard();
        ~ModeGuard() { restore(); }
        ModeGuard(const ModeGuard&) = delete;
        ModeGuard& operator=(const ModeGuard&) = delete;
        void restore() const;
        const termios& modes() const { return modes_; }

    private:
        termios modes_{};
        bool saved_ = false;
    };

    void makeRaw() const;

    ModeGuard modes_;  // first: it exists before anything changes the terminal
    const Capabilities capabilities_;
    std::unique_ptr<posix::CrashRestore> crashRestore_;
    std::unique_ptr<posix::StopRestore> stopRestore_;
    bool active_ = true;
    bool screenTaken_ = false;  // the take-over went out
    TerminalSize size_;
    std::string exitMessage_;
};

}  // namespace zarb::terminal
