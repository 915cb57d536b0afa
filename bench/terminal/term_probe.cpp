// A tiny program on the real terminal for measuring what the display sends: a full screen of
// coloured text, then keys change one cell ('c'), every cell ('f') or end it ('q').
#include <cstdint>

#include "frontends/terminal/run_on_terminal.h"

namespace {

void fill(zarb::Console& console, int shift) {
    for (int row = 1; row <= zarb::kRows; ++row) {
        for (int column = 1; column <= zarb::kColumns; ++column) {
            int n = row * 7 + column + shift;
            console.setCellGlyph(column, row, static_cast<uint8_t>('A' + n % 26));
            console.setCellAttribute(column, row, static_cast<uint8_t>(1 + n % 15 + ((n / 15) % 8) * 16));
        }
    }
}

}  // namespace

int main() {
    return zarb::runOnTerminal([](zarb::Console& console) {
        console.setTextMode(zarb::TextMode::Text80x50);
        int shift = 0;
        fill(console, shift);
        for (;;) {
            uint8_t key = console.readKey();
            if (key == 'q') console.endProgram(0);
            if (key == 'c') {
                uint8_t g = console.cellGlyph(40, 25);
                console.setCellGlyph(40, 25, g == '#' ? '*' : '#');
            }
            if (key == 'f') fill(console, ++shift);
        }
    });
}
