// Sessions of zarb recorded on headless devices for the world's table's tests and benchmarks,
// each as a player's own game would be recorded (seeds, not fixed draws): a campaign ended
// with Esc after a number of steps, optionally on a daily challenge's seed, and a session that
// never starts a campaign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "session/daily_seed.h"
#include "session/portable_random.h"
#include "session/recorder.h"
#include "session/start_files.h"
#include "tests/harness/recorded_campaign.h"

namespace zarb::world_testing {

struct Plan {
    bool campaign = true;            // START 1 ZARB, or straight to KONEC
    uint32_t escAfterTicks = 1000;   // the campaign's attempt ended with Esc this long after its start
    uint32_t timeOfDay = 12345678;   // the clock's seeding
    std::optional<uint32_t> daySeed = std::nullopt;  // played as the day's challenge of this seed
};

inline std::vector<uint8_t> recordSession(const Plan& plan) {
    const std::vector<uint8_t>& delivered = deliveredTable();
    headless::VirtualClock clock;
    clock.setTimeOfDay(plan.timeOfDay);
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    recording::PortableRandom random;
    MemoryFileSystem files =
        recording::filesInMemory({{"zarbset.dat", 0, recording::deliveredSettings()}, {"zarbdata.dat", 0, delivered}});

    bool menuSeen = false;
    bool attempted = false;
    keys.onWait([&] {
        if (keys.pending() > 0) return;
        const ScreenGrid& grid = display.lastGrid;
        if (recorded_campaign::screenHas(grid, "KONEC")) {
            if (!plan.campaign && !menuSeen)
                for (int i = 0; i < 5; ++i) keys.down();  // START 1 ZARB to KONEC
            if (plan.campaign && menuSeen) keys.down();   // from NEJLEPSI ZARBI onto KONEC
            menuSeen = true;
            keys.enter();
        } else if (!attempted && recorded_campaign::screenHas(grid, "SCORE    : ")) {
            attempted = true;
            keys.key(' ');
            keys.key(kKeyEsc, clock.now() + plan.escAfterTicks);
            keys.key('x');  // the key after the end box
        } else {
            keys.enter();  // the table, and what else waits
        }
    });

    std::vector<uint8_t> bytes;
    Devices base{display, keys, tones, clock, random, files};
    const RunOn recorded = [&](Devices& devices) {
        recording::RecorderOptions options;
        options.program = recording::Program::kZarb;
        options.gameVersion = "test";
        options.deliveredTable = &delivered;
        recording::Recorder recorder(devices, options);
        uint32_t end = 0;
        try {
            Devices d = recorder.devices();
            Console console(d);
            try {
                Game game(console);
                startUp(game);
                console.present();
            } catch (const ProgramEnd& e) {
                end = static_cast<uint32_t>(e.exitCode);
            }
        } catch (const headless::ScriptEnded&) {
            end = recording::kEndedWaiting;
        }
        bytes = recording::encode(recorder.finish(end));
        return 0;
    };
    if (plan.daySeed)
        dailyLayer(*plan.daySeed)(base, recorded);
    else
        recorded(base);
    return bytes;
}

}  // namespace zarb::world_testing
