// The Console: the one object game code talks to. It holds the screen grid, the text state and
// the key state, and drives the display, keyboard, speaker and clock it was given. Its services
// carry the names the game has always used for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.h"
#include "console/screen_grid.h"

namespace zarb {

class FileSystem;

class Console {
public:
    // The devices must outlive the Console. `startAttribute` is the attribute found under the
    // cursor at start (its blink bit is cleared).
    Console(Display& display, Keyboard& keyboard, Speaker& speaker, Clock& clock,
            RandomSource& random, FileSystem& files, TextAttribute startAttribute = 7);
    // The same on a run's devices, whose events' sink hears what the game tells.
    explicit Console(const Devices& devices, TextAttribute startAttribute = 7);
    Console(const Console&) = delete;  // a display tells Consoles apart by their number
    Console& operator=(const Console&) = delete;

    // Direct cell access; column 1..80, row 1..50. Outside the grid a read gives 0 and a
    // write does nothing.
    uint8_t cellGlyph(int column, int row) const;
    TextAttribute cellAttribute(int column, int row) const;
    // Inline: a worm's step repaints every cell of its trail through these.
    void setCellGlyph(int column, int row, uint8_t glyph) {
        if (!ScreenGrid::inside(column, row)) return;
        grid_.at(column, row).glyph = glyph;
        wroteRow(row);
    }
    void setCellAttribute(int column, int row, TextAttribute attribute) {
        if (!ScreenGrid::inside(column, row)) return;
        grid_.at(column, row).attribute = attribute;
        wroteRow(row);
    }
    const ScreenGrid& grid() const { return grid_; }

    // All cells become glyph 32 in attribute 7, the cursor goes to (1, 1) and the current
    // attribute to the start attribute.
    void setTextMode(TextMode mode);
    TextMode textMode() const { return mode_; }
    // All cells become glyph 32 in the current attribute; cursor to (1, 1).
    void clearScreen();
    // A position outside the grid is ignored.
    void moveCursor(int column, int row);
    int cursorColumn() const { return cursorColumn_; }
    int cursorRow() const { return cursorRow_; }

    // Foreground := value & 15, blink set when value > 15.
    void setTextColour(int value);
    // Background := value & 7; the rest kept.
    void setBackColour(int value);
    TextAttribute currentAttribute() const { return attribute_; }
    TextAttribute startAttribute() const { return startAttribute_; }

    // Text writes at the cursor in the current attribute. Codes 7, 8, 10 and 13 are controls
    // (beep, one column left, one row down, column 1). Past column 80 the cursor goes to the
    // next row; below row 50 the grid scrolls up.
    void writeText(std::string_view text);
    // The codes a text write takes as controls: 7, 8, 10 and 13.
    static constexpr bool isControl(uint8_t code) { return code < 14 && ((0x2580u >> code) & 1) != 0; }
    void writeGlyph(uint8_t code);
    void writeNumber(long value);
    void newLine();

    // Reads one line with the line editor, echoing at the cursor; at most 126 characters are
    // taken, and the result is cut to `capacity`.
    std::string readLine(std::size_t capacity = 255);

    // One key value, waiting for it. An extended key gives 0, and the next call its scan code
    // without waiting.
    uint8_t readKey();
    // True when a key value is ready, a pending scan code included.
    bool keyWaiting();

    // 19 Hz and up sound until stopTone; 18 and below change nothing. The screen is shown
    // before the tone starts; the wait that follows then shows it only if it changed since.
    void startTone(int hz);
    void stopTone();
    // Blocks for n delay ticks; 0 returns at once.
    void pause(uint32_t ticks);

    void seedRandom();
    // Uniform in 0..n-1 (0 when n < 1).
    int randomBelow(int n);

    // Ends the program with this exit code.
    [[noreturn]] void endProgram(int exitCode);
    // The run-time error stop: "Runtime error NNN at SSSS:OOOO." and a line break at the cursor,
    // then the end with the code as exit code. The 50-row screen stays.
    [[noreturn]] void runtimeError(int code, uint16_t location);

    // Shows the grid now; the Console does this itself before every wait and at the end.
    void present();

    FileSystem& files() { return files_; }

    // What the game tells those outside it (console/game_events.h): passed on to the events'
    // sink of the devices, nothing else.
    void tell(const GameEvent& event) { events_.tell(event); }

private:
    void wroteRow(int row) {
        ++changes_;
        ++rowWrites_.rows[static_cast<std::size_t>(row - 1)];
    }
    void wroteAllRows();
    void putGlyph(uint8_t code);
    void lineFeed();
    void checkBreak();
    void presentBeforeWait();
    bool toneFrameShown() const { return toneFrameValid_ && changes_ == toneFrame_; }

    Display& display_;
    Keyboard& keyboard_;
    Speaker& speaker_;
    Clock& clock_;
    RandomSource& random_;
    FileSystem& files_;
    EventSink& events_;

    ScreenGrid grid_;
    TextMode mode_ = TextMode::Text80x25;
    TextAttribute startAttribute_;
    TextAttribute attribute_;
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    std::optional<uint8_t> pendingScanCode_;
    bool ending_ = false;
    // Counts changes of what the display shows, so that a frame shown for a tone is not shown
    // again, unchanged, at the pause after it.
    uint64_t changes_ = 0;
    RowWrites rowWrites_;  // told the display at every present
    uint64_t toneFrame_ = 0;
    bool toneFrameValid_ = false;  // writing "^C" or an error message must not check Ctrl+Break again

    // The line editor keeps what the buffer held, so Ctrl+D and Ctrl+F can bring it back.
    std::string lineMemory_;
};

}  // namespace zarb
