/*
 * Loads the terminfo entry of $TERM and copies what it says into a Capabilities, so that drawing
 * code works from plain strings, flags and numbers. The constructor checks the terminal and that
 * no other instance lives, then reads the locale, then the entry; a failed check throws and writes
 * nothing to the terminal. Strings lose their padding marks when read, and again when parameters
 * are filled in.
 */
#include "frontends/terminal/terminal_description.h"

#include <curses.h>  // the types term.h's declarations use
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/cp437.h"

namespace zarb::terminal {
namespace {

// The entry is one per process; this is ours while a TerminalDescription lives.
TERMINAL* gTerminal = nullptr;

// tigetstr answers null for a string the type lacks and (char*)-1 for a name that is no string
// capability; both become empty, which callers test for.
std::string text(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return withoutPadding(value);
}

// Loads the entry and checks that the terminal type can show the game at all, before anything
// is changed, so that a refusal leaves the terminal exactly as it was.
void loadTerminalType() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        throw std::runtime_error("TERM is not set, so the type of this terminal is not known; set it to "
                                 "the terminal's type, for example TERM=xterm-256color");
    }
    const std::string name = term;
    int error = 0;
    // With a null name setupterm reads TERM itself. Passing &error matters: without it the library
    // prints its own message and exits the process instead of returning.
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        if (error == 1) {
            throw std::runtime_error("the terminal type '" + name +
                                     "' is a printing terminal; the game needs a screen");
        }
        if (error == -1) {
            throw std::runtime_error("no terminal descriptions (terminfo) were found for the terminal type '" +
                                     name + "'");
        }
        throw std::runtime_error("the terminal type '" + name +
                                 "' is not known here; set TERM to the type of this terminal, "
                                 "for example TERM=xterm-256color");
    }
    if (text("cup").empty()) {
        // The entry is already loaded here, and the destructor does not run for a constructor that
        // throws, so it must be freed on the spot.
        del_curterm(cur_term);
        throw std::runtime_error("the terminal type '" + name +
                                 "' cannot place its cursor; the game needs a full-screen terminal, "
                                 "for example TERM=xterm-256color");
    }
}

Capabilities readCapabilities() {
    Capabilities c;
    c.cup = text("cup");
    c.home = text("home");
    c.clear = text("clear");
    c.sgr0 = text("sgr0");
    c.bold = text("bold");
    c.blink = text("blink");
    c.reverse = text("rev");
    c.setaf = text("setaf");
    c.setab = text("setab");
    c.enacs = text("enacs");
    c.smcup = text("smcup");
    c.rmcup = text("rmcup");
    c.csr = text("csr");
    c.rmir = text("rmir");
    c.smam = text("smam");
    c.rmam = text("rmam");
    c.rmkx = text("rmkx");
    c.cnorm = text("cnorm");
    // Without a status line these three stay empty, and TerminalDisplay goes on to the xterm
    // title.
    if (tigetflag("hs") > 0) {
        c.tsl = text("tsl");
        c.fsl = text("fsl");
        c.dsl = text("dsl");
    }
    c.xtermTitle = tigetflag("XT") > 0;
    c.autoMargins = tigetflag("am") > 0;
    c.eatsNewline = tigetflag("xenl") > 0;
    c.colours = tigetnum("colors");
    // tigetnum is negative for a missing number; clamping makes that the 0 that means unknown.
    c.typeRows = std::max(0, tigetnum("lines"));
    c.typeColumns = std::max(0, tigetnum("cols"));
    return c;
}

}  // namespace

TerminalDescription::TerminalDescription() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    if (gTerminal != nullptr) throw std::runtime_error("the terminal is in use already");
    // Must come before nl_langinfo, which answers for the current locale: a C program starts in
    // the "C" locale, whatever the environment says.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = std::strcmp(codeset, "UTF-8") == 0;
    charset_ = cp437::upperHalfOf(codeset);
    loadTerminalType();
    // Set only once loading has succeeded, so a refused type does not block a later attempt.
    gTerminal = cur_term;
    capabilities_ = readCapabilities();
}

TerminalDescription::~TerminalDescription() {
    del_curterm(gTerminal);
    gTerminal = nullptr;
}

std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while (*q != '\0' && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == '*' || *q == '/')) ++q;
            if (*q == '>') {
                // The loop's ++p then steps past the '>': "a$<5/>b" gives "ab". Without a closing
                // '>' the '$' is copied like other text.
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string withParameters(const std::string& capability, int first) {
    // tiparm returns a buffer the library reuses, so the result is copied into a string at once.
    const char* text = tiparm(capability.c_str(), first);
    return text != nullptr ? withoutPadding(text) : std::string();
}

std::string withParameters(const std::string& capability, int first, int second) {
    const char* text = tiparm(capability.c_str(), first, second);
    return text != nullptr ? withoutPadding(text) : std::string();
}

}  // namespace zarb::terminal
