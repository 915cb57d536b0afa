// The cell painter: the bytes that bring a terminal from the grid it shows to the next one,
// with the cursor on the Console's cursor cell. It keeps the last grid shown, the drawing
// state and the terminal's cursor between updates, so that only what changed is sent and one
// changed cell costs a few dozen bytes. Pure code: grids in, bytes out (gathered in a buffer
// the caller sends), no terminal, so it is tested on byte strings.
#pragma once

#include <array>
#include <string>

#include "console/screen_grid.h"
#include "frontends/terminal/terminal_pens.h"

namespace zarb::terminal {

class CellPainter {
public:
    // Draws on a terminal with these capabilities, in a locale with or without UTF-8, of rows
    // x columns. Nothing is believed shown yet: the first paint sends every cell.
    CellPainter(const Capabilities& capabilities, bool utf8, int rows, int columns,
                const CellWidth& width = localeCellWidth);

    // A new size: what the terminal shows and where its cursor is are no longer known, so the
    // next paint sends every cell again.
    void resize(int rows, int columns);

    // The cells that changed since the last paint (every cell after a resize or a clear),
    // then the cursor to (cursorColumn, cursorRow), counted from 1. Cells beyond the
    // terminal's size are left out.
    void paint(const ScreenGrid& grid, int cursorColumn, int cursorRow) {
        if (shownValid_) {
            drawChanges(grid);
        } else {
            shownCells_ = grid.cells();
            drawAll();
        }
        placeCursor(cursorColumn, cursorRow);
    }
    // The last grid painted, whole, on a cleared screen, and the cursor.
    void repaint(int cursorColumn, int cursorRow);

    // Plain drawing, the screen cleared: the grid is no longer shown.
    void clearScreen();
    // Plain text at (row, column), counted from 0, on one line.
    void writeAt(int row, int column, const std::string& text);
    // A line of plain text (printable ASCII) across `row`, counted from 1, below the game's
    // screen, cut at the terminal's width and blanked to it; the cursor back on its cell.
    void writeLineBelow(int row, const std::string& text, int cursorColumn, int cursorRow);

    // The bytes painted and not yet sent: the caller sends them and empties the buffer.
    std::string& bytes() { return out_; }

private:
    void resetPen();
    void setPen(const Pen& pen);
    void moveTo(int row, int column);  // 0-based
    void putCell(int column, int row, Cell cell);
    void drawAll();
    void drawChanges(const ScreenGrid& grid);
    void placeCursor(int cursorColumn, int cursorRow) {
        if (cursorRow <= rows_ && cursorColumn <= columns_) moveTo(cursorRow - 1, cursorColumn - 1);
    }

    const Looks looks_;  // made once, here: a step reads it for every cell it sends
    std::string out_;
    int rows_;
    int columns_;

    Pen pen_;
    bool penKnown_ = false;
    int terminalRow_ = -1;  // the terminal's cursor, 0-based; -1: not known
    int terminalColumn_ = -1;

    std::array<Cell, kColumns * kRows> shownCells_{};  // what the terminal shows now
    bool shownValid_ = false;  // false: every cell goes out at the next paint
};

}  // namespace zarb::terminal
