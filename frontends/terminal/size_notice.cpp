/*
 * Measures the terminal on standard output and draws three centred lines into a CellPainter's
 * bytes, which the caller then sends.
 */
#include "frontends/terminal/size_notice.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zarb::terminal {

TerminalSize readTerminalSize(int typeRows, int typeColumns) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        return {size.ws_row, size.ws_col};
    }
    // atoi gives 0 for text that is no number, so an unset, empty, zero or negative variable falls
    // through to the type's size, itself held at 0 or more.
    auto sizeOf = [](const char* variable, int ofType) {
        const char* value = std::getenv(variable);
        const int n = value != nullptr ? std::atoi(value) : 0;
        return n > 0 ? n : std::max(0, ofType);
    };
    return {sizeOf("LINES", typeRows), sizeOf("COLUMNS", typeColumns)};
}

void paintSizeNotice(TerminalSize size, CellPainter& painter) {
    char has[64];
    std::snprintf(has, sizeof has, "needs %d x %d, has %d x %d", kColumns, kRows, size.columns, size.rows);
    const std::string texts[] = {"Terminal too small", has, "please enlarge the window"};
    painter.clearScreen();
    const int top = size.rows > 3 ? (size.rows - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < size.rows; ++i) {
        // At 20 columns the 25-character last line is cut to 19 and starts at column 0.
        const std::string text = texts[i].substr(0, static_cast<std::size_t>(size.columns > 1 ? size.columns - 1 : 0));
        painter.writeAt(top + i, (size.columns - static_cast<int>(text.size())) / 2, text);
    }
}

}  // namespace zarb::terminal
