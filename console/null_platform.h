// The null platform: devices that show nothing, sound nothing, wait for nothing and have no
// keys, always built. A playback checked without a screen runs on it, and a layer or a test
// takes from it whatever device it has no real one for.
#pragma once

#include <cstdint>
#include <string>

#include "console/devices.h"
#include "console/exit_codes.h"
#include "console/memory_file_system.h"
#include "console/random.h"

namespace zarb {

class NullDisplay final : public Display {
public:
    void present(const ScreenGrid&, int, int, TextMode) override {}
};

// No keys ever: a wait for one ends the program as a normal end would, there being nobody to
// press one.
class NullKeyboard final : public Keyboard {
public:
    bool ready() override { return false; }
    KeyEvent next() override { throw ProgramEnd{kNormalExitCode}; }
    bool breakPressed() override { return false; }
};

class NullSpeaker final : public Speaker {
public:
    void start(int) override {}
    void stop() override {}
};

// Every pause returns at once; the time of day is midnight.
class InstantClock final : public Clock {
public:
    void sleep(uint32_t) override {}
    uint32_t timeOfDay() override { return 0; }
};

// A whole set of them, with a random generator and files in memory.
struct NullPlatform {
    NullDisplay display;
    NullKeyboard keyboard;
    NullSpeaker speaker;
    InstantClock clock;
    StandardRandom random;
    MemoryFileSystem files;
    Devices devices() { return {display, keyboard, speaker, clock, random, files, noEvents()}; }
};

}  // namespace zarb
