// The real display and keyboard: the game's 80 x 50 grid on the user's terminal in the exact
// VGA colours, and the keys read as raw bytes through the KeyDecoder. The terminal description
// (terminfo, through ncurses) says how to take the screen and give it back; the cells are sent
// here, only those that changed, with the drawing state
// tracked between updates so that one changed cell costs a few dozen bytes. Every escape
// sequence is made once at start, so an update is built in one buffer and sent in one write.
// Input is read as it arrives in every wait (the pauses included), in one wait on the terminal,
// the signal pipe and the deadline.
#pragma once

#include <termios.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/devices.h"
#include "console/key_queue.h"
#include "console/screen_grid.h"
#include "console/posix/system_clock.h"
#include "frontends/terminal/key_decoder.h"

namespace zarb::posix {
class CrashRestore;
class StopRestore;
}

namespace zarb::terminal {

using posix::CrashRestore;
using posix::StopRestore;

class TerminalScreen final : public Display, public Keyboard, public SystemClock::Waiter {
public:
    // Takes over the terminal on standard input and output. Throws std::runtime_error with a
    // message for the player when they are no terminal or the terminal type cannot show the
    // game (unknown, or unable to place its cursor); the terminal is then exactly as it was.
    // The signals must be watched (SignalWatch) for as long as this object lives.
    TerminalScreen();
    ~TerminalScreen() override;
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Sends only the cells that changed since the last call, and puts the terminal's cursor on
    // the Console's cursor cell. While the terminal is smaller than 80 x 50 it shows what size
    // is needed and waits here until it is large enough (Ctrl+Break and the end signals still
    // count). Throws ProgramEnd on a termination request.
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    void setExitMessage(const std::string& message) override { exitMessage_ = message; }

    // A key read right after a wait costs no system call: what came during the wait is in.
    bool ready() override;
    KeyEvent next() override;
    bool breakPressed() override;

    // The clock's sleeps wait here: input is read and decoded as it arrives, a signal is acted
    // on (an end throws ProgramEnd).
    void waitAtMost(const timespec& timeout) override;

    // A wait for a key starts this time line (the clock's) again: the program's own time
    // stands still while it waits for the player.
    void restartPaceOnKeyWaits(PaceKeeper* pace) { pace_ = pace; }

    // Acts on what the signals asked for: ends the program (throws ProgramEnd 128 + signal),
    // notes Ctrl+Break, repaints after a resize. The clock calls it when a signal wakes a sleep.
    void serviceSignals();

    // Gives the terminal back and prints the exit message on the normal screen. Called by the
    // destructor; safe to call more than once.
    void restore();

private:
    enum class ColourMode { kNone, k8, k16, k256 };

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

    // What the terminal's drawing state is believed to be, so that only changes are sent.
    struct Pen {
        int foreground = -1;  // palette entry; -1: none set
        int background = -1;
        bool bold = false;
        bool blink = false;
        bool reverse = false;
        bool operator==(const Pen&) const = default;
    };

    void readCapabilities();
    std::string takeOverBytes() const;
    void takeOverScreen();
    std::string giveBackBytes() const;
    void giveBackScreen();
    void buildLooks();
    Pen penFor(TextAttribute attribute) const;
    const Pen& penOf(Cell cell) const {
        return glyphSolid_[cell.glyph] ? solidPen_[cell.attribute] : penOfAttribute_[cell.attribute];
    }
    const std::string& colourText(const std::string& capability, std::string* cache, int entry);
    void setPen(const Pen& pen);
    void resetPen();
    void moveTo(int row, int column);  // 0-based
    void putCell(int column, int row, Cell cell);
    void drawAll();
    void drawChanges(const ScreenGrid& grid);
    void placeCursor();
    void flushOutput();
    bool tooSmall(TextMode mode) const;
    void showSizeNotice();
    void takeWindowSize();
    void repaintAfterResize();
    // One wait on the terminal and the signal pipe, at most `timeout` (nullptr: no limit);
    // takes in what came.
    void waitOnce(const timespec* timeout);
    void readInput(short events);
    void takeDecoded();
    // The key check's decision on a lone Esc: waits the moment an Esc that has just come may
    // still need for the rest of its sequence.
    void settleEscape();

    ModeGuard modes_;  // first: it exists before anything changes the terminal
    std::unique_ptr<CrashRestore> crashRestore_;
    std::unique_ptr<StopRestore> stopRestore_;
    bool active_ = false;
    bool screenTaken_ = false;  // the set-up sequence went out
    bool utf8_ = false;
    ColourMode colourMode_ = ColourMode::kNone;
    int rows_ = 0;
    int columns_ = 0;

    // Terminal capabilities (terminfo strings; empty when the terminal lacks one).
    std::string cup_, home_, setaf_, setab_, sgr0_, bold_, blink_, reverse_, clear_, rmam_, smam_, rmcup_, cnorm_, rmkx_;
    bool eatsNewline_ = false;  // writing the last column does not wrap at once
    bool ansiCursor_ = false;   // cup is the ANSI "ESC [ row ; column H": written without tiparm
    std::string glyphText_[256];  // what each glyph is sent as
    bool glyphSolid_[256] = {};   // sent as a space in reverse video
    Pen penOfAttribute_[256];             // the drawing state for each attribute
    Pen solidPen_[256];           // the same in reverse video
    bool blank_[256] = {};        // without colours, a glyph in its own background colour is a blank
    std::string setafText_[256];  // the colour sequences, made once per palette entry
    std::string setabText_[256];

    std::string out_;        // bytes waiting for the next flush
    Pen pen_;
    bool penKnown_ = false;
    int terminalRow_ = -1;     // the terminal's cursor, 0-based; -1: not known
    int terminalColumn_ = -1;

    std::array<Cell, kColumns * kRows> shownCells_{};  // what the terminal shows now
    bool shownValid_ = false;   // false: every cell goes out at the next present
    bool presented_ = false;
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    TextMode mode_ = TextMode::Text80x50;
    bool noticeShown_ = false;

    KeyDecoder decoder_;
    KeyQueue keys_;
    PaceKeeper* pace_ = nullptr;
    bool waitedSinceCheck_ = false;  // a wait has taken the input in since ready() last looked

    std::string exitMessage_;
};

}  // namespace zarb::terminal
