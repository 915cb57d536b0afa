// Headless twins of the four devices, for tests and benchmarks: a virtual clock, a scripted
// keyboard stamped in virtual time, a tone log, a recording display, a replaceable random
// source, a file layer that fails on demand and a log of the game's events. HeadlessRig wires
// them to a Console.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/devices.h"
#include "console/file_system.h"
#include "frontends/headless/faulty_file_system.h"
#include "console/posix/real_file_system.h"
#include "console/random.h"
#include "console/run_program.h"

namespace zarb::headless {

// Every sleep adds its ticks to the virtual time and returns at once.
class VirtualClock final : public Clock {
public:
    void sleep(uint32_t ticks) override;
    uint32_t timeOfDay() override { return timeOfDay_; }

    uint64_t now() const { return now_; }
    void advanceTo(uint64_t tick) { if (tick > now_) now_ = tick; }
    const std::vector<uint32_t>& sleeps() const { return sleeps_; }
    void clearSleeps() { sleeps_.clear(); }
    void setTimeOfDay(uint32_t ms) { timeOfDay_ = ms; }

private:
    uint64_t now_ = 0;
    uint32_t timeOfDay_ = 12 * 3600 * 1000;
    std::vector<uint32_t> sleeps_;
};

// Thrown when the program waits for a key and the script has none left; the screen is then
// exactly as the program left it while waiting.
struct ScriptEnded {};

class ScriptedKeyboard final : public Keyboard {
public:
    explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}

    // Queues keys; with `atTick` they are pressed only once the virtual time reaches it.
    ScriptedKeyboard& key(uint8_t code, std::optional<uint64_t> atTick = std::nullopt);
    ScriptedKeyboard& extended(uint8_t scanCode, std::optional<uint64_t> atTick = std::nullopt);
    ScriptedKeyboard& type(std::string_view text);  // each byte as an ordinary key
    ScriptedKeyboard& up() { return extended(kKeyUp); }
    ScriptedKeyboard& down() { return extended(kKeyDown); }
    ScriptedKeyboard& left() { return extended(kKeyLeft); }
    ScriptedKeyboard& right() { return extended(kKeyRight); }
    ScriptedKeyboard& enter() { return key(kKeyEnter); }
    ScriptedKeyboard& esc() { return key(kKeyEsc); }
    // Ctrl+Break, pressed now or once the virtual time reaches `atTick`.
    void pressBreak(std::optional<uint64_t> atTick = std::nullopt) { breakAt_ = atTick.value_or(0); }

    // Runs whenever the program waits for a key and none is ready; it may add keys.
    void onWait(std::function<void()> callback) { onWait_ = std::move(callback); }

    std::size_t pending() const { return queue_.size(); }
    uint64_t waits() const { return waits_; }

    bool ready() override;
    KeyEvent next() override;
    bool breakPressed() override;

private:
    struct Scripted {
        KeyEvent event;
        std::optional<uint64_t> atTick;
    };
    VirtualClock& clock_;
    std::deque<Scripted> queue_;
    std::function<void()> onWait_;
    std::optional<uint64_t> breakAt_;
    uint64_t waits_ = 0;
};

// Every start and stop, with the virtual time; hz 0 marks a stop.
class ToneLog final : public Speaker {
public:
    struct Entry {
        uint64_t tick;
        int hz;
        bool operator==(const Entry&) const = default;
    };
    explicit ToneLog(const VirtualClock& clock) : clock_(clock) {}
    void start(int hz) override { entries_.push_back({clock_.now(), hz}); }
    void stop() override { entries_.push_back({clock_.now(), 0}); }

    const std::vector<Entry>& entries() const { return entries_; }
    // The frequencies of the starts, in order.
    std::vector<int> starts() const;
    void clear() { entries_.clear(); }

private:
    const VirtualClock& clock_;
    std::vector<Entry> entries_;
};

// The last screen presented; made with a clock, also every screen, in order, stamped with the
// virtual time it was shown at (the console shows the grid before each pause, so frame i is
// what the player sees during pause i).
class RecordingDisplay final : public Display {
public:
    struct Frame {
        ScreenGrid grid;
        TextMode mode;
        uint64_t tick;
    };
    RecordingDisplay() = default;
    explicit RecordingDisplay(const VirtualClock& clock) : clock_(&clock) {}

    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    void setExitMessage(const std::string& message) override { exitMessage = message; }
    void setStatus(const std::string& line) override { status = line; }

    std::vector<Frame> frames;  // only when made with a clock
    uint64_t presents = 0;
    ScreenGrid lastGrid;
    int lastCursorColumn = 0;
    int lastCursorRow = 0;
    TextMode lastMode = TextMode::Text80x25;
    std::string exitMessage;
    std::string status;  // the session's line beside the screen, as last set

private:
    const VirtualClock* clock_ = nullptr;
};

// Every event the game told, in order.
class EventLog final : public EventSink {
public:
    void tell(const GameEvent& event) override { events.push_back(event); }
    // The kinds alone, in order.
    std::vector<GameEvent::Kind> kinds() const;
    std::vector<GameEvent> events;
};

// Gives the queued values (each taken modulo n), then falls back to a seeded generator.
class FixedRandom final : public RandomSource {
public:
    void seed(uint32_t value) override { seeds.push_back(value); fallback_.seed(value); }
    uint32_t below(uint32_t n) override;
    void queue(std::initializer_list<uint32_t> values) { values_.insert(values_.end(), values); }
    void queue(const std::vector<uint32_t>& values) { values_.insert(values_.end(), values.begin(), values.end()); }

    std::vector<uint32_t> seeds;

private:
    std::deque<uint32_t> values_;
    StandardRandom fallback_;
};

// A Console on headless devices. Tests use it directly; files go through `files`.
struct HeadlessRig {
    // Files in the test's folder on the disk.
    HeadlessRig() : files(realFileSystem()) {}
    // Files held in memory (files.memory()), for tests that need no disk.
    struct InMemory {};
    explicit HeadlessRig(InMemory) {}

    VirtualClock clock;
    ScriptedKeyboard keys{clock};
    ToneLog tones{clock};
    RecordingDisplay display;
    FixedRandom random;
    FaultyFileSystem files;
    EventLog events;
    Console console{devices()};

    // The rig's devices, for a run through the run skeleton as a frontend does it.
    Devices devices() { return {display, keys, tones, clock, random, files, events}; }
    // Runs `program` as every frontend does (runProgram on the rig's devices, with a Console
    // of its own): its exit code, or nothing when the script ended while it waited for a key.
    std::optional<int> run(const std::function<void(Console&)>& program);

    // The text of row `row`, columns from..to, glyphs as bytes (cp437).
    std::string rowText(int row, int fromColumn = 1, int toColumn = kColumns) const;
};

// Runs `body`, turning a ProgramEnd into its exit code and a ScriptEnded into nullopt (the
// program was left waiting for a key).
std::optional<int> runUntilEnd(const std::function<void()>& body);

}  // namespace zarb::headless
