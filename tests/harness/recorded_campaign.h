// A whole session of zarb recorded on headless devices: the intro, START 1 ZARB, all ten levels
// won along the serpentine route, the high scores, KONEC. Tests check it and benchmarks
// measure its size and the time its check takes. The apples' places are fixed draws (the
// route needs them), so the recording stores every draw instead of the seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "session/playback.h"
#include "session/recorder.h"
#include "session/start_files.h"
#include "session/viewer_controls.h"
#include "frontends/headless/headless.h"
#include "game/campaign/campaign.h"
#include "game/campaign/levels.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "tests/harness/serpentine_route.h"

namespace zarb::recorded_campaign {

// The step after which the worm has eaten every apple of `level`, when the apples fill the
// free cells in reading order from (3, 2).
inline int lastStepOf(int16_t level) {
    int lastStep = 0;
    int column = 3, row = 2;
    for (int i = 0; i < appleCountOf(level); ++i) {
        lastStep = std::max(lastStep, route::stepReaching(column, row));
        if (++column > 49) {
            column = 2;
            ++row;
        }
    }
    return lastStep;
}

inline bool screenHas(const ScreenGrid& grid, const std::string& text) {
    for (int row = 1; row <= kRows; ++row) {
        std::string line;
        for (int column = 1; column <= kColumns; ++column) line += static_cast<char>(grid.at(column, row).glyph);
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

inline void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Plays and records the session; `delivered` is the delivered high-score table.
inline recording::Recording record(const std::vector<uint8_t>& delivered, uint32_t checkInterval = 256) {
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    headless::FixedRandom random;
    MemoryFileSystem files =
        recording::filesInMemory({{"zarbset.dat", 0, recording::deliveredSettings()}, {"zarbdata.dat", 0, delivered}});
    for (int16_t level = 1; level <= kLastLevel; ++level)
        for (int i = 0; i < appleCountOf(level); ++i) random.queue({0, 1});  // (3, 2), then the next free cell

    recording::RecorderOptions options;
    options.program = recording::Program::kZarb;
    options.gameVersion = "test";
    options.storeRandomDraws = true;
    options.checkInterval = checkInterval;
    options.deliveredTable = &delivered;
    recording::Recorder recorder({display, keys, tones, clock, random, files}, options);

    bool menuSeen = false;
    keys.onWait([&] {
        if (keys.pending() > 0) return;
        const ScreenGrid& grid = display.lastGrid;
        if (screenHas(grid, "KONEC")) {
            if (menuSeen) keys.down();  // from NEJLEPSI ZARBI onto KONEC
            menuSeen = true;
            keys.enter();
        } else if (screenHas(grid, "SCORE    : ") && screenHas(grid, "LEVEL ")) {
            int level = 0;
            for (int c = 68; grid.at(c, 45).glyph >= '0' && grid.at(c, 45).glyph <= '9'; ++c)
                level = level * 10 + (grid.at(c, 45).glyph - '0');
            keys.key(' ');
            route::scriptAttempt(keys, clock.now(), 100, lastStepOf(static_cast<int16_t>(level)));
            keys.key('x');  // the key after the end box
        } else {
            keys.enter();  // the name for the table, the table itself
        }
    });
    uint32_t end = 0;
    try {
        end = static_cast<uint32_t>(
            [&] {
                const Devices recorded = recorder.devices();
                Console console(recorded.display, recorded.keyboard, tones, clock, recorded.random, files);
                try {
                    playGame(console);
                    console.present();
                    return 0;
                } catch (const ProgramEnd& e) {
                    return e.exitCode;
                }
            }());
    } catch (const headless::ScriptEnded&) {
        end = recording::kEndedWaiting;
    }
    return recorder.finish(end);
}

}  // namespace zarb::recorded_campaign
