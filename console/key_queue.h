// The keys pressed and not yet read, in the order they came, and Ctrl+Break: the one stream of
// input every frontend feeds (the terminal its decoded bytes, the window its key presses, the
// web page its key events) and every frontend's Keyboard reads from.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "console/devices.h"

namespace zarb {

class KeyQueue {
public:
    // A paste of a whole file, or a key held down while nothing reads, must not eat memory: a
    // flood beyond this drops the newest keys, never the order of the rest.
    static constexpr std::size_t kCapacity = 4096;

    // Queues a key event. An extended key is one event (its scan code), so the cap never
    // parts the 0 from the scan code the Console makes of it.
    void push(KeyEvent event);
    // Ctrl+Break: taken even with a full queue, and stays.
    void pressBreak() { break_ = true; }

    bool ready() const { return !events_.empty(); }
    // The oldest key event, taken; nothing when none is waiting.
    std::optional<KeyEvent> pop();
    bool breakPressed() const { return break_; }
    std::size_t size() const { return events_.size(); }

    // What a Keyboard's next() gives without waiting: once Ctrl+Break is pressed, the value
    // of Ctrl+C (the Console then ends the program), else the oldest key event, taken;
    // nothing when the keyboard must wait for input.
    std::optional<KeyEvent> next();

private:
    std::deque<KeyEvent> events_;
    bool break_ = false;
};

}  // namespace zarb
