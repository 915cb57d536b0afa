// The real display and keyboard: the game's 80 x 50 grid on the user's terminal through
// ncursesw, in the exact VGA colours, and the keys read as raw bytes through the KeyDecoder.
// Gives the terminal back as it was found (screen, modes, cursor) when it is destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/devices.h"
#include "console/screen_grid.h"
#include "console/terminal/key_decoder.h"

namespace zarb::terminal {

class TerminalScreen final : public Display, public Keyboard {
public:
    // Takes over the terminal on standard input and output. Throws std::runtime_error when
    // they are no terminal or the terminal cannot be set up. The signals must be watched
    // (SignalWatch) for as long as this object lives.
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

    bool ready() override;
    KeyEvent next() override;
    bool breakPressed() override;

    // Acts on what the signals asked for: ends the program (throws ProgramEnd 128 + signal),
    // notes Ctrl+Break, repaints after a resize. The clock calls it when a signal wakes a sleep.
    void serviceSignals();

    // Gives the terminal back and prints the exit message on the normal screen. Called by the
    // destructor; safe to call more than once.
    void restore();

private:
    enum class ColourMode { kNone, k8, k16, k256 };

    void setUpColours();
    void draw(int column, int row, Cell cell);
    void drawAll();
    void placeCursor();
    bool tooSmall(TextMode mode) const;
    void showSizeNotice();
    void takeWindowSize();
    void repaintAfterResize();
    // Reads what input is there without waiting and decodes it into the queue.
    void drainInput();
    // Waits for input or a signal, at most timeoutMs (-1: no limit), then takes both in.
    void waitForInput(int timeoutMs);
    void takeDecoded();

    bool active_ = false;
    bool utf8_ = false;
    ColourMode colourMode_ = ColourMode::kNone;
    int colourPairs_ = 0;
    int rows_ = 0;
    int columns_ = 0;

    ScreenGrid shown_;          // what the terminal shows now
    bool shownValid_ = false;   // false: every cell goes out at the next present
    bool presented_ = false;
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    TextMode mode_ = TextMode::Text80x50;
    bool noticeShown_ = false;

    KeyDecoder decoder_;
    std::deque<KeyEvent> keys_;
    bool break_ = false;
    int64_t lastDrainMs_ = 0;

    std::string exitMessage_;
};

}  // namespace zarb::terminal
