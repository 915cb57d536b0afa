/*
 * Puts a SecondPlayer at the program's keyboard by wrapping the devices in one object that is
 * display, keyboard and events at once. The last frame shown and whether a match is on come in
 * through present and tell; a key check then queues the real keys, followed by any key the
 * SecondPlayer gives for that frame. During a match the keyboard's own W, A, S and D are dropped.
 */
#include "session/second_player_layer.h"

#include <deque>

#include "console/device_wrappers.h"
#include "console/game_events.h"

namespace zarb {
namespace {

bool steersPlayerTwo(KeyEvent key) {
    // An extended key's code is a scan code, which could equal a letter's value by chance.
    if (key.extended) return false;
    const uint8_t c = key.code >= 'A' && key.code <= 'Z' ? static_cast<uint8_t>(key.code - 'A' + 'a') : key.code;
    return c == kKeyW || c == kKeyA || c == kKeyS || c == kKeyD;
}

class Seated final : public DisplayWrapper, public Keyboard, public EventsWrapper {
public:
    Seated(Devices& inner, SecondPlayer& player)
        : DisplayWrapper(inner.display), EventsWrapper(inner.events), keyboard_(inner.keyboard), player_(player) {}

    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        shown_ = grid;
        DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
    }

    bool ready() override {
        check();
        return !buffer_.empty();
    }
    KeyEvent next() override {
        if (buffer_.empty()) check();
        while (buffer_.empty()) {
            // Nobody has pressed anything: the wait is the keyboard's (the second player presses
            // nothing while the program waits, only while it steps).
            const KeyEvent key = keyboard_.next();
            // Tested before the filter, so a break ends the wait even when the key would be
            // dropped.
            if (keyboard_.breakPressed()) return key;
            if (!(inMatch_ && steersPlayerTwo(key))) return key;
        }
        const KeyEvent key = buffer_.front();
        buffer_.pop_front();
        return key;
    }
    bool breakPressed() override { return keyboard_.breakPressed(); }

    void tell(const GameEvent& event) override {
        if (event.kind == GameEvent::Kind::kMatchBegan) inMatch_ = true;
        if (event.kind == GameEvent::Kind::kMatchEnded) inMatch_ = false;
        EventsWrapper::tell(event);
    }

private:
    // One key check: the keyboard's keys pressed since the last, then the second player's.
    void check() {
        while (keyboard_.ready()) {
            const KeyEvent key = keyboard_.next();
            if (!(inMatch_ && steersPlayerTwo(key))) buffer_.push_back(key);
            // On a break the SecondPlayer is not asked and checks_ does not advance.
            if (keyboard_.breakPressed()) return;
        }
        if (std::optional<KeyEvent> key = player_.keyAt(shown_, checks_++)) buffer_.push_back(*key);
    }

    Keyboard& keyboard_;
    SecondPlayer& player_;
    ScreenGrid shown_;
    std::deque<KeyEvent> buffer_;
    uint64_t checks_ = 0;
    bool inMatch_ = false;
};

}  // namespace

// The wrapper lives on the stack of the returned function, so the wrapped devices are good only
// until run returns; `player` is held by reference and must outlive the layer.
RunLayer secondPlayerLayer(SecondPlayer& player) {
    return [&player](Devices& devices, const RunOn& run) {
        Seated seated(devices, player);
        Devices wrapped{seated, seated, devices.speaker, devices.clock, devices.random, devices.files, seated};
        return run(wrapped);
    };
}

}  // namespace zarb
