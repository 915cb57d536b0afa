// Two (or more) headless machines playing one session through a link each: every machine a
// headless rig running the real game on a thread of its own, the check value of every screen
// it showed kept, so that a test can hold the machines' screens side by side.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "console/recording.h"
#include "console/run_layer.h"
#include "content/delivered_table.h"
#include "frontends/headless/headless.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "net/lockstep_devices.h"
#include "programs/recorded_session.h"

namespace zarb::testing {

inline void playGame(Console& console) {
    Game game(console);
    startUp(game);
}

// Every frame shown, as its check value.
class FrameHashes final : public Display {
public:
    explicit FrameHashes(Display& inner) : inner_(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        hashes.push_back(recording::checkFrame(grid, cursorColumn, cursorRow, mode).whole);
        std::string box;
        for (int c = 53; c < 61; ++c) box.push_back(static_cast<char>(grid.at(c, 22).glyph));
        if (box == "RYCHLOST") ++matchFrames;
        std::string middle;
        for (int c = 1; c <= kColumns; ++c) middle.push_back(static_cast<char>(grid.at(c, 25).glyph));
        statusLines.push_back(middle.find("Cekam") != std::string::npos || middle.find("spojeni") != std::string::npos
                                  ? middle.substr(middle.find_first_not_of(' '), middle.find_last_not_of(' ') + 1 -
                                                                                     middle.find_first_not_of(' '))
                                  : "");
        inner_.present(grid, cursorColumn, cursorRow, mode);
        if (onFrame) onFrame(hashes.size());
    }
    std::function<void(std::size_t)> onFrame;  // after each frame, with the count so far
    void setExitMessage(const std::string& message) override { inner_.setExitMessage(message); }
    std::vector<uint32_t> hashes;
    int matchFrames = 0;  // frames with player two's box
    std::vector<std::string> statusLines;  // each frame's line of the layer's across the middle, if any

private:
    Display& inner_;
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

    // Runs `program` through the layer on a thread of its own; with `recordTo`, the session is
    // recorded above the layer, as the program saw it.
    void start(std::function<void(Console&)> program = playGame, std::string recordTo = "") {
        running = std::async(std::launch::async, [this, program, recordTo] {
            Devices devices{hashes, keyboard ? *keyboard : rig.keys, rig.tones, rig.clock, rig.random, rig.files};
            const RunLayer lockstep = net::lockstepLayer(*core, *link, options, message, &stats);
            RunLayer layer = lockstep;
            if (!recordTo.empty()) {
                const RunLayer recorder = recordingLayer(recordTo, recording::Program::kZarb, &deliveredTable(), recordMessage);
                layer = [lockstep, recorder](Devices& d, const RunOn& run) {
                    return lockstep(d, [&](Devices& inner) { return recorder(inner, run); });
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
    std::string recordMessage;
    net::LockstepStats stats;
};

// `--replay FILE --check` on a recording: its exit code, with what it said.
inline int checkRecorded(const std::string& path, std::string& said) {
    char* out = nullptr;
    std::size_t outSize = 0;
    std::FILE* stream = open_memstream(&out, &outSize);
    const int code = checkRecording(path, recording::Program::kZarb, playGame, &deliveredTable(), stream, stream);
    std::fclose(stream);
    said.assign(out, outSize);
    std::free(out);
    return code;
}

// The host's keys of a scripted match at the designed pace: the menu's second item, a key to
// start, a few turns, Esc; then down to KONEC. Stamped in virtual time after the intro.
inline void scriptMatchForHost(headless::ScriptedKeyboard& keys) {
    keys.extended(kScanDown, 20'000).key(kKeyEnter, 20'200).key('x', 21'000);
    keys.extended(kScanDown, 21'500).extended(kScanRight, 22'300).extended(kScanUp, 23'000);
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
