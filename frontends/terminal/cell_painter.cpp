#include "frontends/terminal/cell_painter.h"

#include <cstring>

namespace zarb::terminal {
namespace {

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

void CellPainter::resetPen(std::string& out) {
    out += looks_.sgr0;
    pen_ = Pen{};
    penKnown_ = true;
}

void CellPainter::setPen(const Pen& want, std::string& out) {
    if (penKnown_ && pen_ == want) return;
    // Bold, blink and reverse only go off all together, with the colours.
    if (!penKnown_ || (pen_.bold && !want.bold) || (pen_.blink && !want.blink) || (pen_.reverse && !want.reverse)) {
        resetPen(out);
    }
    if (want.bold && !pen_.bold) out += looks_.bold;
    if (want.blink && !pen_.blink) out += looks_.blink;
    if (want.reverse && !pen_.reverse) out += looks_.reverse;
    if (want.foreground >= 0 && want.foreground != pen_.foreground) out += looks_.foregroundText[want.foreground];
    if (want.background >= 0 && want.background != pen_.background) out += looks_.backgroundText[want.background];
    pen_ = want;
}

void CellPainter::moveTo(int row, int column, std::string& out) {
    if (row == terminalRow_ && column == terminalColumn_) return;
    if (row == 0 && column == 0 && !looks_.home.empty()) {
        out += looks_.home;
    } else if (looks_.ansiCursor) {
        out += "\x1b[";
        appendNumber(out, row + 1);
        out += ';';
        appendNumber(out, column + 1);
        out += 'H';
    } else {
        out += looks_.cursorAt(row, column);
    }
    terminalRow_ = row;
    terminalColumn_ = column;
}

void CellPainter::putCell(int column, int row, Cell cell, std::string& out) {
    if (row > rows_ || column > columns_) return;
    const bool lastCell = row == rows_ && column == columns_;
    if (lastCell && !looks_.eatsNewline && (looks_.rmam.empty() || looks_.smam.empty())) return;  // it would scroll
    moveTo(row - 1, column - 1, out);
    setPen(looks_.penOf(cell), out);
    const uint8_t glyph = looks_.blank[cell.attribute] ? uint8_t{kGlyphSpace} : cell.glyph;  // invisible there too
    if (lastCell && !looks_.eatsNewline) out += looks_.rmam;
    out += looks_.glyphText[glyph];
    if (lastCell && !looks_.eatsNewline) out += looks_.smam;
    if (++terminalColumn_ >= columns_) terminalRow_ = terminalColumn_ = -1;  // at the margin: not known
}

void CellPainter::drawAll(std::string& out) {
    clearScreen(out);
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            putCell(column, row, shownCells_[ScreenGrid::indexOf(column, row)], out);
        }
    }
    shownValid_ = true;
}

void CellPainter::drawChanges(const ScreenGrid& grid, std::string& out) {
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
                bool same = penKnown_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) same = looks_.penOf(grid.at(c, row)) == pen_;
                for (int c = terminalColumn_ + 1; c < column && same; ++c) putCell(c, row, grid.at(c, row), out);
            }
            putCell(column, row, now[i], out);
        }
        std::memcpy(&before[start], &now[start], kColumns * sizeof(Cell));  // only the rows that changed
    }
}

void CellPainter::placeCursor(int cursorColumn, int cursorRow, std::string& out) {
    if (cursorRow <= rows_ && cursorColumn <= columns_) moveTo(cursorRow - 1, cursorColumn - 1, out);
}

void CellPainter::paint(const ScreenGrid& grid, int cursorColumn, int cursorRow, std::string& out) {
    if (!shownValid_) {
        shownCells_ = grid.cells();
        drawAll(out);
    } else {
        drawChanges(grid, out);
    }
    placeCursor(cursorColumn, cursorRow, out);
}

void CellPainter::repaint(int cursorColumn, int cursorRow, std::string& out) {
    drawAll(out);
    placeCursor(cursorColumn, cursorRow, out);
}

void CellPainter::clearScreen(std::string& out) {
    resetPen(out);
    out += looks_.clear;
    terminalRow_ = terminalColumn_ = -1;
    shownValid_ = false;
}

void CellPainter::writeAt(int row, int column, const std::string& text, std::string& out) {
    moveTo(row, column, out);
    out += text;
    terminalColumn_ += static_cast<int>(text.size());
}

}  // namespace zarb::terminal
