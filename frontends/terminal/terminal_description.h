// What the user's terminal can do, as its terminal type's entry (terminfo) and the locale say:
// the strings that place the cursor, draw and set the screen's modes, its colours, and whether
// it shows UTF-8. A type that cannot show the game is refused here, before anything changes.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace zarb::terminal {

// The entry's strings with their padding marks dropped; empty where the type has none.
struct Capabilities {
    std::string cup, home, clear;                              // cursor, home, clear screen
    std::string sgr0, bold, blink, reverse, setaf, setab;      // the drawing state
    std::string enacs, smcup, rmcup, csr, rmir, smam, rmam, rmkx, cnorm;  // the screen's modes
    std::string tsl, fsl, dsl;  // to and from the status line (the title), and off again
    bool xtermTitle = false;    // XT: the title is set as xterm sets it, and saved and restored
    bool autoMargins = false;  // am: writing the last column wraps
    bool eatsNewline = false;  // xenl: ... though not at once
    int colours = -1;          // colors; below 0 when the entry says none
    int typeRows = 0;          // the type's own size (lines, cols), 0 when it says none
    int typeColumns = 0;
};

class TerminalDescription {
public:
    // Reads the locale's character set (LC_CTYPE from the environment) and the entry of $TERM
    // for the terminal on standard output. Throws std::runtime_error with a message for the
    // player when standard input or output is no terminal, or when the type cannot show the
    // game (TERM unset, unknown, a printing terminal, unable to place its cursor). One at a
    // time: the terminal description library keeps one entry per process.
    TerminalDescription();
    ~TerminalDescription();
    TerminalDescription(const TerminalDescription&) = delete;
    TerminalDescription& operator=(const TerminalDescription&) = delete;

    const Capabilities& capabilities() const { return capabilities_; }
    bool utf8() const { return utf8_; }
    // The code points of the bytes 0x80..0xFF in a locale with a single-byte character set
    // that code page 437 knows; nothing in UTF-8 and plain ASCII.
    const std::optional<std::array<char32_t, 128>>& charset() const { return charset_; }

private:
    Capabilities capabilities_;
    bool utf8_ = false;
    std::optional<std::array<char32_t, 128>> charset_;
};

// Drops the padding marks ("$<5>") of old hardware terminals: emulators need no delays, and
// sent as they stand the marks would show on the screen.
std::string withoutPadding(const char* text);

// A capability with its parameters filled in (terminfo's own expansion), padding dropped.
std::string withParameters(const std::string& capability, int first);
std::string withParameters(const std::string& capability, int first, int second);

}  // namespace zarb::terminal
