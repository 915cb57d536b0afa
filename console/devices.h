// The four small devices behind the Console: a display, a keyboard, a speaker and a clock,
// plus the random source. The real programs plug in a terminal, a sound card and the system
// clock; the tests plug in the headless twins of frontends/headless/.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "console/game_events.h"
#include "console/screen_grid.h"

namespace zarb {

enum class TextMode { Text80x25, Text80x50 };

// Thrown to end a program: endProgram, the run-time error stop, Ctrl+Break and the
// termination signals. main catches it; the devices' destructors restore the terminal.
struct ProgramEnd {
    int exitCode;
};

// What the Console tells its display before each frame it presents: its own number, which no
// other Console is given, and how often it has written each row of its grid (row r at r - 1).
// A row whose count is the one it had at an earlier frame of the same Console holds the same
// cells as then, so a display that keeps the frame before needs to look again at the rows
// written since alone.
struct RowWrites {
    uint64_t console = 0;
    std::array<uint32_t, kRows> rows{};
};

class Display {
public:
    virtual ~Display() = default;
    // Show this grid with the text cursor at (column, row). Called whenever the program is
    // about to block or to end; may itself block (the terminal waits here while it is too small).
    virtual void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) = 0;
    // Told by the Console just before it presents its grid. A display may ignore it; a
    // wrapper passes it on with the present that follows.
    virtual void rowsWritten(const RowWrites& writes) { (void)writes; }
    // A line to repeat on the user's normal screen once the program has ended (the run-time
    // error message), so that it stays readable. Headless displays just keep it.
    virtual void setExitMessage(const std::string& message) { (void)message; }
    // A line about the session around the game (the other machine's connection lost, a wait
    // for it), shown beside the game's screen and never on it: empty takes it away. A display
    // with no room for one shows nothing.
    virtual void setStatus(const std::string& line) { (void)line; }
};

// A key event is an ordinary key value (extended false) or the scan code of an extended key
// (extended true); the Console turns the latter into the two values 0 and the scan code.
struct KeyEvent {
    uint8_t code = 0;
    bool extended = false;
    bool operator==(const KeyEvent&) const = default;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // True when a key event can be taken without waiting.
    virtual bool ready() = 0;
    // Waits for the next key event and takes it.
    virtual KeyEvent next() = 0;
    // True once Ctrl+Break has been pressed (and stays true).
    virtual bool breakPressed() = 0;
};

class Speaker {
public:
    virtual ~Speaker() = default;
    // A square wave of hz hertz (19 and up) until stop; a new start changes the pitch.
    virtual void start(int hz) = 0;
    virtual void stop() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks for this many delay ticks of one millisecond; never spins.
    virtual void sleep(uint32_t ticks) = 0;
    // Milliseconds since midnight, local time; seeds the random numbers.
    virtual uint32_t timeOfDay() = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seed(uint32_t value) = 0;
    // Uniform in 0..n-1; n is at least 1.
    virtual uint32_t below(uint32_t n) = 0;
};

class FileSystem;  // console/file_system.h

// Everything a program's Console drives, and where the game's events go. The devices belong
// to the frontend that made them and must outlive the run; a layer that watches or replays a
// run (a recording, a playback) takes one Devices and gives one back, with its own devices in
// place of those it changes and the others as they were, the events' sink included.
struct Devices {
    Display& display;
    Keyboard& keyboard;
    Speaker& speaker;
    Clock& clock;
    RandomSource& random;
    FileSystem& files;
    EventSink& events = noEvents();
};

}  // namespace zarb
