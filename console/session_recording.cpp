/*
 * Records a program's run at its devices and plays it back against the same program to see that
 * both runs agree. Time is counted in steps: each finished key check or key taken is one, and
 * checks of the screen are tied to step numbers. The Recorder's keyboard and random source append
 * events to one list, and Playback's take them off in the same order and stop the run at the first
 * that does not fit. Frames go in as check values, made by the same WatchedDisplay on both sides.
 * The device sets handed out point into the Recorder or Playback, which must outlive the program's
 * run.
 */
#include "console/session_recording.h"
#include "console/exit_codes.h"

#include <algorithm>
#include <cerrno>

namespace zarb::recording {

namespace {

using Kind = Event::Kind;

// The files as the program would find them now, read through `files`.
std::vector<StoredFile> readStoredFiles(FileSystem& files) {
    // A file that cannot be opened stays in the list with its negative errno and no bytes, so that
    // filesInMemory can make the same open fail again in a playback.
    std::vector<StoredFile> stored;
    for (const std::string& name : storedFileNames()) {
        StoredFile f{name, 0, {}};
        const int handle = files.openReadWrite(name);
        if (handle < 0) {
            f.openError = handle;
        } else {
            uint8_t buffer[4096];
            for (;;) {
                const long n = files.read(handle, buffer, sizeof buffer);
                // The size is tested before the block is added, so a stored file can pass
                // kLargestRecording by at most one buffer of 4096 bytes. An error ends the reading
                // as the end of the file does and keeps what came before it.
                if (n <= 0 || f.bytes.size() > kLargestRecording) break;
                f.bytes.insert(f.bytes.end(), buffer, buffer + n);
            }
            files.close(handle);
        }
        stored.push_back(std::move(f));
    }
    return stored;
}

// The order must be that of storedFileNames, since the Recorder compares the two lists as wholes.
std::vector<StoredFile> deliveredFiles(const std::vector<uint8_t>& table) {
    return {{"zarbset.dat", 0, deliveredSettings()}, {"zarbdata.dat", 0, table}};
}

// The first two bytes of the settings are read as a signed number, low byte first: 0x2C 0x01 gives
// 300, 0xFF 0xFF gives -1. A file that is missing or shorter than two bytes gives 0.
int16_t paceOf(const std::vector<StoredFile>& files) {
    for (const StoredFile& f : files)
        if (f.name == "zarbset.dat" && f.openError == 0 && f.bytes.size() >= 2)
            return static_cast<int16_t>(f.bytes[0] | (f.bytes[1] << 8));
    return 0;
}

// The screen as last given to the display, kept so that its check value can be taken at a step,
// and every frame given since the last check, as one value.
class WatchedDisplay final : public Display {
public:
    // `inner` may be null: the frames are then still hashed and checked, but shown nowhere.
    explicit WatchedDisplay(Display* inner) : inner_(inner) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        // A frame like the last (a menu waiting, a pause between steps) hashes as it did.
        if (!(grid == grid_ && cursorColumn == column_ && cursorRow == row_ && mode == mode_)) {
            grid_ = grid;
            column_ = cursorColumn;
            row_ = cursorRow;
            mode_ = mode;
            hash_ = recording::frameHash(grid_, column_, row_, mode_);
        }
        // Done once for each call of present, also when the picture did not change and the old
        // hash is used again.
        shown_ = addShownFrame(shown_, hash_);
        if (inner_) inner_->present(grid, cursorColumn, cursorRow, mode);
    }
    void setExitMessage(const std::string& message) override {
        if (inner_) inner_->setExitMessage(message);
    }
    FrameCheck check() const { return checkFrame(grid_, column_, row_, mode_); }
    uint32_t lastFrameHash() const { return hash_; }
    // The frames shown since the last check was taken.
    uint32_t shown() const { return shown_; }
    // Call it only after shown() has been read for the check, as it starts the value for the next
    // stretch of frames.
    void checkTaken() { shown_ = kNoFramesShown; }

private:
    Display* inner_;
    ScreenGrid grid_;
    int column_ = 1;
    int row_ = 1;
    TextMode mode_ = TextMode::Text80x25;
    // Computed from the four fields above, so it must stay declared after them. It gives a check
    // taken before the first frame a defined value.
    uint32_t hash_ = recording::frameHash(grid_, column_, row_, mode_);
    uint32_t shown_ = kNoFramesShown;
};

}  // namespace

const std::vector<std::string>& storedFileNames() {
    static const std::vector<std::string> names{"zarbset.dat", "zarbdata.dat"};
    return names;
}

// For n of 0 or 1 the answer is 0 and nothing is drawn, so such a call does not move the sequence
// on.
uint32_t PortableRandom::below(uint32_t n) {
    if (n <= 1) return 0;
    // Draws above the last whole multiple of n would favour the small answers: draw again.
    const uint64_t span = uint64_t{1} << 32;
    // 64 bits are needed because 2^32 itself does not fit in 32. For n = 10, span % n is 6 and the
    // limit 4294967290: the six draws from there up are thrown away, and each answer 0..9 is left
    // with equally many draws.
    const uint64_t limit = span - span % n;
    for (;;) {
        const uint64_t x = engine_();
        if (x < limit) return static_cast<uint32_t>(x % n);
    }
}

// ---------------------------------------------------------------------------------------------
// Recording

struct Recorder::State {
    struct Keys final : Keyboard {
        explicit Keys(State& s) : s(s) {}
        // Asks the real keyboard and notes the answer. The event or the count must be in place
        // before stepDone, which may put a check behind it.
        bool ready() override {
            const bool found = s.inner.keyboard->ready();
            if (found) {
                s.add({Kind::kKeyReady});
            } else {
                // Only counted here: a row of no-key answers becomes a single event when another
                // event is added.
                ++s.noKeys;
            }
            s.stepDone();
            return found;
        }
        KeyEvent next() override {
            // Without a `now` function no waits are recorded, and the keys alone follow one
            // another.
            const uint64_t before = s.options.now ? s.options.now() : 0;
            const KeyEvent event = s.inner.keyboard->next();
            if (s.options.now) {
                const uint64_t waited = s.options.now() - before;
                // The wait goes in ahead of its key, the order in which Playback's next() takes
                // the two. A wait of 0 leaves no event, and one too long for 32 bits is cut to the
                // largest value.
                if (waited > 0) s.add({Kind::kWait, static_cast<uint32_t>(std::min<uint64_t>(waited, UINT32_MAX))});
            }
            s.add({event.extended ? Kind::kExtended : Kind::kKey, event.code});
            s.stepDone();
            return event;
        }
        // A break belongs to no step of its own, so it is placed by the number of looks that found
        // none since the last step: seen at the third look, it is stored with 2. Once seen it
        // stays seen, and the real keyboard is not asked again.
        bool breakPressed() override {
            if (s.breakSeen) return true;
            if (!s.inner.keyboard->breakPressed()) {
                ++s.breakChecks;
                return false;
            }
            s.breakSeen = true;
            s.add({Kind::kBreak, s.breakChecks});
            return true;
        }
        State& s;
    };
    struct Random final : RandomSource {
        explicit Random(State& s) : s(s) {}
        // Either the seed is stored and the numbers come from PortableRandom, which a playback can
        // repeat, or the frontend's own source is used and each draw is stored instead.
        void seed(uint32_t value) override {
            if (s.options.storeRandomDraws) {
                s.inner.random->seed(value);
                return;
            }
            s.add({Kind::kSeed, value});
            s.portable.seed(value);
        }
        uint32_t below(uint32_t n) override {
            if (!s.options.storeRandomDraws) return s.portable.below(n);
            // The remainder keeps the answer below n whatever the source gives, and the max avoids
            // a division by zero when n is 0.
            const uint32_t answer = s.inner.random->below(n) % std::max<uint32_t>(n, 1);
            // The range is stored beside the answer so that a playback notices a program that asks
            // for a different one.
            s.add({Kind::kDraw, n, answer});
            return answer;
        }
        State& s;
    };

    State(DeviceSet in, RecorderOptions opts) : inner(in), options(std::move(opts)), display(in.display) {}

    // Every event but the no-key answers, which are counted until something else comes.
    void add(Event e) {
        // The counted no-key answers came before this event, so they must be written first to keep
        // the list in order.
        flushNoKeys();
        rec.events.push_back(e);
    }
    // An event for an empty row is never written: Playback takes one off the count as it reads it,
    // and a 0 would wrap round.
    void flushNoKeys() {
        if (noKeys == 0) return;
        rec.events.push_back({Kind::kNoKey, noKeys});
        noKeys = 0;
    }
    // The step is counted first, so with an interval of 100 the checks carry 100, 200 and so on.
    // The Recorder's constructor keeps the interval at 1 or more, which the remainder needs.
    void stepDone() {
        ++step;
        breakChecks = 0;
        if (step % rec.checkInterval == 0) addCheck();
    }
    // Adding the check also ends a row of no-key answers, so a row never reaches across a check.
    // The frames shown are reset only after their value has gone into the event.
    void addCheck() {
        add({Kind::kCheck, static_cast<uint32_t>(step), display.shown(), display.check()});
        display.checkTaken();
    }

    DeviceSet inner;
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

Recorder::Recorder(DeviceSet inner, RecorderOptions options) : state_(std::make_unique<State>(inner, std::move(options))) {
    Recording& rec = state_->rec;
    rec.program = state_->options.program;
    rec.gameVersion = state_->options.gameVersion;
    rec.randomDrawsStored = state_->options.storeRandomDraws;
    rec.partial = state_->options.partial;
    rec.checkInterval = std::max<uint32_t>(state_->options.checkInterval, 1);
    // Read before the program gets its devices, so these are the files as they stood at the start,
    // not as the program leaves them.
    rec.files = readStoredFiles(*inner.files);
    // Must come before the files are cleared below, or the pace would be lost for a recording on
    // the delivered files.
    rec.pace = paceOf(rec.files);
    // Files equal to the delivered ones are kept as a flag alone. A playback puts them together
    // again from the table in its own options.
    if (state_->options.deliveredTable && rec.files == deliveredFiles(*state_->options.deliveredTable)) {
        rec.deliveredFiles = true;
        rec.files.clear();
    }
}

Recorder::~Recorder() = default;

// Display, keyboard and random source are replaced by the recording ones. The other devices stay
// the frontend's own and leave no events.
DeviceSet Recorder::devices() {
    DeviceSet d = state_->inner;
    d.display = &state_->display;
    d.keyboard = &state_->keys;
    d.random = &state_->random;
    return d;
}

uint64_t Recorder::steps() const { return state_->step; }

// A last check is added even where the step has just had one, because a playback looks for a check
// directly before the end. Each call adds another check and end to the list, so call it once, when
// the program is over.
Recording Recorder::finish(uint32_t endValue) {
    State& s = *state_;
    s.addCheck();
    s.add({Kind::kEnd, endValue});
    return s.rec;
}

// Works on a copy, so the recording can go on afterwards. The pending no-key answers go in before
// the check, as addCheck would have placed them, and the end says that the program was waiting for
// a key.
Recording Recorder::soFar() const {
    const State& s = *state_;
    Recording rec = s.rec;
    if (s.noKeys > 0) rec.events.push_back({Kind::kNoKey, s.noKeys});
    rec.events.push_back({Kind::kCheck, static_cast<uint32_t>(s.step), s.display.shown(), s.display.check()});
    rec.events.push_back({Kind::kEnd, kEndedWaiting});
    return rec;
}

// ---------------------------------------------------------------------------------------------
// Playback

struct Playback::State {
    struct Keys final : Keyboard {
        explicit Keys(State& s) : s(s) {}
        // Answers from the recording. A no-key event of 3 answers this check and leaves 2, which
        // the next two checks use up without taking another event.
        bool ready() override {
            s.atStepStart(false);
            bool found;
            if (s.noKeysLeft > 0) {
                --s.noKeysLeft;
                found = false;
            } else {
                const Event& e = s.take("a key check");
                if (e.kind == Kind::kNoKey) {
                    s.noKeysLeft = e.value - 1;
                    found = false;
                } else if (e.kind == Kind::kKeyReady) {
                    found = true;
                } else {
                    s.differs("the program checked for a key where the recording " + s.describe(e));
                }
            }
            s.stepDone();
            return found;
        }
        KeyEvent next() override {
            // Comes first, since the recording may have ended at this very wait; only then is an
            // event taken.
            s.atStepStart(true);
            // The recorded program made more key checks here before it took a key, so the two runs
            // have parted.
            if (s.noKeysLeft > 0) s.differs("the program waited for a key where the recording found none");
            const Event* e = &s.take("a key");
            if (e->kind == Kind::kWait) {
                const uint32_t ms = e->value;
                // Run through fromOutside, so that a ProgramEnd thrown while waiting counts as the
                // frontend's end and not the program's.
                if (s.options.wait) s.fromOutside([&] { s.options.wait(ms); });
                e = &s.take("a key");
            }
            if (e->kind != Kind::kKey && e->kind != Kind::kExtended)
                s.differs("the program waited for a key where the recording " + s.describe(*e));
            const KeyEvent event{static_cast<uint8_t>(e->value), e->kind == Kind::kExtended};
            s.stepDone();
            return event;
        }
        // The event fits only when as many looks of this step have found nothing as in the
        // recording: a stored 2 gives false twice and then true. An event that does not fit is no
        // difference yet; the count goes up and the event stays for the next look.
        bool breakPressed() override {
            if (s.breakSeen) return true;
            if (s.noKeysLeft == 0 && s.at < s.rec.events.size() && s.rec.events[s.at].kind == Kind::kBreak &&
                s.rec.events[s.at].value == s.breakChecks) {
                ++s.at;
                s.breakSeen = true;
                return true;
            }
            ++s.breakChecks;
            return false;
        }
        State& s;
    };
    struct Random final : RandomSource {
        explicit Random(State& s) : s(s) {}
        // The program's own value is ignored and the recorded one used, so the time of day at
        // playback does not matter. With stored draws there is no seed event to take.
        void seed(uint32_t) override {
            if (s.rec.randomDrawsStored) return;
            const Event& e = s.take("a random seed");
            if (e.kind != Kind::kSeed) s.differs("the program seeded its random numbers where the recording " + s.describe(e));
            s.portable.seed(e.value);
        }
        uint32_t below(uint32_t n) override {
            if (!s.rec.randomDrawsStored) return s.portable.below(n);
            const Event& e = s.take("a random number");
            if (e.kind != Kind::kDraw || e.value != n)
                s.differs("the program drew a random number below " + std::to_string(n) + " where the recording " +
                          s.describe(e));
            return e.extra;
        }
        State& s;
    };

    // The frontend's display and clock under the program's: an end they throw is noted as
    // the frontend's own.
    struct OutsideDisplay final : Display {
        explicit OutsideDisplay(State& s) : s(s) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
            s.fromOutside([&] { s.inner.display->present(grid, cursorColumn, cursorRow, mode); });
        }
        void setExitMessage(const std::string& message) override { s.inner.display->setExitMessage(message); }
        State& s;
    };
    struct OutsideClock final : Clock {
        explicit OutsideClock(State& s) : s(s) {}
        void sleep(uint32_t ticks) override {
            s.fromOutside([&] { s.inner.clock->sleep(ticks); });
        }
        uint32_t timeOfDay() override { return s.inner.clock->timeOfDay(); }
        State& s;
    };

    // The program's display: the frames watched, and a session ended from outside ended there.
    struct ProgramDisplay final : Display {
        explicit ProgramDisplay(State& s) : s(s) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
            // Looked at before the frame as well: a seed, a draw or a break may have moved `at` up
            // to the recorded end since the last look, and this frame would then be one too many.
            s.endIfEndedFromOutsideHere();
            s.display.present(grid, cursorColumn, cursorRow, mode);
            s.endIfEndedFromOutsideHere();
        }
        void setExitMessage(const std::string& message) override { s.display.setExitMessage(message); }
        State& s;
    };

    State(const Recording& r, DeviceSet in, PlaybackOptions opts)
        : rec(r), inner(in), options(std::move(opts)), display(in.display ? &outsideDisplay : nullptr) {
        // Without this option the program works on the frontend's own files instead of a copy in
        // memory.
        if (options.recordedFiles) {
            std::vector<StoredFile> start = rec.files;
            if (rec.deliveredFiles && options.deliveredTable) start = deliveredFiles(*options.deliveredTable);
            files = std::make_unique<MemoryFileSystem>(filesInMemory(start));
        }
    }

    // Notes the first end that comes from the frontend and passes it on. Ends that Playback throws
    // itself do not go through here, so endedFromOutside tells the two apart.
    template <class Call>
    void fromOutside(const Call& call) {
        try {
            call();
        } catch (const ProgramEnd& end) {
            if (!outsideEnd) outsideEnd = end.exitCode;
            throw;
        }
    }

    // As a ProgramEnd the stop goes through the program's normal way out, and the reason is kept
    // for stopped(). Otherwise the exception carries the reason to the caller.
    [[noreturn]] void stop(PlaybackStop why) {
        if (options.stopAsProgramEnd) {
            stoppedBy = why;
            throw ProgramEnd{kReplayDiffersExitCode};
        }
        throw PlaybackStopped{std::move(why)};
    }
    // `step` counts the finished steps, so the one under way is one more: after 41 steps the
    // message names step 42.
    [[noreturn]] void differs(const std::string& what) {
        stop({PlaybackStop::Kind::kDiffers, step + 1, "step " + std::to_string(step + 1) + ", " + what});
    }
    [[noreturn]] void over() {
        stop({PlaybackStop::Kind::kRecordingOver, step, "the recording ends after step " + std::to_string(step)});
    }

    // The reference points into the recording itself and stays good when a further event is taken.
    const Event& take(const char* wanted) {
        (void)wanted;
        if (at >= rec.events.size()) over();
        return rec.events[at++];
    }

    std::string describe(const Event& e) const {
        switch (e.kind) {
            case Kind::kEnd: return "had ended";
            case Kind::kNoKey: return "found no key";
            case Kind::kKeyReady: return "found a key";
            case Kind::kKey:
            case Kind::kExtended: return "took a key";
            case Kind::kBreak: return "saw Ctrl+Break";
            case Kind::kSeed: return "seeded its random numbers";
            case Kind::kDraw: return "drew a random number below " + std::to_string(e.value);
            case Kind::kCheck: return "showed a frame";
            case Kind::kWait: return "waited for a key";
        }
        return "did something else";
    }

    // A session that was told to stop or lost its terminal (or display) ended where it stood,
    // not by the program's own doing: when the program, still running here, has shown the
    // frames the recording ends with, it ends as the signal ended it. Looked at whenever the
    // program shows a frame or takes a step. A recording of version 1, without the frames
    // shown, ends at the first time its last frame is shown here.
    void endIfEndedFromOutsideHere() {
        // The check and the end must be the next two events, with no no-key answers left over.
        if (ended || noKeysLeft > 0 || at + 1 >= rec.events.size()) return;
        const Event& check = rec.events[at];
        const Event& end = rec.events[at + 1];
        if (check.kind != Kind::kCheck || check.value != step || end.kind != Kind::kEnd) return;
        if (end.value != kEndedByTermination && end.value != kEndedByHangUp) return;
        // Nothing has been taken so far, so a screen that does not match yet just lets the program
        // run on, and the next frame or step looks again.
        if (display.lastFrameHash() != check.check.whole) return;
        if (rec.formatVersion >= 2 && display.shown() != check.extra) return;
        // The full check follows the quick one on the hash, and `ended` is set before the throw so
        // that finish() does not look for the same end again.
        compare(check);
        at += 2;
        ended = true;
        throw ProgramEnd{static_cast<int>(end.value)};
    }

    // A check value and the end may stand before a step: a session that ended while the
    // program waited for a key ends there.
    void atStepStart(bool takingKey) {
        endIfEndedFromOutsideHere();
        // The Recorder clears its count when a step ends, this side when the next one starts. The
        // looks between two steps get the same numbers either way.
        breakChecks = 0;
        if (noKeysLeft > 0 || at >= rec.events.size()) return;
        const Event& e = rec.events[at];
        if (e.kind != Kind::kCheck || e.value != step) return;
        if (at + 1 >= rec.events.size()) over();
        const Event& end = rec.events[at + 1];
        if (end.kind != Kind::kEnd) return;
        // The screen is compared before the end is judged, so a wrong screen is reported as such
        // and not as a program that ran on too long.
        compare(e);
        at += 2;
        // Only a program that now waits for a key itself has reached the same end. One that merely
        // checks for a key goes on where the recording stopped, which is a difference.
        if (end.value == kEndedWaiting && takingKey) {
            ended = true;
            if (options.onEndedWaiting) options.onEndedWaiting();
            throw ProgramEnd{kNormalExitCode};
        }
        differs(end.value == kEndedWaiting ? std::string("the recording ended here")
                                           : "the recording ended here with exit code " + std::to_string(end.value));
    }

    // Mirrors the Recorder's stepDone. The check is taken only if it is the next event and carries
    // this step; anything else is left for whoever takes the next event.
    void stepDone() {
        ++step;
        if (step % rec.checkInterval == 0 && noKeysLeft == 0 && at < rec.events.size()) {
            const Event& e = rec.events[at];
            if (e.kind == Kind::kCheck && e.value == step) {
                ++at;
                compare(e);
            }
        }
        endIfEndedFromOutsideHere();
    }

    // Compares the screen as it stands first and then the frames shown on the way to it. In the
    // messages, a check at the same step as the last one means the final check right after a
    // regular one.
    void compare(const Event& e) {
        const FrameCheck played = display.check();
        if (played != e.check)
            stop({PlaybackStop::Kind::kDiffers, e.value,
                  "step " + std::to_string(e.value) + ", " + whereFramesDiffer(e.check, played)});
        // Version 2: the frames in between too, which a table or a box may have shown and
        // taken away again.
        if (rec.formatVersion >= 2 && display.shown() != e.extra)
            stop({PlaybackStop::Kind::kDiffers, e.value,
                  lastCheckStep == e.value
                      ? "a screen shown at step " + std::to_string(e.value) + " differs"
                      : "a screen shown between steps " + std::to_string(lastCheckStep) + " and " +
                            std::to_string(e.value) + " differs"});
        // Starts the frames afresh at the same point as the Recorder's addCheck; without it each
        // later check would differ.
        display.checkTaken();
        lastCheckStep = e.value;
    }

    // Held by reference: the caller must keep the recording alive and unchanged as long as the
    // Playback.
    const Recording& rec;
    DeviceSet inner;
    PlaybackOptions options;
    // Must stay declared before `display`, which is given its address in the constructor.
    OutsideDisplay outsideDisplay{*this};
    OutsideClock outsideClock{*this};
    WatchedDisplay display;
    ProgramDisplay programDisplay{*this};
    Keys keys{*this};
    Random random{*this};
    PortableRandom portable;
    std::unique_ptr<MemoryFileSystem> files;
    std::optional<int> outsideEnd;
    std::size_t at = 0;  // the next event
    uint64_t step = 0;
    uint32_t lastCheckStep = 0;
    uint32_t noKeysLeft = 0;
    uint32_t breakChecks = 0;
    bool breakSeen = false;
    bool ended = false;
    std::optional<PlaybackStop> stoppedBy;
};

Playback::Playback(const Recording& recording, DeviceSet inner, PlaybackOptions options)
    : state_(std::make_unique<State>(recording, inner, std::move(options))) {}

Playback::~Playback() = default;

DeviceSet Playback::devices() {
    DeviceSet d = state_->inner;
    d.display = &state_->programDisplay;
    d.keyboard = &state_->keys;
    d.random = &state_->random;
    // A missing clock stays missing, so OutsideClock always has a real one to call.
    if (d.clock) d.clock = &state_->outsideClock;
    if (state_->files) d.files = state_->files.get();
    return d;
}

uint64_t Playback::steps() const { return state_->step; }

std::optional<PlaybackStop> Playback::stopped() const { return state_->stoppedBy; }

std::optional<int> Playback::endedFromOutside() const { return state_->outsideEnd; }

// Called after the program has ended: what is left must be a check for this very step and then an
// end with the same value. An end already met during the run needs no second look. The result is
// empty when the runs agree.
std::optional<PlaybackStop> Playback::finish(uint32_t endValue) {
    State& s = *state_;
    if (s.ended) return std::nullopt;
    const auto stop = [&](std::string message) {
        return PlaybackStop{PlaybackStop::Kind::kDiffers, s.step, std::move(message)};
    };
    // No-key answers left over mean that the recorded program went on checking for keys after this
    // one had ended.
    if (s.noKeysLeft > 0) return stop("the program ended at step " + std::to_string(s.step) + ", the recording goes on");
    if (s.at >= s.rec.events.size())
        return PlaybackStop{PlaybackStop::Kind::kRecordingOver, s.step,
                            "the recording ends after step " + std::to_string(s.step)};
    const Event& check = s.rec.events[s.at];
    if (check.kind != Kind::kCheck || check.value != s.step)
        return stop("the program ended at step " + std::to_string(s.step) + ", the recording goes on");
    try {
        // Throws when the screens differ; the reason becomes the return value here, since no
        // program is running any more.
        s.compare(check);
    } catch (const PlaybackStopped& stopped) {
        return stopped.stop;
    }
    if (s.at + 1 >= s.rec.events.size())
        return PlaybackStop{PlaybackStop::Kind::kRecordingOver, s.step,
                            "the recording ends after step " + std::to_string(s.step)};
    const Event& end = s.rec.events[s.at + 1];
    if (end.kind != Kind::kEnd) return stop("the program ended at step " + std::to_string(s.step) + ", the recording goes on");
    if (end.value != endValue)
        return stop("the program ended with exit code " + std::to_string(endValue) + ", the recording with " +
                    (end.value == kEndedWaiting ? std::string("a wait for a key") : std::to_string(end.value)));
    s.at += 2;
    s.ended = true;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The viewer's keys

ViewerControls::ViewerControls(Keyboard& viewerKeys, Clock& clock, double speed)
    : keys_(viewerKeys), clock_(clock), speed_(std::clamp(speed, kSlowest, kFastest)) {}

// Takes every key that waits and returns as soon as there is none, so it never blocks. Ctrl+Break
// is looked at before each key.
void ViewerControls::takeKeys() {
    for (;;) {
        if (keys_.breakPressed()) throw ProgramEnd{kBreakExitCode};
        if (!keys_.ready()) return;
        const KeyEvent key = keys_.next();
        // The code of an extended key is a scan code and must not be read as a character below.
        if (key.extended) continue;
        switch (key.code) {
            case ' ': paused_ = !paused_; break;
            case '+': speed_ = std::min(speed_ * 2, kFastest); break;
            case '-': speed_ = std::max(speed_ / 2, kSlowest); break;
            case kKeyEsc:
                // Set before the throw, so it still tells that the viewer ended the playback once
                // the exception has been caught.
                ended_ = true;
                throw ProgramEnd{kEndedByViewer};
            default: break;
        }
    }
}

// Sleeps in pieces of at most kLongestSleep so that the viewer's keys are acted on in between.
// Time spent paused is not taken off `ms`, and a new speed counts from the next pause, as `ms` has
// already been worked out.
void ViewerControls::sleepReal(uint32_t ms) {
    while (ms > 0) {
        takeKeys();
        while (paused_) {
            clock_.sleep(kLongestSleep);
            takeKeys();
        }
        const uint32_t now = std::min(ms, kLongestSleep);
        clock_.sleep(now);
        ms -= now;
    }
}

void ViewerControls::sleep(uint32_t ticks) {
    // Before the division, so that a speed key already waiting counts for this pause.
    takeKeys();
    // A pause shortened by the speed, the fractions carried over so that many short pauses
    // add up as they should.
    owed_ += ticks / speed_;
    // At speed 4 a pause of 10 ticks owes 2.5: 2 are slept and 0.5 is kept. The next 10 make it
    // 3.0, so 3 are slept and nothing is left.
    const auto whole = static_cast<uint32_t>(owed_);
    owed_ -= whole;
    sleepReal(whole);
}

// ---------------------------------------------------------------------------------------------
// Files in memory

MemoryFileSystem filesInMemory(const std::vector<StoredFile>& files) {
    MemoryFileSystem memory;
    for (const StoredFile& f : files) {
        // A file that did not exist is left out, so that the program finds none here either.
        if (f.openError == -ENOENT) continue;
        memory.put(f.name, std::string(f.bytes.begin(), f.bytes.end()));
        // Any other failed open is kept as a file whose opening fails with the recorded error.
        if (f.openError != 0) memory.failOpening(f.name, f.openError);
    }
    return memory;
}

}  // namespace zarb::recording
