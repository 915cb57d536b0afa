// How the game's cells look on a given terminal: the pen (colours, bold, blink, reverse) each
// attribute is drawn with in the terminal's colour depth, what each glyph is sent as (UTF-8,
// or a plain stand-in where the locale has no Unicode), and every escape sequence the painter
// sends, all made once at start so that drawing a cell is a look-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/screen_grid.h"
#include "frontends/terminal/terminal_description.h"

namespace zarb::terminal {

// How many colours the painter uses: the 256-colour palette's nearest entries, the 16 ANSI
// colours in VGA order, the 8 basic ones with bold for the bright half, or none at all
// (reverse video for a background, bold for a bright foreground).
enum class ColourMode { kNone, k8, k16, k256 };

ColourMode colourModeOf(const Capabilities& capabilities);

// A drawing state of the terminal, so that only what changes is sent.
struct Pen {
    int foreground = -1;  // palette entry; -1: none set
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
};

// Display columns a character takes in the locale (wcwidth): 1 for the usual one.
using CellWidth = std::function<int(char32_t)>;
int localeCellWidth(char32_t c);

// Everything the painter sends on one terminal, by glyph and by attribute.
struct Looks {
    ColourMode colourMode = ColourMode::kNone;
    std::string home, clear, sgr0, bold, blink, reverse, rmam, smam;
    bool eatsNewline = false;  // writing the last column does not wrap at once
    // The cursor's move to (row, column), 0-based. ansiCursor: cup is the ANSI "ESC [ row ;
    // column H", which the painter writes itself; else cursorAt expands the type's own.
    bool ansiCursor = false;
    std::function<std::string(int row, int column)> cursorAt;

    std::string glyphText[256];    // what each glyph is sent as
    bool glyphSolid[256] = {};     // sent as a space in reverse video
    Pen pen[256];                  // the drawing state for each attribute
    Pen solidPen[256];             // the same in reverse video
    bool blank[256] = {};          // without colours, a glyph in its own background colour is a blank
    std::string foregroundText[256];  // the colour sequences, made for the palette entries in use
    std::string backgroundText[256];

    const Pen& penOf(Cell cell) const {
        return glyphSolid[cell.glyph] ? solidPen[cell.attribute] : pen[cell.attribute];
    }
};

// The looks on a terminal with these capabilities, in a locale with or without UTF-8.
Looks looksOf(const Capabilities& capabilities, bool utf8, const CellWidth& width = localeCellWidth);

// The pen an attribute is drawn with in a colour mode (blink only where the terminal has it).
Pen penFor(TextAttribute attribute, ColourMode mode, bool canBlink);

}  // namespace zarb::terminal
