// Two (or more) headless machines playing one session through a link each: every machine a
// headless rig running the real game on a thread of its own, the check value of every screen
// it showed kept, so that a test can hold the machines' screens side by side.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/device_wrappers.h"
#include "console/exit_codes.h"
#include "console/game_events.h"
#include "console/run_layer.h"
#include "content/delivered_table.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "net/lockstep_devices.h"
#include "session/layers.h"
#include "session/loaded_recording.h"
#include "session/recording.h"

namespace zarb::testing {

inline void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Every frame shown, as its check value, and the frames shown while the game said a match
// was on.
class FrameHashes final : public DisplayWrapper, public EventSink {
public:
    explicit FrameHashes(Display& inner) : DisplayWrapper(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        hashes.push_back(recording::checkFrame(grid, cursorColumn, cursorRow, mode).whole);
        if (inMatch) ++matchFrames;
        DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
        if (onFrame) onFrame(hashes.size());
    }
    // The layer's line while it waits for the other machine: beside the screen, never on it.
    void setStatus(const std::string& line) override {
        statusLines.push_back(line);
        if (onStatus) onStatus(line);
    }
    void tell(const GameEvent& event) override {
        if (event.kind == GameEvent::Kind::kMatchBegan) inMatch = true;
        if (event.kind == GameEvent::Kind::kMatchEnded) inMatch = false;
    }
    std::function<void(std::size_t)> onFrame;  // after each frame, with the count so far
    std::function<void(const std::string&)> onStatus;
    std::vector<uint32_t> hashes;
    int matchFrames = 0;  // frames shown between the match's beginning and its end
    std::vector<std::string> statusLines;  // every line the layer set, in order ("" when it went)

private:
    bool inMatch = false;
};

// Ends with `tail`.
inline bool endsWith(const std::vector<uint32_t>& all, const std::vector<uint32_t>& tail) {
    return tail.size() <= all.size() && std::equal(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

inline net::Secret secretOf(uint8_t seed) {
    net::Secret s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(seed * 31 + i);
    return s;
}

struct Machine {
    explicit Machine(net::Role role, uint32_t fixedDelay = 0) : role(role) {
        net::LockstepOptions o;
        o.role = role;
        o.fixedDelay = fixedDelay;
        core = std::make_unique<net::Lockstep>(o);
        options.statusAfterMs = 1'000'000;  // no status line: the screens are compared
        options.deliveredTable = &deliveredTable();
        options.ownFiles = role == net::Role::kHost;
    }
    ~Machine() {
        if (running.valid()) running.wait();
    }

    // The files a player's folder holds at the designed pace.
    void giveDeliveredFiles() {
        rig.files.memory().put("zarbset.dat", std::string("\x0A\x00", 2));
        const std::vector<uint8_t>& table = deliveredTable();
        rig.files.memory().put("zarbdata.dat", std::string(table.begin(), table.end()));
    }
    net::SessionStart sessionStart(uint32_t seed) {
        return net::makeSessionStart(rig.files, seed, "test", &deliveredTable());
    }

    // Runs `program` through the layer on a thread of its own; with `record`, the session is
    // recorded above the layer, as the program saw it, into `recorded`.
    void start(std::function<void(Console&)> program = playGame, bool record = false) {
        running = std::async(std::launch::async, [this, program, record] {
            Devices devices{hashes, keyboard ? *keyboard : rig.keys, rig.tones, rig.clock, rig.random, rig.files, hashes};
            const RunLayer lockstep = net::lockstepLayer(*core, *link, options, message, &stats);
            RunLayer layer = lockstep;
            if (record) {
                layer = [this, lockstep](Devices& d, const RunOn& run) {
                    return lockstep(d, [&](Devices& inner) {
                        return recordSession({recording::Program::kZarb, &deliveredTable()}, inner, run,
                                             [this](const recording::Recording& r) { recorded = r; });
                    });
                };
            }
            exitCode = runThroughLayer(layer, devices, program);
        });
    }
    // Waits for the program's end; false when it has not ended within `seconds`.
    bool finish(int seconds = 120) {
        if (!running.valid()) return true;
        if (running.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return false;
        running.get();
        return true;
    }

    net::Role role;
    headless::HeadlessRig rig{headless::HeadlessRig::InMemory{}};
    Keyboard* keyboard = nullptr;  // in place of the rig's scripted keys
    FrameHashes hashes{rig.display};
    std::unique_ptr<net::Lockstep> core;
    std::unique_ptr<net::Link> link;
    net::LockstepDevicesOptions options;
    std::future<void> running;
    int exitCode = -1;
    std::string message;
    std::optional<recording::Recording> recorded;
    net::LockstepStats stats;
};

// `--replay FILE --check` on a recording, written and read back: its exit code (0 for the
// recorded session), with its verdict's line.
inline int checkRecorded(const recording::Recording& recorded, std::string& said) {
    const LoadedRecording loaded = loadRecording(recording::encode(recorded), recording::Program::kZarb);
    if (!loaded.recording) {
        said = loaded.error;
        return loaded.exitCode;
    }
    const Verdict verdict = checkSession({recording::Program::kZarb, &deliveredTable()}, loaded, playGame);
    said = verdictLine(verdict);
    return verdict.kind == Verdict::Kind::kRecordedSession ? kNormalExitCode : verdict.exitCode;
}

// The host's keys of a scripted match at the designed pace: the menu's second item, a key to
// start, a few turns, Esc; then down to KONEC. Stamped in virtual time after the intro. Its w
// and D in the match would steer player two's worm, and are never sent.
inline void scriptMatchForHost(headless::ScriptedKeyboard& keys) {
    keys.extended(kScanDown, 20'000).key(kKeyEnter, 20'200).key('x', 21'000);
    keys.extended(kScanDown, 21'500).key('w', 21'700).extended(kScanRight, 22'300).key('D', 22'700);
    keys.extended(kScanUp, 23'000);
    keys.key(kKeyEsc, 24'500);
    for (int i = 0; i < 4; ++i) keys.extended(kScanDown, 26'000 + 100 * i);
    keys.key(kKeyEnter, 27'000);
}

// The guest's: its arrows steer player two.
inline void scriptMatchForGuest(headless::ScriptedKeyboard& keys) {
    keys.extended(kScanUp, 21'600).key('a', 22'400).extended(kScanLeft, 23'100).extended(kScanDown, 23'200);
    // Keys player two has no use for are never sent.
    keys.key(kKeyEsc, 23'300).key(kKeyEnter, 23'400).key('M', 23'500);
}

}  // namespace zarb::testing
