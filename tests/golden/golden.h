// Golden replays: a program flow run headless on a fixed key script, its screens and its
// events (keys, tones, pauses, waits, the end) written as text and compared with a file kept
// in tests/golden/data/. ZARB_UPDATE_GOLDEN=1 writes the files instead, so they change only
// when someone means them to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "frontends/headless/headless.h"

namespace zarb::golden {

// The cell's glyph as one printable character: text as itself, the face '@', the heart 'v',
// the full block '#', box pieces '+' '-' '|' '=', the arrows '>' '<' '^' '~', anything else '?'.
char glyphChar(uint8_t glyph);

// The whole grid: a block of glyphs, then one of foregrounds and one of backgrounds, one hex
// digit a cell (a background of 8 and up blinks), each row framed so that blanks stay visible.
std::string screenText(const ScreenGrid& grid);

// Called with every grid any Replay's display is given, as it is given, so that a second
// program can hold the same replays against another view of the screen (its pixels, say).
// An empty function stops it.
using PresentWatcher = std::function<void(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode)>;
void watchPresents(PresentWatcher watcher);

// A Console on headless devices that writes down everything the program does, in order, and
// keeps the screen shown at every wait for a key.
class Replay {
public:
    // Runs `body` until it returns, the program ends or the script runs out while the program
    // waits for a key; the way it ended is the trace's last line.
    void run(const std::function<void()>& body);
    // A line of the test's own in the trace (a file's content, a state after the run).
    void note(const std::string& text);

    // The trace, then the screens it refers to.
    std::string text() const;

    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::FixedRandom random;
    headless::FaultyFileSystem files;

private:
    enum class Kind { Key, ToneStart, ToneStop, Pause, Wait, Note };
    struct Event {
        uint64_t tick;
        Kind kind;
        long value = 0;
        std::string text;
    };
    struct Screen {
        uint64_t tick;
        ScreenGrid grid;
        int cursorColumn;
        int cursorRow;
        TextMode mode;
    };

    // The devices forward to the headless twins and tell the Replay what happened.
    struct TracingDisplay final : Display {
        explicit TracingDisplay(Replay& r) : replay(r) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
        Replay& replay;
    };
    struct TracingKeyboard final : Keyboard {
        explicit TracingKeyboard(Replay& r) : replay(r) {}
        bool ready() override { return replay.keys.ready(); }
        KeyEvent next() override;
        bool breakPressed() override { return replay.keys.breakPressed(); }
        Replay& replay;
    };
    struct TracingSpeaker final : Speaker {
        explicit TracingSpeaker(Replay& r) : replay(r) {}
        void start(int hz) override { replay.add(Kind::ToneStart, hz); }
        void stop() override { replay.add(Kind::ToneStop); }
        Replay& replay;
    };
    struct TracingClock final : Clock {
        explicit TracingClock(Replay& r) : replay(r) {}
        void sleep(uint32_t ticks) override;
        uint32_t timeOfDay() override { return replay.clock.timeOfDay(); }
        Replay& replay;
    };

    void add(Kind kind, long value = 0, std::string text = {});

    std::vector<Event> events_;
    std::vector<Screen> screens_;
    Screen shown_{};  // what the display was last given
    TracingDisplay display_{*this};
    TracingKeyboard keyboard_{*this};
    TracingSpeaker speaker_{*this};
    TracingClock clock_{*this};

public:
    Console console{display_, keyboard_, speaker_, clock_, random, files};
};

// Compares `actual` with tests/golden/data/<name>.txt, failing with the first line that
// differs; with ZARB_UPDATE_GOLDEN=1 writes the file instead.
void expectGolden(const std::string& name, const std::string& actual);

}  // namespace zarb::golden
