// How the window is to look: its title, scale, shape and icon. Plain data, so that the
// programs can fill it in whatever frontend they end up on.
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
};

}  // namespace zarb::window
