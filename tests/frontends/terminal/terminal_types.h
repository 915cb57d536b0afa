// The capabilities of a few terminal types as their entries give them (padding dropped), for
// tests that look at the bytes without loading any entry: 256, 88 (16 used), 8 and no colours,
// and a type whose cursor address is not the ANSI one.
#pragma once

#include "frontends/terminal/terminal_description.h"

namespace zarb::terminal::testing {

inline Capabilities xterm256() {
    Capabilities c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.home = "\x1b[H";
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b(B\x1b[m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.reverse = "\x1b[7m";
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.smcup = "\x1b[?1049h\x1b[22;0;0t";
    c.rmcup = "\x1b[?1049l\x1b[23;0;0t";
    c.csr = "\x1b[%i%p1%d;%p2%dr";
    c.rmir = "\x1b[4l";
    c.smam = "\x1b[?7h";
    c.rmam = "\x1b[?7l";
    c.rmkx = "\x1b[?1l\x1b>";
    c.cnorm = "\x1b[?12l\x1b[?25h";
    c.autoMargins = true;
    c.eatsNewline = true;
    c.colours = 256;
    c.typeRows = 24;
    c.typeColumns = 80;
    return c;
}

// rxvt-unicode: 88 colours, so the 16 ANSI ones.
inline Capabilities colours88() {
    Capabilities c = xterm256();
    c.colours = 88;
    return c;
}

// xterm: the 8 basic colours.
inline Capabilities xterm8() {
    Capabilities c = xterm256();
    c.setaf = "\x1b[3%p1%dm";
    c.setab = "\x1b[4%p1%dm";
    c.colours = 8;
    return c;
}

// vt100: no colours, no alternate screen, the character sets enabled at start.
inline Capabilities vt100() {
    Capabilities c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.home = "\x1b[H";
    c.clear = "\x1b[H\x1b[J";
    c.sgr0 = "\x1b[m\x0f";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.reverse = "\x1b[7m";
    c.enacs = "\x1b(B\x1b)0";
    c.csr = "\x1b[%i%p1%d;%p2%dr";
    c.smam = "\x1b[?7h";
    c.rmam = "\x1b[?7l";
    c.rmkx = "\x1b[?1l\x1b>";
    c.autoMargins = true;
    c.eatsNewline = true;
    c.typeRows = 24;
    c.typeColumns = 80;
    return c;
}

// vt52: the cursor address as two characters, no colours, no attributes, no way to keep the
// last cell from scrolling the screen.
inline Capabilities vt52() {
    Capabilities c;
    c.cup = "\x1bY%p1%' '%+%c%p2%' '%+%c";
    c.home = "\x1bH";
    c.clear = "\x1bH\x1bJ";
    c.rmkx = "\x1b>";
    c.typeRows = 24;
    c.typeColumns = 80;
    return c;
}

}  // namespace zarb::terminal::testing
