// The real display and keyboard: the game's 80 x 50 grid on the user's terminal in the exact
// VGA colours, and the keys read as raw bytes through the KeyDecoder. ncursesw sets the terminal
// up and gives it back; the cells are sent here, only those that changed, with the drawing state
// tracked between updates so that one changed cell costs a few dozen bytes.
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
    Pen penFor(TextAttribute attribute) const;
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
    // Reads what input is there without waiting and decodes it into the queue.
    void drainInput();
    // Waits for input or a signal, at most timeoutMs (-1: no limit), then takes both in.
    void waitForInput(int timeoutMs);
    void takeDecoded();

    bool active_ = false;
    bool utf8_ = false;
    ColourMode colourMode_ = ColourMode::kNone;
    int rows_ = 0;
    int columns_ = 0;

    // Terminal capabilities (terminfo strings; empty when the terminal lacks one).
    std::string cup_, home_, setaf_, setab_, sgr0_, bold_, blink_, reverse_, smacs_, rmacs_, clear_, rmam_, smam_;
    bool eatsNewline_ = false;  // writing the last column does not wrap at once
    std::string glyphText_[256];  // what each glyph is sent as
    bool glyphAlternate_[256] = {};  // sent in the line-drawing character set

    std::string out_;        // bytes waiting for the next flush
    Pen pen_;
    bool penKnown_ = false;
    bool alternateSet_ = false;
    int terminalRow_ = -1;     // the terminal's cursor, 0-based; -1: not known
    int terminalColumn_ = -1;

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
