/*
 * Holds key events in arrival order up to a fixed cap, with Ctrl+Break kept apart as a flag that
 * overrides them.
 */
#include "console/key_queue.h"

namespace zarb {
namespace {

constexpr uint8_t kCtrlBreakValue = 3;  // Ctrl+C

}  // namespace


void KeyQueue::push(KeyEvent event) {
    if (events_.size() >= kCapacity) return;
    events_.push_back(event);
}

std::optional<KeyEvent> KeyQueue::pop() {
    if (events_.empty()) return std::nullopt;
    const KeyEvent event = events_.front();
    events_.pop_front();
    return event;
}

std::optional<KeyEvent> KeyQueue::next() {
    // Queued events stay untouched, and every later call gives this value too.
    if (break_) return KeyEvent{kCtrlBreakValue, false};
    return pop();
}

}  // namespace zarb
