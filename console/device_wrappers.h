// Forwarding bases for a layer that wraps a device: each passes every call on to the device
// it wraps, so that a wrapper overrides only what it changes (a display that watches the
// frames, a keyboard that notes the answers).
#pragma once

#include <string>

#include "console/devices.h"

namespace zarb {

class DisplayWrapper : public Display {
public:
    explicit DisplayWrapper(Display& inner) : inner_(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        inner_.present(grid, cursorColumn, cursorRow, mode);
    }
    void rowsWritten(const RowWrites& writes) override { inner_.rowsWritten(writes); }
    void setExitMessage(const std::string& message) override { inner_.setExitMessage(message); }
    void setStatus(const std::string& line) override { inner_.setStatus(line); }
    Display& inner() { return inner_; }

private:
    Display& inner_;
};

class KeyboardWrapper : public Keyboard {
public:
    explicit KeyboardWrapper(Keyboard& inner) : inner_(inner) {}
    bool ready() override { return inner_.ready(); }
    KeyEvent next() override { return inner_.next(); }
    bool breakPressed() override { return inner_.breakPressed(); }
    Keyboard& inner() { return inner_; }

private:
    Keyboard& inner_;
};

class ClockWrapper : public Clock {
public:
    explicit ClockWrapper(Clock& inner) : inner_(inner) {}
    void sleep(uint32_t ticks) override { inner_.sleep(ticks); }
    uint32_t timeOfDay() override { return inner_.timeOfDay(); }
    Clock& inner() { return inner_; }

private:
    Clock& inner_;
};

}  // namespace zarb
