// How the window is to look and sound: its title, scale, shape, icon and volume. Plain data,
// so that the programs can fill it in whatever frontend they end up on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarb::window {

// The window's icon: colour numbers 0..15, or -1 for transparent, row by row.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<int8_t> colours;
};

struct WindowOptions {
    std::string title = "ZARB";
    std::string programName = "zarb";  // for the notes on stderr
    int scale = 0;                     // 0: the largest whole scale the desktop has room for
    bool fourByThree = false;
    IconPicture icon;
    int volume = 100;  // the sound's, 0..100; at 0 the window starts muted
};

// The title the window shows: the program's own, and a mark while its sound is muted and
// while the game is paused (from a minimize until a key), the only notice of a pause: the
// game's screen is the game's own.
inline std::string shownTitle(const std::string& title, bool muted, bool paused = false) {
    if (muted && paused) return title + " (muted, paused: press a key)";
    if (paused) return title + " (paused: press a key)";
    return muted ? title + " (muted)" : title;
}

}  // namespace zarb::window
