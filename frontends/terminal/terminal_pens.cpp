/*
 * Turns a terminal's capability strings and colour count into the tables of a Looks. looksOf
 * settles the colour mode first, because penFor chooses each pen by it, then fills the glyph
 * tables, and last the attribute tables, whose pens decide which colour sequences get expanded. No
 * state is kept between calls.
 */
#include "frontends/terminal/terminal_pens.h"

#include <cwchar>

#include "console/cp437.h"
#include "frontends/terminal/colour_map.h"

namespace zarb::terminal {

ColourMode colourModeOf(const Capabilities& capabilities) {
    // Both sequences are needed whatever the colour count: with 256 colours but no setab the mode
    // is still kNone.
    if (capabilities.setaf.empty() || capabilities.setab.empty()) return ColourMode::kNone;
    if (capabilities.colours >= 256) return ColourMode::k256;
    if (capabilities.colours >= 16) return ColourMode::k16;
    if (capabilities.colours >= 8) return ColourMode::k8;
    return ColourMode::kNone;
}

// Depends on the LC_CTYPE locale in force at the call; wcwidth gives -1 for a character that is
// not printable there, which looksOf treats like a wide one.
int localeCellWidth(char32_t c) { return wcwidth(static_cast<wchar_t>(c)); }

Pen penFor(TextAttribute attribute, ColourMode mode, bool canBlink) {
    const int fg = foregroundOf(attribute);
    const int bg = backgroundOf(attribute);
    Pen pen;
    pen.blink = blinks(attribute) && canBlink;
    switch (mode) {
        case ColourMode::k256:
            pen.foreground = nearestXterm256(fg);
            pen.background = nearestXterm256(bg);
            break;
        case ColourMode::k16:
            pen.foreground = ansiOf(fg);
            pen.background = ansiOf(bg);
            break;
        case ColourMode::k8: {
            const EightColours c = eightColoursOf(fg, bg);
            pen.foreground = c.foreground;
            pen.background = c.background;
            pen.bold = c.bold;  // the bright half through bold
            break;
        }
        case ColourMode::kNone:
            // The palette entries stay -1 here. Foreground 15 on background 1 gives reverse and
            // bold; 7 on 0 gives a plain pen.
            pen.reverse = bg != 0;
            pen.bold = fg >= 8;
            break;
    }
    return pen;
}

Looks looksOf(const Capabilities& capabilities, bool utf8, const CellWidth& width) {
    const Capabilities& c = capabilities;
    Looks looks;
    looks.colourMode = colourModeOf(c);
    looks.home = c.home;
    looks.clear = c.clear;
    looks.sgr0 = c.sgr0;
    looks.bold = c.bold;
    looks.blink = c.blink;
    looks.reverse = c.reverse;
    looks.rmam = c.rmam;
    looks.smam = c.smam;
    looks.eatsNewline = c.eatsNewline;
    // The arguments count from 0, so (4, 9) must come out as row 5, column 10, which also catches
    // a swapped order that (0, 0) cannot show.
    looks.ansiCursor = withParameters(c.cup, 0, 0) == "\x1b[1;1H" && withParameters(c.cup, 4, 9) == "\x1b[5;10H" &&
                       withParameters(c.cup, 49, 79) == "\x1b[50;80H";
    if (!looks.ansiCursor) {
        // The lambda holds its own copy of cup, so it stays valid after the capabilities are gone.
        looks.cursorAt = [cup = c.cup](int row, int column) { return withParameters(cup, row, column); };
    }

    for (int g = 0; g < 256; ++g) {
        const auto glyph = static_cast<uint8_t>(g);
        const cp437::Fallback f = cp437::fallbackOf(glyph);
        std::string& text = looks.glyphText[g];
        if (utf8) {
            const char32_t character = cp437::toUnicode(glyph);
            // A character the locale draws wider than one cell would push the row apart.
            if (width(character) == 1) cp437::appendUtf8(text, character);
            else text = f.ascii;
            continue;
        }
        // Our own plain characters, never the terminal's line-drawing set: that is missing or
        // different on too many terminals.
        looks.glyphSolid[g] = f.solid && !c.reverse.empty();
        text = looks.glyphSolid[g] ? ' ' : f.ascii;
    }

    for (int a = 0; a < 256; ++a) {
        const auto attribute = static_cast<TextAttribute>(a);
        Pen& pen = looks.pen[a];
        pen = penFor(attribute, looks.colourMode, !c.blink.empty());
        looks.solidPen[a] = pen;
        // Flipped, not set: without colours, 7 on 1 is already reversed, so its solid cell has
        // reverse off.
        looks.solidPen[a].reverse = !pen.reverse;
        looks.blank[a] = looks.colourMode == ColourMode::kNone && foregroundOf(attribute) == backgroundOf(attribute);
        // Each entry once, however many attributes share it.
        if (pen.foreground >= 0 && looks.foregroundText[pen.foreground].empty())
            looks.foregroundText[pen.foreground] = withParameters(c.setaf, pen.foreground);
        // The test for -1 comes first, as it keeps an unset entry from being used as an index.
        if (pen.background >= 0 && looks.backgroundText[pen.background].empty())
            looks.backgroundText[pen.background] = withParameters(c.setab, pen.background);
    }
    return looks;
}

}  // namespace zarb::terminal
