// What the end-to-end tests read off zarb's screens and write into its folder, in one place.
#pragma once

#include <cstdint>
#include <string>

#include "tests/harness/pty_harness.h"

namespace zarb::e2e {

// The main menu's cursor, a magenta face in column 30, stands on `row`.
inline bool menuCursorOn(const PtySession& s, int row) {
    return s.glyph(30, row) == 2 && s.foreground(30, row) == 5;
}

// zarbset.dat for a delay unit: two bytes, little-endian.
inline std::string settingsFor(uint16_t delayUnit) {
    return {static_cast<char>(delayUnit & 0xFF), static_cast<char>(delayUnit >> 8)};
}

}  // namespace zarb::e2e
