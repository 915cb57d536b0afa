// Golden replays: a program flow run headless on a fixed key script, its screens and its
// events (keys, tones, pauses, waits, the end) written as text and compared with a file kept
// in tests/golden/data/. The keys and random numbers come from a recorded session kept beside
// it (<name>.zarbreplay, or <name>.partial.zarbreplay for a flow begun inside the program),
// which the test's script is held against; ZARB_UPDATE_GOLDEN=1 plays
// the script and writes both files instead, so they change only when someone means them to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "session/playback.h"
#include "session/recorder.h"
#include "session/start_files.h"
#include "session/viewer_controls.h"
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
    // What a replay's body runs: the whole program from its start, whose recording any
    // `--replay FILE --check` plays as well, or a flow the test begins inside the program (a
    // campaign at level 2, a match on its own), recorded as part of a session
    // (<name>.partial.zarbreplay), which only the test can play.
    enum class Scope { kWholeProgram, kPartOfSession };

    // Without a name the script alone drives the program; with one, the recording of that name.
    Replay() = default;
    explicit Replay(std::string name, recording::Program program = recording::Program::kZarb,
                    Scope scope = Scope::kPartOfSession)
        : name_(std::move(name)), program_(program), scope_(scope) {}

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
        bool ready() override { return replay.keySource_->ready(); }
        KeyEvent next() override;
        bool breakPressed() override { return replay.keySource_->breakPressed(); }
        Replay& replay;
    };
    struct TracingRandom final : RandomSource {
        explicit TracingRandom(Replay& r) : replay(r) {}
        void seed(uint32_t value) override { replay.randomSource_->seed(value); }
        uint32_t below(uint32_t n) override { return replay.randomSource_->below(n); }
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
    // The body on the devices as they are wired now; the way it ended as a recording's end value.
    uint32_t runBody(const std::function<void()>& body);
    void record(const std::function<void()>& body);
    void playBack(const std::function<void()>& body);
    std::string recordingPath() const;

    std::string name_;
    recording::Program program_ = recording::Program::kZarb;
    Scope scope_ = Scope::kPartOfSession;
    Keyboard* keySource_ = &keys;
    RandomSource* randomSource_ = &random;
    Display* displaySink_ = nullptr;  // also shown every frame: a recorder's or a playback's
    bool shadowScript_ = false;       // the script's keys are only held against the recording's
    bool scriptDiffers_ = false;
    uint64_t waitStart_ = 0;          // the virtual time a wait for a key began

    std::vector<Event> events_;
    std::vector<Screen> screens_;
    Screen shown_{};  // what the display was last given
    TracingDisplay display_{*this};
    TracingKeyboard keyboard_{*this};
    TracingSpeaker speaker_{*this};
    TracingClock clock_{*this};
    TracingRandom random_{*this};

public:
    Console console{display_, keyboard_, speaker_, clock_, random_, files};
};

// Compares `actual` with tests/golden/data/<name>.txt, failing with the first line that
// differs; with ZARB_UPDATE_GOLDEN=1 writes the file instead.
void expectGolden(const std::string& name, const std::string& actual);

}  // namespace zarb::golden
