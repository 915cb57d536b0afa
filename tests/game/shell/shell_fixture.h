// A zarb run on headless devices, with every screen the program showed kept as a frame; the
// files are the test's own folder's (tests/harness/test_files.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "tests/game/shell/screen_picture.h"
#include "tests/harness/test_files.h"

namespace zarb::testing {

// The settings file's two bytes for a delay unit.
inline std::string unitBytes(int16_t unit) {
    return {static_cast<char>(unit & 0xFF), static_cast<char>((unit >> 8) & 0xFF)};
}

// Keeps every screen presented, with the virtual time it was shown at.
using FrameLog = headless::RecordingDisplay;

class ShellTest : public ::testing::Test {
protected:
    headless::HeadlessRig rig;
    FrameLog film{rig.clock};
    Console console{film, rig.keys, rig.tones, rig.clock, rig.random, rig.files};
    Game game{console};

    std::optional<int> run() {
        return headless::runUntilEnd([&] { startUp(game); });
    }

    // Runs zarb with this delay unit; `keys` are pressed once the menu first waits, and the
    // intro's tones and pauses are dropped from the logs then, so the logs hold the menu's.
    std::optional<int> runMenu(int16_t unit, std::function<void(headless::ScriptedKeyboard&)> keys) {
        writeFile("zarbset.dat", unitBytes(unit));
        bool first = true;
        rig.keys.onWait([this, keys, first]() mutable {
            if (!first) return;
            first = false;
            rig.tones.clear();
            rig.clock.clearSleeps();
            firstMenu = console.grid();
            if (keys) keys(rig.keys);
        });
        return run();
    }

    // The face of the menu cursor, and where it stands in column 30 (0 when not there).
    int cursorRow() const {
        int found = 0;
        for (int row = 23; row <= 33; row += 2) {
            if (console.cellGlyph(30, row) == kGlyphFace && console.cellAttribute(30, row) == 0x05) {
                if (found != 0) return -1;  // two faces
                found = row;
            }
        }
        return found;
    }

    ScreenGrid firstMenu;
};

}  // namespace zarb::testing
