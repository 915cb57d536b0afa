// Takes the two pictures of the window that docs/window.md shows, on a virtual desktop: the
// main menu, and a campaign in progress (the worm's run down and along the first level).
//   window_pictures ZARB DATA_FILE OUT_DIR     (scripts/window-pictures runs it)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/window_harness.h"

using namespace zarb::windowtest;

namespace {

bool menuCursorOn(const Shot& shot, int row) { return shot.cell(30, row).glyph == 2 && shot.cell(30, row).foreground == 5; }

// Scans columns 2 to 49 from the left and gives the first one in the row that holds glyph 2. 0
// lies outside that range, so it can mean that the row has no head.
int headColumn(const Shot& shot, int row) {
    for (int column = 2; column <= 49; ++column)
        if (shot.cell(column, row).known && shot.cell(column, row).glyph == 2) return column;
    return 0;
}

// Runs the import tool through the shell on the desktop's own display; only an exit status of 0
// counts as a picture taken.
bool photograph(const VirtualDesktop& desktop, unsigned long window, const std::string& file) {
    const std::string command = "DISPLAY=" + desktop.name() + " import -window " + std::to_string(window) + " " + file;
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_pictures ZARB DATA_FILE OUT_DIR\n");
        return 64;
    }
    VirtualDesktop desktop;
    if (!desktop.running()) {
        std::fprintf(stderr, "window_pictures: no Xvfb\n");
        return 1;
    }
    WindowSession s(desktop);
    std::ifstream data(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << data.rdbuf();
    s.writeFile("zarbdata.dat", bytes.str());
    // The length is given because the second byte is zero: built from the literal alone, the
    // string would end after the first byte.
    s.writeFile("zarbset.dat", std::string("\x0A\x00", 2));
    s.start(argv[1], {"--window", "--scale", "1"});
    const unsigned long window = s.waitForWindow();
    const std::string out = argv[3];
    // The order matters: without a window nothing is awaited, and the picture is taken only once
    // the cursor stands on row 23.
    if (!window || !s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 30s) ||
        !photograph(desktop, window, out + "/window-menu.png")) {
        std::fprintf(stderr, "window_pictures: no menu\n%s", s.output().c_str());
        return 1;
    }
    s.key("Return");
    // The head at column 2 of row 2 shows the level is drawn, so Right is not sent to the menu.
    if (!s.waitUntil([](const Shot& shot) { return headColumn(shot, 2) == 2; })) return 1;
    s.key("Right");
    s.waitUntil([](const Shot& shot) { return headColumn(shot, 2) >= 9; });
    s.key("Down");
    // Any column will do here, since the turn down may come at column 9 or later.
    s.waitUntil([](const Shot& shot) { return headColumn(shot, 9) != 0; });
    s.key("Right");
    s.waitUntil([](const Shot& shot) { return headColumn(shot, 9) >= 24; });
    if (!photograph(desktop, window, out + "/window-campaign.png")) return 1;
    // The window is closed first, so that the wait for the exit has an end to wait for.
    s.closeWindow();
    s.waitForExit();
    return 0;
}
