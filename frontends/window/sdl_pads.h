// Gamepads in the window: SDL's game controller events turned into the keys the keyboard
// gives. The first pad's D-pad and left stick are the arrows, A and Start Enter, B and Back
// Esc; the second pad's directions are w a s d, player two's keys in the match. Pads come and
// go while the program runs.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdio>
#include <vector>

#include "console/devices.h"

namespace zarb::window {

class PadPlayers {
public:
    // `notes` takes the one line said of a device that has no game controller layout.
    explicit PadPlayers(std::FILE* notes = stderr) : notes_(notes) {}
    ~PadPlayers();
    PadPlayers(const PadPlayers&) = delete;
    PadPlayers& operator=(const PadPlayers&) = delete;

    // The keys an event gives (none for most); opens and closes pads as they come and go.
    std::vector<KeyEvent> take(const SDL_Event& event);
    std::size_t connected() const { return pads_.size(); }

private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        std::array<int, 2> stick{};  // the left stick's x and y: -1, 0 or 1
    };
    int playerOf(SDL_JoystickID id) const;  // 0 the first pad, 1 any later one; -1 unknown
    void open(int deviceIndex);
    void close(SDL_JoystickID id);

    std::vector<Pad> pads_;  // in the order they came
    std::FILE* notes_;
};

}  // namespace zarb::window
