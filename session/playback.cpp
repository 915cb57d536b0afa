/*
 * Answers the program's key and random calls from the recording's list of events and compares the
 * frames it shows with the recorded checks. The nested devices share one State: `at` is the next
 * event, `step` the number of key calls finished. A key call goes through atStepStart, takes its
 * answer, then stepDone, which reads a check due at that step. A difference leaves stop() as an
 * exception. When the program has ended by itself, finish() compares the closing check and the end
 * event.
 */
#include "session/playback.h"

#include <algorithm>

#include "console/exit_codes.h"
#include "session/portable_random.h"
#include "session/start_files.h"
#include "session/watched_display.h"

namespace zarb::recording {

using Kind = Event::Kind;

struct Playback::State {
    struct Keys final : Keyboard {
        explicit Keys(State& s) : s(s) {}
        bool ready() override {
            s.atStepStart(false);
            bool found;
            // One kNoKey event answers a run of checks: with a value of 3 the first call takes the
            // event and sets noKeysLeft to 2, and the next two calls count that down without
            // taking any.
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
            // `true` marks the one call that may meet the recorded end of a session cut off while
            // waiting.
            s.atStepStart(true);
            if (s.noKeysLeft > 0) s.differs("the program waited for a key where the recording found none");
            const Event* e = &s.take("a key");
            // A recorded wait stands before its key and belongs to the same step, so a second
            // event is taken. take() returns references into rec.events, which is why `e` can be
            // pointed at the next one.
            if (e->kind == Kind::kWait) {
                const uint32_t ms = e->value;
                if (s.options.wait) s.fromOutside([&] { s.options.wait(ms); });
                e = &s.take("a key");
            }
            if (e->kind != Kind::kKey && e->kind != Kind::kExtended)
                s.differs("the program waited for a key where the recording " + s.describe(*e));
            const KeyEvent event{static_cast<uint8_t>(e->value), e->kind == Kind::kExtended};
            s.stepDone();
            return event;
        }
        bool breakPressed() override {
            if (s.breakSeen) return true;
            // Break checks are no steps. The event's value is the number of fruitless checks since
            // the last step: with 2, two calls answer false and the third true. An unfinished run
            // of no-key answers comes before the event, so it has to be used up first.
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
        void seed(uint32_t) override {
            if (s.rec.randomDrawsStored) return;
            const Event& e = s.take("a random seed");
            if (e.kind != Kind::kSeed) s.differs("the program seeded its random numbers where the recording " + s.describe(e));
            // The recorded seed is used, not the program's argument, which may differ from run to
            // run.
            s.portable.seed(e.value);
        }
        uint32_t below(uint32_t n) override {
            // Draws made from a seed leave no events: PortableRandom gives the same numbers again
            // from the recorded seed, as long as the calls come in the same order.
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
    struct OutsideDisplay final : DisplayWrapper {
        OutsideDisplay(State& s, Display& inner) : DisplayWrapper(inner), s(s) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
            s.fromOutside([&] { DisplayWrapper::present(grid, cursorColumn, cursorRow, mode); });
        }
        State& s;
    };
    struct OutsideClock final : ClockWrapper {
        OutsideClock(State& s, Clock& inner) : ClockWrapper(inner), s(s) {}
        void sleep(uint32_t ticks) override {
            s.fromOutside([&] { ClockWrapper::sleep(ticks); });
        }
        State& s;
    };

    // The program's display: the frames watched, and a session ended from outside ended there.
    struct ProgramDisplay final : DisplayWrapper {
        ProgramDisplay(State& s, Display& watched) : DisplayWrapper(watched), s(s) {}
        void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
            // Looked at twice: the frames already shown may be the recording's last, in which case
            // this one must not appear, or this very frame may complete them.
            s.endIfEndedFromOutsideHere();
            DisplayWrapper::present(grid, cursorColumn, cursorRow, mode);
            s.endIfEndedFromOutsideHere();
        }
        State& s;
    };

    State(const Recording& r, Devices in, PlaybackOptions opts)
        : rec(r), inner(in), options(std::move(opts)) {
        if (options.recordedFiles) {
            // With the mark set, the Recorder has emptied rec.files, and the files are made again
            // from the table. Without a table the list is used as it stands.
            std::vector<StoredFile> start = rec.files;
            if (rec.deliveredFiles && options.deliveredTable) start = deliveredFiles(*options.deliveredTable);
            files = std::make_unique<MemoryFileSystem>(filesInMemory(start));
        }
    }

    template <class Call>
    void fromOutside(const Call& call) {
        try {
            call();
        } catch (const ProgramEnd& end) {
            if (!outsideEnd) outsideEnd = end.exitCode;
            throw;
        }
    }

    [[noreturn]] void stop(PlaybackStop why) {
        if (options.stopAsProgramEnd) {
            stoppedBy = why;
            throw ProgramEnd{kReplayDiffersExitCode};
        }
        throw PlaybackStopped{std::move(why)};
    }
    [[noreturn]] void differs(const std::string& what) {
        // The step under way is not counted yet, hence the 1 added; over() names the last finished
        // step.
        stop({PlaybackStop::Kind::kDiffers, step + 1, "step " + std::to_string(step + 1) + ", " + what});
    }
    [[noreturn]] void over() {
        stop({PlaybackStop::Kind::kRecordingOver, step, "the recording ends after step " + std::to_string(step)});
    }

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
        if (ended || noKeysLeft > 0 || at + 1 >= rec.events.size()) return;
        const Event& check = rec.events[at];
        const Event& end = rec.events[at + 1];
        if (check.kind != Kind::kCheck || check.value != step || end.kind != Kind::kEnd) return;
        if (end.value != kEndedByTermination && end.value != kEndedByHangUp) return;
        if (display.lastFrameHash() != check.check.whole) return;
        // The same picture may have been shown earlier since the last check; only when the frames
        // in between agree too is this the last showing.
        if (rec.formatVersion >= 2 && display.shown() != check.extra) return;
        compare(check);
        at += 2;
        // Keeps frames shown while the program unwinds from ending it a second time, and lets
        // finish() accept the end.
        ended = true;
        throw ProgramEnd{static_cast<int>(end.value)};
    }

    // A check value and the end may stand before a step: a session that ended while the
    // program waited for a key ends there.
    void atStepStart(bool takingKey) {
        // This goes first: a signal's end whose frames agree would otherwise reach differs()
        // below.
        endIfEndedFromOutsideHere();
        breakChecks = 0;
        if (noKeysLeft > 0 || at >= rec.events.size()) return;
        const Event& e = rec.events[at];
        if (e.kind != Kind::kCheck || e.value != step) return;
        if (at + 1 >= rec.events.size()) over();
        const Event& end = rec.events[at + 1];
        if (end.kind != Kind::kEnd) return;
        compare(e);
        at += 2;
        // The end is the recorded one only if the program asks for a key. A ready() call here, or
        // an end with an exit code, is a difference, since the program went on.
        if (end.value == kEndedWaiting && takingKey) {
            ended = true;
            if (options.onEndedWaiting) options.onEndedWaiting();
            throw ProgramEnd{kNormalExitCode};
        }
        differs(end.value == kEndedWaiting ? std::string("the recording ended here")
                                           : "the recording ended here with exit code " + std::to_string(end.value));
    }

    void stepDone() {
        ++step;
        // Only multiples of the interval are looked at, so a closing check at another step is left
        // for finish() or atStepStart. The recorder writes a pending no-key run before its check,
        // so noKeysLeft is 0 when the check is due. The interval cannot be 0: decode() refuses it
        // and Recorder raises it to 1.
        if (step % rec.checkInterval == 0 && noKeysLeft == 0 && at < rec.events.size()) {
            const Event& e = rec.events[at];
            if (e.kind == Kind::kCheck && e.value == step) {
                ++at;
                compare(e);
            }
        }
        endIfEndedFromOutsideHere();
    }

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
        // Reached only when both agree. The recorder calls it after its checks as well, so that
        // shown() covers the same frames on both sides.
        display.checkTaken();
        lastCheckStep = e.value;
    }

    // Held by reference: the Recording has to outlive the Playback.
    const Recording& rec;
    Devices inner;
    PlaybackOptions options;
    // Members are built in this order, and each display wraps one declared before it. A frame
    // passes programDisplay, then display, then outsideDisplay, then the frontend's display.
    OutsideDisplay outsideDisplay{*this, inner.display};
    OutsideClock outsideClock{*this, inner.clock};
    WatchedDisplay display{outsideDisplay, rec.formatVersion};
    ProgramDisplay programDisplay{*this, display};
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

Playback::Playback(const Recording& recording, Devices inner, PlaybackOptions options)
    : state_(std::make_unique<State>(recording, inner, std::move(options))) {}

Playback::~Playback() = default;

// The wrappers live in state_, so the Playback has to stay alive while the program runs on them.
// Speaker and events are the frontend's own.
Devices Playback::devices() {
    State& s = *state_;
    return {s.programDisplay, s.keys, s.inner.speaker, s.outsideClock, s.random,
            s.files ? static_cast<FileSystem&>(*s.files) : s.inner.files, s.inner.events};
}

uint64_t Playback::steps() const { return state_->step; }

std::optional<PlaybackStop> Playback::stopped() const { return state_->stoppedBy; }

std::optional<int> Playback::endedFromOutside() const { return state_->outsideEnd; }

std::optional<PlaybackStop> Playback::finish(uint32_t endValue) {
    State& s = *state_;
    // The playback itself ended the program at the recorded end and compared its frames there, so
    // `endValue` is not looked at.
    if (s.ended) return std::nullopt;
    const auto stop = [&](std::string message) {
        return PlaybackStop{PlaybackStop::Kind::kDiffers, s.step, std::move(message)};
    };
    if (s.noKeysLeft > 0) return stop("the program ended at step " + std::to_string(s.step) + ", the recording goes on");
    if (s.at >= s.rec.events.size())
        return PlaybackStop{PlaybackStop::Kind::kRecordingOver, s.step,
                            "the recording ends after step " + std::to_string(s.step)};
    // What is left must be a check at exactly this step and then the end event; anything else
    // means that the recorded session went further.
    const Event& check = s.rec.events[s.at];
    if (check.kind != Kind::kCheck || check.value != s.step)
        return stop("the program ended at step " + std::to_string(s.step) + ", the recording goes on");
    try {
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

}  // namespace zarb::recording
