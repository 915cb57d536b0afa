// The game's display on the terminal: each update painted and sent in one write, the size
// notice in its place while the terminal is too small (waiting there until it is large
// enough), and the whole screen sent again after a resize.
#pragma once

#include <string>

#include "console/devices.h"
#include "frontends/terminal/cell_painter.h"
#include "frontends/terminal/input_pump.h"
#include "frontends/terminal/terminal_description.h"
#include "frontends/terminal/terminal_session.h"

namespace zarb::terminal {

class TerminalDisplay final : public Display {
public:
    // Draws on `session`'s terminal as `description` says it can; waits and learns of resizes
    // through `input`. All three must outlive the display.
    TerminalDisplay(const TerminalDescription& description, TerminalSession& session, InputPump& input);
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // Sends only the cells that changed since the last call, and puts the terminal's cursor on
    // the Console's cursor cell. While the terminal is smaller than 80 x 50 it shows what size
    // is needed and waits here until it is large enough (Ctrl+Break and the end signals still
    // count). Throws ProgramEnd on a termination request.
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    void setExitMessage(const std::string& message) override { session_.setExitMessage(message); }
    // On the line below the game's screen when the terminal has one more, else in the
    // terminal's title where its type can set one; nothing else shows it.
    void setStatus(const std::string& line) override;

private:
    void showSizeNotice();
    void showStatus();
    void repaintAfterResize();

    const Capabilities& capabilities_;
    TerminalSession& session_;
    InputPump& input_;
    CellPainter painter_;  // each update is made in its bytes and sent in one write

    bool presented_ = false;
    bool noticeShown_ = false;
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    TextMode mode_ = TextMode::Text80x50;
    std::string status_;
    bool titleSaved_ = false;  // the terminal's own title is saved (xterm's), to come back
    bool titleSet_ = false;
};

}  // namespace zarb::terminal
