// A whole session of zarb recorded on headless devices: the intro, START 1 ZARB, all ten levels
// won along the serpentine route, the high scores, KONEC. Tests check it and benchmarks
// measure its size and the time its check takes. The apples' places are fixed draws (the
// route needs them), so the recording stores every draw instead of the seeds. The short
// campaign (about a thousand steps) eats its apples along the first rows; the long one (about
// 6,600) sweeps most of the field on the three levels without walls first.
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

// Where a level's apples lie: the first on the first free cell in reading order from here,
// each next one on the next free cell.
struct ApplesFrom {
    int column;
    int row;
};
using ApplePlaces = ApplesFrom (*)(int16_t level);

// Every level's apples along row 2 from (3, 2): eaten within the first rows of the route.
inline ApplesFrom nearApples(int16_t) { return {3, 2}; }
// The levels without walls (1, 6 and 10) hold their apples far down the field, which the route
// sweeps row by row, turning at every row's end; the others as above.
inline ApplesFrom farApples(int16_t level) {
    switch (level) {
        case 1: return {2, 31};
        case 6: return {2, 45};
        case 10: return {2, 39};
        default: return {3, 2};
    }
}

// The step after which the worm has eaten every apple of `level`, when the apples fill the
// free cells in reading order from `from`.
inline int lastStepOf(int16_t level, ApplesFrom from = {3, 2}) {
    int lastStep = 0;
    int column = from.column, row = from.row;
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
inline recording::Recording record(const std::vector<uint8_t>& delivered, uint32_t checkInterval = 256,
                                   ApplePlaces apples = nearApples) {
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    headless::FixedRandom random;
    MemoryFileSystem files =
        recording::filesInMemory({{"zarbset.dat", 0, recording::deliveredSettings()}, {"zarbdata.dat", 0, delivered}});
    for (int16_t level = 1; level <= kLastLevel; ++level) {
        const ApplesFrom from = apples(level);
        const auto row = static_cast<uint32_t>(from.row - 2), column = static_cast<uint32_t>(from.column - 2);
        for (int i = 0; i < appleCountOf(level); ++i) random.queue({row, column});  // then the next free cell
    }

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
            route::scriptAttempt(keys, clock.now(), 100,
                                 lastStepOf(static_cast<int16_t>(level), apples(static_cast<int16_t>(level))));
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
