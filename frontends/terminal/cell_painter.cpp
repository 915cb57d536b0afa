/*
 * Appends to `out_` the bytes that carry the terminal from one state to the next, skipping
 * whatever it already shows. `drawAll` and `drawChanges` send cells through `putCell`, which calls
 * `moveTo` for the position and `setPen` for the look before the glyph. These compare the request
 * with the recorded cursor and pen, so code that writes to `out_` must keep those records true or
 * mark them unknown.
 */
#include "frontends/terminal/cell_painter.h"

#include <algorithm>

#include <cstring>

namespace zarb::terminal {
namespace {

// Digits come out lowest first and are then written backwards: 120 is stored as 0, 2, 1. The do
// loop gives zero its one digit; `value` must not be negative.
void appendNumber(std::string& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

CellPainter::CellPainter(const Capabilities& capabilities, bool utf8, int rows, int columns, const CellWidth& width)
    : looks_(looksOf(capabilities, utf8, width)), rows_(rows), columns_(columns) {}

void CellPainter::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    shownValid_ = false;
    terminalRow_ = terminalColumn_ = -1;
}

void CellPainter::resetPen() {
    out_ += looks_.sgr0;
    pen_ = Pen{};
    penKnown_ = true;
}

void CellPainter::setPen(const Pen& want) {
    if (penKnown_ && pen_ == want) return;
    // Bold, blink and reverse only go off all together, with the colours.
    if (!penKnown_ || (pen_.bold && !want.bold) || (pen_.blink && !want.blink) || (pen_.reverse && !want.reverse)) {
        // The reset also returns `pen_` to its defaults, so the comparisons below send again
        // whatever `want` still needs, such as the blink of a cell that only lost its bold.
        resetPen();
    }
    if (want.bold && !pen_.bold) out_ += looks_.bold;
    if (want.blink && !pen_.blink) out_ += looks_.blink;
    if (want.reverse && !pen_.reverse) out_ += looks_.reverse;
    if (want.foreground >= 0 && want.foreground != pen_.foreground) out_ += looks_.foregroundText[want.foreground];
    if (want.background >= 0 && want.background != pen_.background) out_ += looks_.backgroundText[want.background];
    pen_ = want;
}

void CellPainter::moveTo(int row, int column) {
    if (row == terminalRow_ && column == terminalColumn_) return;
    if (row == 0 && column == 0 && !looks_.home.empty()) {
        out_ += looks_.home;
    } else if (looks_.ansiCursor) {
        // The ANSI sequence counts from 1: row 4, column 9 goes out as 5;10.
        out_ += "\x1b[";
        appendNumber(out_, row + 1);
        out_ += ';';
        appendNumber(out_, column + 1);
        out_ += 'H';
    } else {
        out_ += looks_.cursorAt(row, column);
    }
    terminalRow_ = row;
    terminalColumn_ = column;
}

void CellPainter::putCell(int column, int row, Cell cell) {
    if (row > rows_ || column > columns_) return;
    const bool lastCell = row == rows_ && column == columns_;
    // Without `eatsNewline`, a glyph in the bottom right corner wraps and scrolls the screen, so
    // automatic margins are switched off around it, or the cell is left out where they can't be.
    if (lastCell && !looks_.eatsNewline && (looks_.rmam.empty() || looks_.smam.empty())) return;  // it would scroll
    moveTo(row - 1, column - 1);
    setPen(looks_.penOf(cell));
    const uint8_t glyph = looks_.blank[cell.attribute] ? uint8_t{kGlyphSpace} : cell.glyph;  // invisible there too
    if (lastCell && !looks_.eatsNewline) out_ += looks_.rmam;
    out_ += looks_.glyphText[glyph];
    if (lastCell && !looks_.eatsNewline) out_ += looks_.smam;
    if (++terminalColumn_ >= columns_) terminalRow_ = terminalColumn_ = -1;  // at the margin: not known
}

void CellPainter::drawAll() {
    clearScreen();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            putCell(column, row, shownCells_[ScreenGrid::indexOf(column, row)]);
        }
    }
    // Set last, because `clearScreen` has just made it false.
    shownValid_ = true;
}

void CellPainter::drawChanges(const ScreenGrid& grid) {
    const auto& now = grid.cells();
    auto& before = shownCells_;
    for (int row = 1; row <= kRows; ++row) {
        const std::size_t start = ScreenGrid::indexOf(1, row);
        if (std::memcmp(&now[start], &before[start], kColumns * sizeof(Cell)) == 0) continue;
        for (int column = 1; column <= kColumns; ++column) {
            const std::size_t i = start + static_cast<std::size_t>(column - 1);
            if (now[i] == before[i]) continue;
            // A short run of unchanged cells in the same colours is cheaper to write again
            // than to jump over.
            if (terminalRow_ == row - 1 && terminalColumn_ >= 0 && terminalColumn_ < column - 1 &&
                column - 1 - terminalColumn_ <= 3) {
                // With the cursor at 0-based column 10 and the change in column 14, columns 11 to
                // 13 are rewritten and the cursor arrives without a move. One cell needing another
                // pen cancels this.
                bool same = penKnown_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) same = looks_.penOf(grid.at(c, row)) == pen_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) putCell(c, row, grid.at(c, row));
            }
            putCell(column, row, now[i]);
        }
        // Cells that `putCell` left out as beyond the terminal are recorded as well; they appear
        // after a `resize` because that forces a full paint.
        std::memcpy(&before[start], &now[start], kColumns * sizeof(Cell));  // only the rows that changed
    }
}

void CellPainter::repaint(int cursorColumn, int cursorRow) {
    drawAll();
    placeCursor(cursorColumn, cursorRow);
}

void CellPainter::clearScreen() {
    // Comes before the clear, since many terminals fill the erased screen with the current
    // background colour.
    resetPen();
    out_ += looks_.clear;
    terminalRow_ = terminalColumn_ = -1;
    shownValid_ = false;
}

void CellPainter::writeAt(int row, int column, const std::string& text) {
    moveTo(row, column);
    out_ += text;
    // Counts one column per byte, so `text` must be single-byte characters.
    terminalColumn_ += static_cast<int>(text.size());
}

void CellPainter::writeLineBelow(int row, const std::string& text, int cursorColumn, int cursorRow) {
    if (row > rows_ || row <= kRows) return;
    const int width = std::min(columns_, kColumns);
    std::string line = text.substr(0, static_cast<std::size_t>(width));
    line.append(static_cast<std::size_t>(width) - line.size(), ' ');
    resetPen();
    writeAt(row - 1, 0, line);
    placeCursor(cursorColumn, cursorRow);
}

}  // namespace zarb::terminal
