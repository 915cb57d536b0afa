/*
 * Lets a program run without real time or a player. The virtual time moves only when the program
 * sleeps or waits for a timed key, and the keyboard and the recorders read that same clock. A wait
 * that no key can satisfy throws ScriptEnded, which the two run functions turn into an empty
 * result.
 */
#include "frontends/headless/headless.h"

#include <algorithm>
#include <cerrno>

namespace zarb::headless {

void VirtualClock::sleep(uint32_t ticks) {
    now_ += ticks;
    sleeps_.push_back(ticks);
}

ScriptedKeyboard& ScriptedKeyboard::key(uint8_t code, std::optional<uint64_t> atTick) {
    queue_.push_back({KeyEvent{code, false}, atTick});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::extended(uint8_t scanCode, std::optional<uint64_t> atTick) {
    queue_.push_back({KeyEvent{scanCode, true}, atTick});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::type(std::string_view text) {
    for (char c : text) key(static_cast<uint8_t>(c));
    return *this;
}

// Only the front of the queue counts: a key without a time queued behind one for tick 500 also
// waits until 500.
bool ScriptedKeyboard::ready() {
    return !queue_.empty() && (!queue_.front().atTick || *queue_.front().atTick <= clock_.now());
}

KeyEvent ScriptedKeyboard::next() {
    if (!ready()) {
        ++waits_;
        if (onWait_) onWait_();
        // Checked after the callback, which may have queued the missing key.
        if (queue_.empty()) throw ScriptEnded{};
        // The program waits until the key is pressed.
        if (queue_.front().atTick) clock_.advanceTo(*queue_.front().atTick);
    }
    KeyEvent event = queue_.front().event;
    queue_.pop_front();
    return event;
}

// Break is not used up by asking; once its tick is reached, this stays true.
bool ScriptedKeyboard::breakPressed() { return breakAt_ && *breakAt_ <= clock_.now(); }

std::vector<int> ToneLog::starts() const {
    std::vector<int> hz;
    for (const Entry& e : entries_) {
        if (e.hz != 0) hz.push_back(e.hz);
    }
    return hz;
}

void RecordingDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    ++presents;
    lastGrid = grid;
    lastCursorColumn = cursorColumn;
    lastCursorRow = cursorRow;
    lastMode = mode;
    if (clock_ != nullptr) frames.push_back({grid, mode, clock_->now()});
}

std::vector<GameEvent::Kind> EventLog::kinds() const {
    std::vector<GameEvent::Kind> kinds;
    for (const GameEvent& e : events) kinds.push_back(e.kind);
    return kinds;
}

// A queued 7 with n 5 gives 2. While values are queued, n must not be 0.
uint32_t FixedRandom::below(uint32_t n) {
    if (values_.empty()) return fallback_.below(n);
    uint32_t v = values_.front();
    values_.pop_front();
    return v % n;
}

std::string HeadlessRig::rowText(int row, int fromColumn, int toColumn) const {
    std::string text;
    for (int c = fromColumn; c <= toColumn; ++c) text.push_back(static_cast<char>(console.cellGlyph(c, row)));
    return text;
}

std::optional<int> HeadlessRig::run(const std::function<void(Console&)>& program) {
    Devices rig = devices();
    try {
        return runProgram(rig, program);
    } catch (const ScriptEnded&) {
        return std::nullopt;
    }
}

// Other exceptions, such as Killed, pass through to the caller.
std::optional<int> runUntilEnd(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    } catch (const ScriptEnded&) {
    }
    return std::nullopt;
}

}  // namespace zarb::headless
