/*
 * Writes a session down while the program plays it. Keyboard answers from the frontend are passed
 * on and appended as events; random numbers are given from a recorded seed or stored one by one.
 * Each key call is a step, and stepDone adds a check at multiples of checkInterval. The
 * constructor fills the header and the files before the first event, finish() closes the list with
 * a check and an end, and soFar() closes a copy.
 */
#include "session/recorder.h"

#include <algorithm>

#include "session/portable_random.h"
#include "session/start_files.h"
#include "session/watched_display.h"

namespace zarb::recording {

using Kind = Event::Kind;

struct Recorder::State {
    struct Keys final : Keyboard {
        explicit Keys(State& s) : s(s) {}
        bool ready() override {
            const bool found = s.inner.keyboard.ready();
            if (found) {
                s.add({Kind::kKeyReady});
            } else {
                ++s.noKeys;
            }
            s.stepDone();
            return found;
        }
        KeyEvent next() override {
            const uint64_t before = s.options.now ? s.options.now() : 0;
            const KeyEvent event = s.inner.keyboard.next();
            if (s.options.now) {
                const uint64_t waited = s.options.now() - before;
                // The wait is written ahead of its key, where the playback looks for it. A wait of
                // 0 is left out, and one longer than 32 bits hold is capped.
                if (waited > 0) s.add({Kind::kWait, static_cast<uint32_t>(std::min<uint64_t>(waited, UINT32_MAX))});
            }
            s.add({event.extended ? Kind::kExtended : Kind::kKey, event.code});
            s.stepDone();
            return event;
        }
        bool breakPressed() override {
            if (s.breakSeen) return true;
            if (!s.inner.keyboard.breakPressed()) {
                ++s.breakChecks;
                return false;
            }
            s.breakSeen = true;
            // Stored once, with the number of fruitless checks since the last step, so that the
            // playback answers true at the same call.
            s.add({Kind::kBreak, s.breakChecks});
            return true;
        }
        State& s;
    };
    struct Random final : RandomSource {
        explicit Random(State& s) : s(s) {}
        void seed(uint32_t value) override {
            if (s.options.storeRandomDraws) {
                s.inner.random.seed(value);
                return;
            }
            s.add({Kind::kSeed, value});
            s.portable.seed(value);
        }
        uint32_t below(uint32_t n) override {
            if (!s.options.storeRandomDraws) return s.portable.below(n);
            // The remainder holds the answer below n, as readEvent demands: a fixed draw of 7 for
            // n = 5 is stored and given as 2.
            const uint32_t answer = s.inner.random.below(n) % std::max<uint32_t>(n, 1);
            s.add({Kind::kDraw, n, answer});
            return answer;
        }
        State& s;
    };

    State(Devices in, RecorderOptions opts) : inner(in), options(std::move(opts)), display(in.display) {}

    // Every event but the no-key answers, which are counted until something else comes.
    void add(Event e) {
        flushNoKeys();
        rec.events.push_back(e);
    }
    void flushNoKeys() {
        if (noKeys == 0) return;
        // Pushed directly: add() would call this function again while noKeys is still not 0,
        // without end.
        rec.events.push_back({Kind::kNoKey, noKeys});
        noKeys = 0;
    }
    void stepDone() {
        ++step;
        breakChecks = 0;
        if (step % rec.checkInterval == 0) addCheck();
    }
    void addCheck() {
        add({Kind::kCheck, static_cast<uint32_t>(step), display.shown(), display.check()});
        display.checkTaken();
    }

    Devices inner;
    RecorderOptions options;
    Recording rec;
    WatchedDisplay display;
    Keys keys{*this};
    Random random{*this};
    PortableRandom portable;
    uint64_t step = 0;
    uint32_t noKeys = 0;
    uint32_t breakChecks = 0;
    bool breakSeen = false;
};

Recorder::Recorder(Devices inner, RecorderOptions options) : state_(std::make_unique<State>(inner, std::move(options))) {
    Recording& rec = state_->rec;
    rec.program = state_->options.program;
    rec.gameVersion = state_->options.gameVersion;
    rec.randomDrawsStored = state_->options.storeRandomDraws;
    rec.partial = state_->options.partial;
    rec.checkInterval = std::max<uint32_t>(state_->options.checkInterval, 1);
    rec.files = readStoredFiles(inner.files);
    // Read from the files before they may be emptied below, where the mark stands for them.
    rec.pace = paceOf(rec.files);
    if (state_->options.deliveredTable && rec.files == deliveredFiles(*state_->options.deliveredTable)) {
        rec.deliveredFiles = true;
        rec.files.clear();
    }
}

Recorder::~Recorder() = default;

Devices Recorder::devices() {
    State& s = *state_;
    return {s.display, s.keys, s.inner.speaker, s.inner.clock, s.random, s.inner.files, s.inner.events};
}

uint64_t Recorder::steps() const { return state_->step; }

Recording Recorder::finish(uint32_t endValue) {
    State& s = *state_;
    // Added even if stepDone has just written a check for this step: the playback takes that one
    // at the step and wants another directly before the end.
    s.addCheck();
    s.add({Kind::kEnd, endValue});
    return s.rec;
}

Recording Recorder::soFar() const {
    State& s = *state_;  // the display's hashes still to take are taken now; nothing else changes
    Recording rec = s.rec;
    // The pending run goes into the copy alone; s.noKeys counts on, so the live recording later
    // writes the run whole.
    if (s.noKeys > 0) rec.events.push_back({Kind::kNoKey, s.noKeys});
    rec.events.push_back({Kind::kCheck, static_cast<uint32_t>(s.step), s.display.shown(), s.display.check()});
    rec.events.push_back({Kind::kEnd, kEndedWaiting});
    return rec;
}

}  // namespace zarb::recording
