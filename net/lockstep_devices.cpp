#include "net/lockstep_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "console/exit_codes.h"
#include "console/game_events.h"
#include "console/memory_file_system.h"
#include "console/null_platform.h"
#include "console/pace_keeper.h"
#include "session/portable_random.h"
#include "session/recorder.h"
#include "session/recording.h"
#include "session/start_files.h"

namespace zarb::net {

using recording::Recording;

namespace {

// A wait for the other machine looks at the link this often (and at the frontend's keys).
constexpr uint32_t kWaitSliceMs = 10;
// While a round trip is unknown it is taken to be this.
constexpr uint32_t kAssumedRttMs = 100;
// How many ticks' steps are kept to name the step of a tick the server speaks of.
constexpr std::size_t kTicksRemembered = 8192;
// What a program may compute between its pause and its key check, at most (see takeOwed).
constexpr uint64_t kWorkMarginMs = 2;

std::optional<Recording> headerOf(const SessionStart& start) {
    const recording::Decoded decoded = recording::decode(start.header);
    if (!decoded.recording || !decoded.recording->events.empty()) return std::nullopt;
    return decoded.recording;
}

}  // namespace

std::optional<KeyEvent> keyOfPlayer(uint8_t player, KeyEvent key, bool inMatch) {
    const auto isPlayerTwosLetter = [](uint8_t small) {
        return small == kKeyW || small == kKeyA || small == kKeyS || small == kKeyD;
    };
    const auto lower = [](uint8_t code) {
        return code >= 'A' && code <= 'Z' ? static_cast<uint8_t>(code - 'A' + 'a') : code;
    };
    if (player == kPlayerOne) {
        // In the match these steer player two's worm, which is the other machine's.
        if (inMatch && !key.extended && isPlayerTwosLetter(lower(key.code))) return std::nullopt;
        return key;
    }
    if (player != kPlayerTwo) return std::nullopt;
    if (key.extended) {
        switch (key.code) {
            case kScanUp: return KeyEvent{kKeyW, false};
            case kScanDown: return KeyEvent{kKeyS, false};
            case kScanLeft: return KeyEvent{kKeyA, false};
            case kScanRight: return KeyEvent{kKeyD, false};
            default: return std::nullopt;
        }
    }
    const uint8_t small = lower(key.code);
    if (isPlayerTwosLetter(small)) return KeyEvent{small, false};
    return std::nullopt;
}

SessionStart makeSessionStart(FileSystem& files, uint32_t seed, const std::string& gameVersion,
                              const std::vector<uint8_t>* deliveredTable) {
    // The recorder reads the stored files as a recording keeps them; only its header is taken,
    // and nothing but the files is ever asked of the devices it is given.
    recording::RecorderOptions options;
    options.program = recording::Program::kZarb;
    options.gameVersion = gameVersion;
    options.deliveredTable = deliveredTable;
    NullPlatform none;
    recording::Recorder recorder({none.display, none.keyboard, none.speaker, none.clock, none.random, files}, options);
    Recording header = recorder.soFar();
    header.events.clear();
    return {seed, recording::encode(header)};
}

std::optional<std::string> startRefused(const SessionStart& start, const std::string& gameVersion,
                                        const std::vector<uint8_t>* deliveredTable) {
    const std::optional<Recording> header = headerOf(start);
    if (!header || header->program != recording::Program::kZarb) return "the session's start is damaged";
    if (header->gameVersion != gameVersion)
        return "the host plays zarb " + header->gameVersion + ", this is zarb " + gameVersion +
               ": both need the same version";
    if (header->deliveredFiles && !deliveredTable) return "the session starts from the delivered files, which this build lacks";
    return std::nullopt;
}

bool waitFor(Lockstep& core, Link& link, uint32_t ms, const std::function<bool()>& done) {
    const uint64_t until = link.nowMs() + ms;
    for (;;) {
        while (std::optional<Frame> f = link.receive()) core.receive(*f);
        if (done()) return true;
        if (core.stop() || link.state().failed) return false;
        const uint64_t now = link.nowMs();
        if (now >= until) return false;
        link.wait(static_cast<uint32_t>(std::min<uint64_t>(until - now, 50)));
    }
}

struct LockstepDevices::State {
    // --- the program's devices ---------------------------------------------------------------

    struct Screen final : Display {
        explicit Screen(State& s) : s(s) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
            s.grid = grid;
            s.cursorColumn = cursorColumn;
            s.cursorRow = cursorRow;
            s.mode = mode;
            s.checkValid = false;
            s.frameShown = false;
            s.show();
        }
        void setExitMessage(const std::string& message) override { s.inner.display.setExitMessage(message); }
        State& s;
    };

    struct Keys final : Keyboard {
        explicit Keys(State& s) : s(s) {}
        bool ready() override {
            ++s.stats.steps;
            ++s.stats.checks;
            if (!s.ending) s.runTick(true);
            return !s.ending && s.core.keyReady();
        }
        KeyEvent next() override {
            ++s.stats.steps;
            // A key already merged is taken at once: it needs nothing from the other machine.
            if (!s.ending && !s.core.keyReady()) {
                s.runTick();
                while (!s.ending && !s.core.keyReady()) {
                    s.idle();
                    s.runTick();
                    ++s.stats.idleTicks;
                }
            }
            // The session ends as at Ctrl+Break, which the Console looks for before it hands the
            // key on: the program never sees this one, and a recording made above replays the end.
            if (s.ending) return KeyEvent{0, false};
            return s.core.takeKey();
        }
        bool breakPressed() override {
            return s.ending || s.inner.keyboard.breakPressed() || (s.options.breakAtEnd && s.core.atEnd());
        }
        State& s;
    };

    struct Sound final : Speaker {
        explicit Sound(State& s) : s(s) {}
        void start(int hz) override {
            s.toneHz = hz;
            if (!s.hidden()) s.inner.speaker.start(hz);
        }
        void stop() override {
            s.toneHz = 0;
            s.inner.speaker.stop();
        }
        State& s;
    };

    struct Time final : Clock {
        explicit Time(State& s) : s(s) {}
        void sleep(uint32_t ticks) override {
            s.pausedMs += ticks;
            // While catching up on the stream the program runs at full speed.
            if (s.hidden()) return;
            s.inner.clock.sleep(ticks + s.takeOwed());
            s.takeFrames();
        }
        uint32_t timeOfDay() override { return seedTimeOfDay(s.core.start() ? s.core.start()->seed : 0, s.seeds++); }
        State& s;
    };

    // The game's events pass on; the layer only notes whether the match is on.
    struct Events final : EventsWrapper {
        explicit Events(State& s) : EventsWrapper(s.inner.events), s(s) {}
        void tell(const GameEvent& event) override {
            if (event.kind == GameEvent::Kind::kMatchBegan) s.inMatch = true;
            if (event.kind == GameEvent::Kind::kMatchEnded) s.inMatch = false;
            EventsWrapper::tell(event);
        }
        State& s;
    };

    State(Devices& in, Lockstep& c, Link& l, LockstepDevicesOptions o)
        : inner(in), core(c), link(l), options(o) {
        if (!options.ownFiles && core.start()) {
            const recording::Decoded decoded = recording::decode(core.start()->header);
            std::vector<recording::StoredFile> stored;
            if (decoded.recording) {
                stored = decoded.recording->files;
                if (decoded.recording->deliveredFiles && options.deliveredTable)
                    stored = recording::deliveredFiles(*options.deliveredTable);
            }
            memory = std::make_unique<MemoryFileSystem>(recording::filesInMemory(stored));
        }
        wasHidden = hidden();
    }

    bool hidden() const { return core.catchingUp(); }

    // --- the screen ---------------------------------------------------------------------------

    // Shows the program's last frame. The line saying why the game waits goes to the
    // frontend's own place for it, beside the game's screen, never on it.
    void show() {
        if (hidden()) return;
        inner.display.present(grid, cursorColumn, cursorRow, mode);
        frameShown = true;
    }

    void setStatus(const std::string& text) {
        if (text == status) return;
        status = text;
        inner.display.setStatus(status);
    }

    // After a catch-up the screen shows what the program shows, and the tone it plays sounds.
    void noticeCatchUpEnd() {
        const bool now = hidden();
        if (now == wasHidden) return;
        wasHidden = now;
        if (now) return;
        if (!frameShown) show();
        if (toneHz > 0) inner.speaker.start(toneHz);
    }

    uint32_t check() {
        if (!checkValid) {
            lastCheck = recording::checkFrame(grid, cursorColumn, cursorRow, mode).whole;
            checkValid = true;
        }
        return lastCheck;
    }

    // --- the link -----------------------------------------------------------------------------

    void takeFrames() {
        while (std::optional<Frame> f = link.receive()) core.receive(*f);
    }

    void flush() {
        const uint32_t rtt = link.rttMs() > 0 ? link.rttMs() : kAssumedRttMs;
        if (std::optional<ClientKeys> frame = core.outgoing(link.nowMs(), resendAfterMs(rtt))) link.send(*frame);
    }

    void takeLocalKeys() {
        while (inner.keyboard.ready()) {
            const KeyEvent key = inner.keyboard.next();
            if (core.player() == kNoPlayer) {
                // A spectator's Esc ends the watching.
                if (!key.extended && key.code == kKeyEsc) return end(kNormalExitCode, "");
                continue;
            }
            if (std::optional<KeyEvent> mine = keyOfPlayer(core.player(), key, inMatch)) core.press(*mine);
        }
    }

    uint32_t oneWayMs() {
        const uint32_t mine = link.rttMs() > 0 ? link.rttMs() : kAssumedRttMs;
        const uint32_t theirs = link.peerRttMs() > 0 ? link.peerRttMs() : kAssumedRttMs;
        return (mine + theirs) / 2;
    }

    uint64_t stepOfTick(uint32_t tick) const {
        for (auto it = tickSteps.rbegin(); it != tickSteps.rend(); ++it)
            if (it->first == tick) return it->second;
        return 0;
    }

    // The session cannot go on: the program ends at its next look for Ctrl+Break, with `code`
    // as the run's exit code and `why` to say.
    void end(int code, std::string why) {
        if (ending) return;
        ending = true;
        endCode = code;
        message = std::move(why);
        setStatus("");
    }

    void endBecause(const LockstepStop& stop) {
        const std::string step = std::to_string(stop.kind == LockstepStop::Kind::kDesync ? stepOfTick(stop.tick) : stats.steps);
        switch (stop.kind) {
            case LockstepStop::Kind::kDesync: {
                char hashes[64];
                std::snprintf(hashes, sizeof hashes, "%08x and %08x", stop.hashes[0], stop.hashes[1]);
                return end(kDesyncExitCode, "the two machines' screens differed at step " + step + " (tick " +
                                                std::to_string(stop.tick) + ", check values " + hashes +
                                                "); the session stopped there");
            }
            case LockstepStop::Kind::kError:
                return end(kSessionLostExitCode, "the session ended at step " + step + ": " + stop.message);
            case LockstepStop::Kind::kHostGone:
                return end(kSessionLostExitCode, "player one left the session; it ended at step " + step);
            case LockstepStop::Kind::kSessionOver:
                return end(kNormalExitCode, "the session is over (step " + step + ")");
        }
        end(kSessionLostExitCode, stop.message);
    }

    void lookAtLink(uint64_t waitedMs) {
        const LinkState ls = link.state();
        if (ls.failed)
            return end(kSessionLostExitCode, "the connection to the server was lost at step " +
                                                 std::to_string(stats.steps) + ": " + ls.message);
        const uint64_t now = link.nowMs();
        if (!ls.connected && now - ls.downSinceMs >= options.linkLostMs)
            return end(kSessionLostExitCode,
                       "the connection to the server was lost at step " + std::to_string(stats.steps));
        if (waitedMs < options.statusAfterMs) return;
        const uint8_t other = core.player() == kPlayerTwo ? kPlayerOne : kPlayerTwo;
        if (!ls.connected) {
            const uint64_t left = options.linkLostMs - std::min<uint64_t>(options.linkLostMs, now - ls.downSinceMs);
            setStatus("Spojeni se serverem je preruseno, zkousim znovu (" + std::to_string((left + 999) / 1000) + " s)");
        } else if (core.player() != kNoPlayer && core.presence(other) == Presence::kDropped) {
            setStatus("Spoluhrac ztratil spojeni, cekam na nej (nejvyse " +
                      std::to_string((core.dropWaitMs(other) + 999) / 1000) + " s)");
        } else if (core.player() != kNoPlayer && core.presence(other) == Presence::kAbsent) {
            setStatus("Cekam na spoluhrace");
        } else {
            setStatus(core.player() == kNoPlayer ? "Cekam na hrace" : "Cekam na spoluhrace");
        }
    }

    // --- ticks --------------------------------------------------------------------------------

    // One tick: the local keys committed, then, when the other machine's keys are not there
    // yet, the wait for them; then the tick's keys join the merged queue.
    // Ctrl+Break on this machine ends its program at once, also while it waits for the other.
    bool breakHere() {
        if (!inner.keyboard.breakPressed()) return false;
        if (!ending) {
            ending = true;
            endCode = kBreakExitCode;
            setStatus("");
        }
        return true;
    }

    void runTick(bool keyCheck = false) {
        takeFrames();
        takeLocalKeys();
        if (core.stop()) endBecause(*core.stop());
        if (ending || breakHere()) return;
        const uint32_t tickMs = pausedMs > 0 ? pausedMs : options.idleTickMs;
        pausedMs = 0;
        core.enterTick(tickMs, oneWayMs());
        flush();
        if (!core.canAnswer()) waitForTick(keyCheck);
        if (ending) return;
        noticeCatchUpEnd();
        core.answer(check());
        ++stats.ticks;
        tickSteps.emplace_back(core.tick() - 1, stats.steps);
        if (tickSteps.size() > kTicksRemembered) tickSteps.pop_front();
    }

    void waitForTick(bool keyCheck) {
        const uint64_t start = link.nowMs();
        for (;;) {
            takeFrames();
            if (core.canAnswer()) break;
            if (core.stop()) endBecause(*core.stop());
            const uint64_t waited = link.nowMs() - start;
            if (!ending) lookAtLink(waited);
            if (!ending) takeLocalKeys();
            if (ending || breakHere()) return;
            flush();
            noticeCatchUpEnd();
            link.wait(kWaitSliceMs);
        }
        const uint64_t waited = link.nowMs() - start;
        setStatus("");
        // Catching up is no wait of the game's, nor is what ended within the millisecond.
        if (hidden() || waited == 0) return;
        owedMs = waited + kWorkMarginMs <= PaceKeeper::kMostMadeUpUs / 1000 ? static_cast<uint32_t>(waited) : 0;
        if (stats.waitList.size() < LockstepStats::kWaitsListed) stats.waitList.push_back({stats.steps, static_cast<uint32_t>(waited)});
        ++stats.waits;
        if (keyCheck) ++stats.checkWaits;
        stats.waitedMs += waited;
        stats.longestWaitMs = std::max(stats.longestWaitMs, waited);
    }

    // Between two ticks of a wait for a key.
    void idle() {
        if (hidden()) return;
        inner.clock.sleep(options.idleTickMs + takeOwed());
        takeFrames();
    }

    // A real clock keeps the pauses on the program's time line: it makes up a late wake-up of
    // up to PaceKeeper::kMostMadeUpUs by ending the next pause early, and starts the line again
    // after a longer one. A wait for the other machine is no lateness to make up: it is how the
    // machine that runs ahead falls back into step. So after a short wait the next pause is
    // asked that much longer, and the step's phase moves by the wait (made up instead, the
    // machine ahead would wait again at every step); after a long one the clock starts its line
    // again by itself. Between the two lie the program's few microseconds of work since its
    // pause, hence the margin.
    uint32_t takeOwed() {
        const uint32_t owed = owedMs;
        owedMs = 0;
        return owed;
    }

    Devices& inner;
    Lockstep& core;
    Link& link;
    LockstepDevicesOptions options;
    std::unique_ptr<MemoryFileSystem> memory;
    recording::PortableRandom random;
    Screen screen{*this};
    Keys keys{*this};
    Sound sound{*this};
    Time time{*this};
    Events events{*this};

    ScreenGrid grid;
    int cursorColumn = 1;
    int cursorRow = 1;
    TextMode mode = TextMode::Text80x25;
    bool checkValid = false;
    bool frameShown = false;  // the program's last frame is on the frontend's display
    uint32_t lastCheck = 0;
    std::string status;
    bool wasHidden = false;
    int toneHz = 0;
    bool inMatch = false;  // between the game's match began and match ended
    uint32_t pausedMs = 0;
    uint32_t owedMs = 0;
    uint32_t seeds = 0;
    bool ending = false;
    int endCode = 0;
    bool finished = false;
    std::deque<std::pair<uint32_t, uint64_t>> tickSteps;
    LockstepStats stats;
    std::string message;
};

LockstepDevices::LockstepDevices(Devices& inner, Lockstep& core, Link& link, LockstepDevicesOptions options)
    : state_(std::make_unique<State>(inner, core, link, options)) {}

LockstepDevices::~LockstepDevices() {
    if (!state_->finished) finish(1);
}

Devices LockstepDevices::devices() {
    State& s = *state_;
    return {s.screen, s.keys, s.sound, s.time, s.random, s.memory ? *s.memory : s.inner.files, s.events};
}

void LockstepDevices::finish(int exitCode) {
    State& s = *state_;
    if (s.finished) return;
    s.finished = true;
    if (s.core.player() != kNoPlayer && !s.core.stop()) {
        // What was committed but not yet acknowledged goes along with the Bye.
        if (std::optional<ClientKeys> frame = s.core.outgoing(s.link.nowMs(), 0, 0)) s.link.send(*frame);
        s.link.send(Bye{static_cast<uint32_t>(exitCode & 0xFF), s.core.lastAnswered()});
    }
    s.link.close(1000);
}

const std::string& LockstepDevices::message() const { return state_->message; }
std::optional<int> LockstepDevices::endCode() const {
    if (!state_->ending) return std::nullopt;
    return state_->endCode;
}
const LockstepStats& LockstepDevices::stats() const { return state_->stats; }

RunLayer lockstepLayer(Lockstep& core, Link& link, LockstepDevicesOptions options, std::string& message,
                       LockstepStats* stats) {
    return [&core, &link, options, &message, stats](Devices& devices, const RunOn& run) {
        LockstepDevices layer(devices, core, link, options);
        Devices wrapped = layer.devices();
        const int code = run(wrapped);
        layer.finish(code);
        message = layer.message();
        if (stats) *stats = layer.stats();
        return layer.endCode().value_or(code);
    };
}

}  // namespace zarb::net
