// Recorded sessions: the format read back as written, every malformed file refused or cut where
// it breaks, and a small program recorded through its devices and played back exactly, with a
// changed recording caught at the first frame that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "console/console.h"
#include "session/recording.h"
#include "session/playback.h"
#include "session/recorder.h"
#include "session/start_files.h"
#include "session/viewer_controls.h"
#include "frontends/headless/headless.h"

namespace zarb::recording {
namespace {

using Kind = Event::Kind;

// Three rounds: a star at a random cell, a wait for a key polled with pauses, the key written
// at (1, 1). Then the end with exit code 3.
void starProgram(Console& c) {
    c.seedRandom();
    for (int round = 0; round < 3; ++round) {
        c.setCellGlyph(c.randomBelow(80) + 1, c.randomBelow(50) + 1, '*');
        while (!c.keyWaiting()) c.pause(10);
        uint8_t key = c.readKey();
        if (key == kKeyExtended) key = c.readKey();
        c.moveCursor(1, 1);
        c.writeGlyph(key);
    }
    c.endProgram(3);
}

int runOn(const Devices& d, const std::function<void(Console&)>& program) {
    Console console(d.display, d.keyboard, d.speaker, d.clock, d.random, d.files);
    try {
        program(console);
        console.present();
        return 0;
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    }
}

struct Session {
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    StandardRandom random;
    MemoryFileSystem files = filesInMemory({{"zarbset.dat", 0, {0x14, 0x00}}, {"zarbdata.dat", -EACCES, {}}});
    Devices devices() { return {display, keys, tones, clock, random, files}; }
};

// The star program recorded with keys at ticks 35, 70 and 200, Ctrl+Break at `breakAt`, in
// format version `version`.
Recording recordStars(Session& s, uint32_t checkInterval, std::optional<uint64_t> breakAt = std::nullopt,
                      uint8_t version = kFormatVersion) {
    s.clock.setTimeOfDay(4242);
    s.keys.key('a', 35).extended(kKeyUp, 70).key('z', 200);
    if (breakAt) s.keys.pressBreak(*breakAt);
    RecorderOptions options;
    options.checkInterval = checkInterval;
    options.formatVersion = version;
    options.gameVersion = "1.2.3";
    Recorder recorder(s.devices(), options);
    const int code = runOn(recorder.devices(), starProgram);
    return recorder.finish(static_cast<uint32_t>(code));
}

struct Played {
    std::optional<PlaybackStop> stop;
    int exitCode = -1;
    ScreenGrid grid;
    uint64_t steps = 0;
};

Played play(const Recording& rec, uint32_t timeOfDay = 99,
            const std::function<void(Console&)>& program = starProgram) {
    Session s;
    s.clock.setTimeOfDay(timeOfDay);  // the seed comes from the recording, not the clock
    Playback playback(rec, s.devices(), {});
    Played played;
    try {
        played.exitCode = runOn(playback.devices(), program);
        played.stop = playback.finish(static_cast<uint32_t>(played.exitCode));
    } catch (const PlaybackStopped& stopped) {
        played.stop = stopped.stop;
    }
    played.grid = s.display.lastGrid;
    played.steps = playback.steps();
    return played;
}

TEST(SessionRecording, WhatTheProgramWasGivenIsRecordedInOrder) {
    Session s;
    const Recording rec = recordStars(s, 1000);
    EXPECT_EQ(rec.program, Program::kZarb);
    EXPECT_EQ(rec.gameVersion, "1.2.3");
    EXPECT_EQ(rec.pace, 20);
    EXPECT_EQ(rec.files, (std::vector<StoredFile>{{"zarbset.dat", 0, {0x14, 0x00}}, {"zarbdata.dat", -EACCES, {}}}));
    // The key checks of each wait run-length coded: the keys are ready at ticks 35, 70, 200
    // and each check pauses 10 ticks.
    std::vector<std::pair<Kind, uint32_t>> kinds;
    for (const Event& e : rec.events) kinds.push_back({e.kind, e.kind == Kind::kCheck ? 0 : e.value});
    const std::vector<std::pair<Kind, uint32_t>> expected{
        {Kind::kSeed, 4242},     {Kind::kNoKey, 4},    {Kind::kKeyReady, 0}, {Kind::kKey, 'a'},
        {Kind::kNoKey, 3},       {Kind::kKeyReady, 0}, {Kind::kExtended, kKeyUp},  // one check for 0 and scan code
        {Kind::kNoKey, 13},      {Kind::kKeyReady, 0}, {Kind::kKey, 'z'},
        {Kind::kCheck, 0},       {Kind::kEnd, 3},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(SessionRecording, APlaybackGivesTheSameFramesWhateverItsOwnClockSays) {
    for (uint32_t interval : {1u, 5u, 256u}) {
        SCOPED_TRACE(interval);
        Session s;
        const Recording rec = recordStars(s, interval);
        const Played played = play(rec);
        EXPECT_FALSE(played.stop) << played.stop->message;
        EXPECT_EQ(played.exitCode, 3);
        EXPECT_EQ(played.grid, s.display.lastGrid);
        EXPECT_EQ(played.steps, 26u);
    }
}

TEST(SessionRecording, TheSessionSoFarTakenAtAWaitForAKeyPlaysBackToThatScreen) {
    // A star, one look for a key (found or not), then a wait for one, three times.
    const auto program = [](Console& c) {
        c.seedRandom();
        for (int round = 0; round < 3; ++round) {
            c.setCellGlyph(c.randomBelow(80) + 1, c.randomBelow(50) + 1, '*');
            c.pause(10);
            (void)c.keyWaiting();
            const uint8_t key = c.readKey();
            c.moveCursor(1, 1);
            c.writeGlyph(key);
        }
        c.endProgram(3);
    };
    struct SoFar {
        Recording recording;
        ScreenGrid shown;
        uint64_t steps;
    };
    // Takes the session so far each time the program is about to take a key.
    struct TakingKeys final : Keyboard {
        TakingKeys(Keyboard& inner, Recorder& recorder, const ScreenGrid& shown)
            : inner(inner), recorder(recorder), shown(shown) {}
        bool ready() override { return inner.ready(); }
        KeyEvent next() override {
            taken.push_back({recorder.soFar(), shown, recorder.steps()});
            return inner.next();
        }
        bool breakPressed() override { return inner.breakPressed(); }
        Keyboard& inner;
        Recorder& recorder;
        const ScreenGrid& shown;
        std::vector<SoFar> taken;
    };
    for (uint32_t interval : {1u, 256u}) {
        SCOPED_TRACE(interval);
        Session s;
        s.keys.key('a', 5).key('b', 200).key('c', 400);  // the first one found at its look, the others waited for
        RecorderOptions options;
        options.checkInterval = interval;
        Recorder recorder(s.devices(), options);
        const Devices recorded = recorder.devices();
        TakingKeys keys(recorded.keyboard, recorder, s.display.lastGrid);
        const Devices d{recorded.display, keys, recorded.speaker, recorded.clock, recorded.random, recorded.files};
        const Recording whole = recorder.finish(static_cast<uint32_t>(runOn(d, program)));
        ASSERT_EQ(keys.taken.size(), 3u);
        EXPECT_EQ(keys.taken[1].recording.events.back(), (Event{Kind::kEnd, kEndedWaiting}));

        for (const SoFar& soFar : keys.taken) {
            const Played played = play(soFar.recording, 99, program);
            EXPECT_FALSE(played.stop) << played.stop->message;
            EXPECT_EQ(played.exitCode, 0);
            EXPECT_EQ(played.grid, soFar.shown);
            EXPECT_EQ(played.steps, soFar.steps);
            const Decoded written = decode(encode(soFar.recording));  // and as a file
            ASSERT_TRUE(written.recording);
            EXPECT_FALSE(play(*written.recording, 99, program).stop);
        }
        // Taking it changed nothing of the session, which was recorded on to its end.
        const Played played = play(whole, 99, program);
        EXPECT_FALSE(played.stop) << played.stop->message;
        EXPECT_EQ(played.exitCode, 3);
        EXPECT_EQ(played.grid, s.display.lastGrid);
    }
}

// The star program with one more mark on the screens of its first wait, gone again before the
// next: its last screen, and every check value of the screen alone, as the star program's.
void starProgramWithAMark(Console& c) {
    c.seedRandom();
    for (int round = 0; round < 3; ++round) {
        c.setCellGlyph(c.randomBelow(80) + 1, c.randomBelow(50) + 1, '*');
        const uint8_t under = c.cellGlyph(40, 25);
        if (round == 0) c.setCellGlyph(40, 25, '!');
        while (!c.keyWaiting()) c.pause(10);
        c.setCellGlyph(40, 25, under);
        uint8_t key = c.readKey();
        if (key == kKeyExtended) key = c.readKey();
        c.moveCursor(1, 1);
        c.writeGlyph(key);
    }
    c.endProgram(3);
}

// Every screen shown counts, not only those a check is taken at: a screen that differed and
// was put right again before the next check is found between the two checks (version 2); a
// recording of version 1 compares the screens at its checks alone, as it always did.
TEST(SessionRecording, AScreenThatDiffersBetweenTwoChecksIsFound) {
    for (uint32_t interval : {1024u, 8u}) {
        SCOPED_TRACE(interval);
        Session s;
        const Recording rec = recordStars(s, interval);
        EXPECT_FALSE(play(rec).stop);
        const Played played = play(rec, 99, starProgramWithAMark);
        ASSERT_TRUE(played.stop);
        EXPECT_EQ(played.stop->kind, PlaybackStop::Kind::kDiffers);
        EXPECT_EQ(played.stop->message,
                  interval == 8 ? "a screen shown between steps 0 and 8 differs"
                                : "a screen shown between steps 0 and 26 differs");

        Session older;
        const Recording old = recordStars(older, interval, std::nullopt, 1);
        EXPECT_FALSE(play(*decode(encode(old)).recording).stop);
        const Played unseen = play(*decode(encode(old)).recording, 99, starProgramWithAMark);
        EXPECT_FALSE(unseen.stop) << unseen.stop->message;
        EXPECT_EQ(unseen.exitCode, 3);
    }
}

// A frontend's display and clock that end the program at their Nth call, as an end signal
// seen there does (0: never).
struct EndingDevices final : Display, Clock {
    EndingDevices(Display& display, Clock& clock, int atPresent, int atPause, int code)
        : display(display), clock(clock), atPresent(atPresent), atPause(atPause), code(code) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        if (++presents == atPresent) throw ProgramEnd{code};
        display.present(grid, cursorColumn, cursorRow, mode);
    }
    void setExitMessage(const std::string&) override {}
    void sleep(uint32_t ticks) override {
        if (++pauses == atPause) throw ProgramEnd{code};
        clock.sleep(ticks);
    }
    uint32_t timeOfDay() override { return clock.timeOfDay(); }
    Display& display;
    Clock& clock;
    int atPresent, atPause, code, presents = 0, pauses = 0;
};

// A session told to stop (SIGTERM) or whose terminal went away (SIGHUP) ended where it stood;
// its playback, the program still running there, ends it at the same frame with the same
// code, whether the signal came at a frame or in a pause, before the first frame or at the
// program's own end. In version 1 too, and not when the frames shown differ.
TEST(SessionRecording, ASessionEndedFromOutsideEndsThereInItsPlayback) {
    const struct {
        int atPresent, atPause, code;
    } cases[] = {{1, 0, 143}, {5, 0, 143}, {27, 0, 129}, {47, 0, 143}, {0, 3, 129}, {0, 20, 143}};  // 47: the end's frame
    for (const auto& c : cases) {
        for (uint8_t version : {kFormatVersion, uint8_t{2}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << "present " << c.atPresent << ", pause " << c.atPause << ", version "
                                            << int(version));
            Session s;
            s.clock.setTimeOfDay(4242);
            s.keys.key('a', 35).extended(kKeyUp, 70).key('z', 200);
            EndingDevices ending(s.display, s.clock, c.atPresent, c.atPause, c.code);
            const Devices devices{ending, s.keys, s.tones, ending, s.random, s.files};
            RecorderOptions options;
            options.checkInterval = 4;
            options.formatVersion = version;
            Recorder recorder(devices, options);
            const int code = runOn(recorder.devices(), starProgram);
            ASSERT_EQ(code, c.code);
            const Recording rec = recorder.finish(static_cast<uint32_t>(code));

            const Played played = play(*decode(encode(rec)).recording);
            EXPECT_FALSE(played.stop) << played.stop->message;
            EXPECT_EQ(played.exitCode, c.code);
            EXPECT_EQ(played.steps, recorder.steps());
        }
    }
    Session s;
    EndingDevices ending(s.display, s.clock, 9, 0, 143);
    s.clock.setTimeOfDay(4242);
    s.keys.key('a', 35).extended(kKeyUp, 70).key('z', 200);
    const Devices devices{ending, s.keys, s.tones, ending, s.random, s.files};
    Recorder recorder(devices, {});
    const Recording rec = recorder.finish(static_cast<uint32_t>(runOn(recorder.devices(), starProgram)));
    const Played marked = play(rec, 99, starProgramWithAMark);
    ASSERT_TRUE(marked.stop);
    EXPECT_EQ(marked.stop->kind, PlaybackStop::Kind::kDiffers);
}

TEST(SessionRecording, CtrlBreakIsGivenAtTheSameCheck) {
    Session s;
    const Recording rec = recordStars(s, 1, 100);  // while the program waits for 'z'
    EXPECT_EQ(rec.events.back(), (Event{Kind::kEnd, 255}));
    const Played played = play(rec);
    EXPECT_FALSE(played.stop) << played.stop->message;
    EXPECT_EQ(played.exitCode, 255);
    EXPECT_EQ(played.grid, s.display.lastGrid);
    EXPECT_EQ(played.grid.at(2, 1).glyph, '^');  // "^C" written after the key shown at (1, 1)
    EXPECT_EQ(played.grid.at(3, 1).glyph, 'C');
}

TEST(SessionRecording, AChangedRecordingIsCaughtAtTheFirstFrameThatDiffers) {
    Session s;
    const Recording good = recordStars(s, 1);

    Recording seed = good;
    seed.events[0].value ^= 1;  // another seed: the stars elsewhere, the same calls
    Played played = play(seed);
    ASSERT_TRUE(played.stop);
    EXPECT_EQ(played.stop->kind, PlaybackStop::Kind::kDiffers);
    EXPECT_EQ(played.stop->step, 1u);
    EXPECT_EQ(played.stop->message.rfind("step 1, cells in rows ", 0), 0u) << played.stop->message;

    Recording key = good;
    for (Event& e : key.events)
        if (e.kind == Kind::kKey && e.value == 'z') e.value = 'y';
    played = play(key);
    ASSERT_TRUE(played.stop);
    EXPECT_EQ(played.stop->message, "step 26, cells in rows 1..5 and in columns 1..10");

    Recording cut = good;
    cut.events.resize(cut.events.size() / 2);
    played = play(cut);
    ASSERT_TRUE(played.stop);
    EXPECT_EQ(played.stop->kind, PlaybackStop::Kind::kRecordingOver);
    EXPECT_EQ(played.stop->message.rfind("the recording ends after step ", 0), 0u);

    Recording noKey = good;  // a key where the program had found none
    for (Event& e : noKey.events)
        if (e.kind == Kind::kNoKey) {
            e = {Kind::kKeyReady};
            break;
        }
    played = play(noKey);
    ASSERT_TRUE(played.stop);
    EXPECT_EQ(played.stop->kind, PlaybackStop::Kind::kDiffers);
}

TEST(SessionRecording, APlaybackKeepsItsWritesInMemory) {
    MemoryFileSystem files =
        filesInMemory({{"zarbdata.dat", 0, {1, 2, 3}}, {"locked", -EACCES, {}}, {"zarbset.dat", -ENOENT, {}}});
    EXPECT_EQ(files.checkWritable("zarbset.dat"), -ENOENT);
    const int made = files.createExclusive("zarbset.dat", 0644);  // a file that was not there may be made
    ASSERT_GE(made, 0);
    EXPECT_EQ(files.close(made), 0);
    EXPECT_EQ(files.remove("zarbset.dat"), 0);
    const int h = files.createExclusive(".new", 0644);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.write(h, "abcd", 4), 4);
    EXPECT_EQ(files.close(h), 0);
    EXPECT_EQ(files.rename(".new", "zarbdata.dat"), 0);
    EXPECT_EQ(files.content("zarbdata.dat"), std::string("abcd"));
    EXPECT_EQ(files.openReadWrite("locked"), -EACCES);
    EXPECT_EQ(files.openReadWrite("none"), -ENOENT);
    EXPECT_EQ(files.createExclusive("zarbdata.dat", 0644), -EEXIST);
    std::vector<std::string> names;
    files.listFolder(".", names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"locked", "zarbdata.dat"}));
}

TEST(ViewerControls, PausesShortenedByTheSpeedThatTheViewerSets) {
    headless::VirtualClock clock;
    headless::ScriptedKeyboard viewer{clock};
    ViewerControls controls(viewer, clock, 2);
    for (int i = 0; i < 10; ++i) controls.sleep(3);  // 1.5 ms each at twice the pace
    EXPECT_EQ(clock.now(), 15u);

    viewer.key('+', 15).key('+').key('+').key('+').key('+').key('+');  // up to 64, and no further
    controls.sleep(640);
    EXPECT_EQ(controls.speed(), 64);
    EXPECT_EQ(clock.now(), 25u);
    viewer.key('-').key('-').key('-').key('-').key('-').key('-').key('-').key('-').key('-');
    controls.sleep(1);
    EXPECT_EQ(controls.speed(), 0.25);
    EXPECT_EQ(clock.now(), 29u);

    // Space in the middle of a long pause holds it until Space again.
    viewer.key(' ', 100).key(' ', 5000);
    controls.sleep(1000);  // 4 s at a quarter of the pace
    EXPECT_GE(clock.now(), 29u + 4000 + (5000 - 100) - ViewerControls::kLongestSleep);
    EXPECT_LE(clock.now(), 29u + 4000 + (5000 - 100) + 2 * ViewerControls::kLongestSleep);
    EXPECT_FALSE(controls.paused());

    viewer.key(kKeyEsc);
    try {
        controls.sleep(10);
        ADD_FAILURE() << "Esc did not end the playback";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, ViewerControls::kEndedByViewer);
        EXPECT_TRUE(controls.ended());
    }
    viewer.pressBreak();
    EXPECT_THROW(controls.sleep(10), ProgramEnd);
}

TEST(RecordingFormat, WrittenAndReadBackAlike) {
    Recording rec;
    rec.program = Program::kZarbset;
    rec.gameVersion = "9.9";
    rec.randomDrawsStored = true;
    rec.partial = true;
    rec.pace = -7;
    rec.checkInterval = 300;
    rec.files = {{"zarbset.dat", 0, {0xFF, 0x7F}}, {"zarbdata.dat", -ENOENT, {}}};
    FrameCheck check;
    check.whole = 0xDEADBEEF;
    check.rows[3] = 9;
    check.columns[7] = 200;
    rec.events = {{Kind::kNoKey, 100000},  {Kind::kKeyReady}, {Kind::kWait, 1234}, {Kind::kKey, 13},
                  {Kind::kExtended, 72},   {Kind::kBreak, 5}, {Kind::kSeed, 0xFFFFFFFF},
                  {Kind::kDraw, 48, 47},   {Kind::kCheck, 77, 0xC0FFEE, check}, {Kind::kEnd, kEndedWaiting}};
    const std::vector<uint8_t> bytes = encode(rec);
    EXPECT_EQ(bytes[kMagic.size()], 3);
    const Decoded decoded = decode(bytes);
    ASSERT_TRUE(decoded.recording);
    EXPECT_TRUE(decoded.complete);
    EXPECT_EQ(*decoded.recording, rec);

    // Version 1, whose checks hold no frames shown, is read and written back as it was.
    Recording old = rec;
    old.formatVersion = 1;
    old.partial = false;
    old.events[8].extra = 0;
    const std::vector<uint8_t> oldBytes = encode(old);
    EXPECT_EQ(oldBytes.size(), bytes.size() - 4);
    EXPECT_EQ(oldBytes[kMagic.size()], 1);
    EXPECT_EQ(*decode(oldBytes).recording, old);

    // Open errors travel under the numbers Linux gives them; one without a number of its own
    // arrives as an I/O error.
    Recording odd;
    odd.files = {{"zarbset.dat", -EXDEV, {}}};
    EXPECT_EQ(decode(encode(odd)).recording->files[0].openError, -EIO);

    // A stored file of 0 bytes (a settings file found empty) is a file like any other.
    Recording empty;
    empty.files = {{"zarbset.dat", 0, {}}, {"zarbdata.dat", 0, {7}}};
    EXPECT_EQ(*decode(encode(empty)).recording, empty);

    Recording delivered;
    delivered.deliveredFiles = true;
    delivered.events = {{Kind::kEnd, 0}};
    EXPECT_EQ(encode(delivered).size(), kMagic.size() + 9);  // a mark instead of 3902 bytes of files
    EXPECT_EQ(*decode(encode(delivered)).recording, delivered);
}

// The frame hash of each version as the format document defines it: versions 1 and 2 FNV-1a
// over the bytes, version 3 the rounds over each row's words and the sum of the rows' terms
// (the figures worked out apart from this code, from the document). The bands are the same in
// every version.
TEST(RecordingFormat, FrameHashesAreTheDocumentedOnes) {
    ScreenGrid marked;
    marked.at(1, 1) = {'A', 0x1E};
    marked.at(80, 50) = {kGlyphBlock, 0x8C};
    EXPECT_EQ(frameHash(ScreenGrid{}, 1, 1, TextMode::Text80x25), 0xA202B06Au);
    EXPECT_EQ(frameHash(marked, 80, 50, TextMode::Text80x50), 0x934C5703u);
    for (uint8_t version : {uint8_t{1}, uint8_t{2}, kFormatVersion}) {
        SCOPED_TRACE(int(version));
        const FrameCheck check = checkFrame(marked, 80, 50, TextMode::Text80x50, version);
        EXPECT_EQ(check.whole, frameHash(marked, 80, 50, TextMode::Text80x50, version));
        EXPECT_NE(check.whole, frameHash(marked, 80, 49, TextMode::Text80x50, version));
        EXPECT_NE(check.whole, frameHash(marked, 80, 50, TextMode::Text80x25, version));
        const uint8_t another = version == 1 ? kFormatVersion : 1;
        EXPECT_EQ(check.rows, checkFrame(marked, 1, 1, TextMode::Text80x25, another).rows);
        EXPECT_EQ(check.columns, checkFrame(marked, 1, 1, TextMode::Text80x25, another).columns);
    }
    uint32_t version1 = 2166136261u;  // FNV-1a, byte by byte
    for (const Cell& cell : marked.cells())
        for (uint8_t b : {cell.glyph, cell.attribute}) version1 = (version1 ^ b) * 16777619u;
    for (uint8_t b : {80, 50, 50}) version1 = (version1 ^ b) * 16777619u;
    EXPECT_EQ(frameHash(marked, 80, 50, TextMode::Text80x50, 1), version1);
    EXPECT_EQ(frameHash(marked, 80, 50, TextMode::Text80x50, 2), version1);
}

// A recorder looks again only at the rows the Console wrote since the frame before: the frames
// shown and the check values are those of the whole frames, whatever changed between them
// (cells, texts that wrap and scroll, cleared screens, the cursor, the mode), and whichever
// Console presented them, or a caller that told nothing of its rows.
TEST(SessionRecording, CheckValuesAreThoseOfTheWholeFrameShown) {
    for (uint8_t version : {uint8_t{1}, uint8_t{2}, kFormatVersion}) {
        SCOPED_TRACE(int(version));
        Session s;
        RecorderOptions options;
        options.formatVersion = version;
        Recorder recorder(s.devices(), options);
        const Devices d = recorder.devices();
        Console console(d.display, d.keyboard, d.speaker, d.clock, d.random, d.files);
        Console other(d.display, d.keyboard, d.speaker, d.clock, d.random, d.files);
        other.writeText("another program's screen");
        std::mt19937 random(7);
        const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        uint32_t shown = kNoFramesShown;
        for (int frame = 0; frame < 400; ++frame) {
            const int changes = frame % 5 == 0 ? 0 : below(40);
            for (int i = 0; i < changes; ++i) {
                const int column = below(80) + 1, row = below(50) + 1;
                if (random() % 2) console.setCellGlyph(column, row, static_cast<uint8_t>(random()));
                else console.setCellAttribute(column, row, static_cast<uint8_t>(random()));
            }
            if (frame % 7 == 3) console.moveCursor(below(80) + 1, below(50) + 1);
            if (frame % 11 == 4) console.writeText(std::string(static_cast<std::size_t>(below(200)), 'a' + below(26)) + "\r\n\b");
            if (frame % 50 == 25) console.setTextMode(frame % 100 == 25 ? TextMode::Text80x50 : TextMode::Text80x25);
            if (frame % 60 == 30) console.clearScreen();
            if (frame % 37 == 36) {
                other.setCellGlyph(below(80) + 1, below(50) + 1, '#');
                other.present();
            } else if (frame % 41 == 40) {
                ScreenGrid loose = s.display.lastGrid;  // no Console's, told nothing
                loose.at(below(80) + 1, below(50) + 1).glyph = '%';
                d.display.present(loose, 1, 1, TextMode::Text80x50);
            } else {
                console.present();
            }
            const Recording soFar = recorder.soFar();
            const Event& check = soFar.events[soFar.events.size() - 2];
            ASSERT_EQ(check.kind, Kind::kCheck);
            ASSERT_EQ(check.check, checkFrame(s.display.lastGrid, s.display.lastCursorColumn, s.display.lastCursorRow,
                                              s.display.lastMode, version))
                << "frame " << frame;
            shown = addShownFrame(shown, check.check.whole);
            ASSERT_EQ(check.extra, version >= 2 ? shown : 0) << "frame " << frame;
        }
    }
}

TEST(RecordingFormat, MalformedFilesAreRefusedOrCutWhereTheyBreak) {
    Recording rec;
    rec.gameVersion = "1";
    rec.events = {{Kind::kNoKey, 3}, {Kind::kKeyReady}, {Kind::kKey, 'a'}, {Kind::kEnd, 0}};
    const std::vector<uint8_t> good = encode(rec);
    const std::size_t header = good.size() - 7;  // the events are 7 bytes

    const auto with = [&](std::size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    const auto withVersion1Partial = [&] {
        std::vector<uint8_t> b = with(kMagic.size(), 1);
        b[kMagic.size() + 6] = 4;  // the flags, after "1" and the interval 1024
        return b;
    };
    EXPECT_EQ(good[kMagic.size() + 6], 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::optional<ReadError::Kind> error;
        std::size_t events;  // read when there is no error
    } cases[] = {
        {"empty", {}, ReadError::Kind::kEmpty, 0},
        {"other bytes", {'h', 'e', 'l', 'l', 'o'}, ReadError::Kind::kNotARecording, 0},
        {"the magic alone", std::vector<uint8_t>(kMagic.begin(), kMagic.end()), ReadError::Kind::kDamagedHeader, 0},
        {"a newer version", with(kMagic.size(), kFormatVersion + 1), ReadError::Kind::kNewerVersion, 0},
        {"version 0", with(kMagic.size(), 0), ReadError::Kind::kNewerVersion, 0},
        {"program 3", with(kMagic.size() + 1, 3), ReadError::Kind::kDamagedHeader, 0},
        {"an unknown flag", with(kMagic.size() + 6, 8), ReadError::Kind::kDamagedHeader, 0},
        {"a partial session in version 1", withVersion1Partial(), ReadError::Kind::kDamagedHeader, 0},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(header) - 1),
         ReadError::Kind::kDamagedHeader, 0},
        {"cut in the events", std::vector<uint8_t>(good.begin(), good.end() - 3), std::nullopt, 2},
        {"an unknown event", with(header + 2, 0x42), std::nullopt, 1},
        {"a run of no length", with(header + 1, 0), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.bytes);
        if (c.error) {
            ASSERT_TRUE(d.error);
            EXPECT_EQ(d.error->kind, *c.error);
            EXPECT_FALSE(d.error->message.empty());
            EXPECT_FALSE(d.recording);
        } else {
            ASSERT_TRUE(d.recording);
            EXPECT_FALSE(d.complete);
            EXPECT_EQ(d.recording->events.size(), c.events);
        }
    }
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(decode(trailing).complete);

    // Key checks beyond any session anyone played: the recording ends before them, so that
    // checking it takes seconds, not hours.
    Recording endless = rec;
    endless.events = {{Kind::kNoKey, 6'000'000}, {Kind::kKeyReady}, {Kind::kKey, 'a'},
                      {Kind::kNoKey, 6'000'000}, {Kind::kEnd, 0}};
    const Decoded cut = decode(encode(endless));
    ASSERT_TRUE(cut.recording);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.recording->events.size(), 3u);
}

// A stored file's open result is 0 or an error number; any other value, however far out of
// range, makes the header damaged (and is never negated or narrowed on the way).
TEST(RecordingFormat, AnOpenResultOutOfRangeIsDamage) {
    const auto varint = [](std::vector<uint8_t>& out, uint64_t v) {
        for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
        out.push_back(static_cast<uint8_t>(v));
    };
    const auto withOpenResult = [&](int64_t result) {
        std::vector<uint8_t> b(kMagic.begin(), kMagic.end());
        b.insert(b.end(), {kFormatVersion, 1, 1, 'x', 1, 0, 0, 1, 11});  // zarb, "x", every step, no flags, pace 0, 1 file
        b.insert(b.end(), {'z', 'a', 'r', 'b', 's', 'e', 't', '.', 'd', 'a', 't'});
        varint(b, (static_cast<uint64_t>(result) << 1) ^ static_cast<uint64_t>(result >> 63));
        b.push_back(0);  // the end event
        b.push_back(0);
        return b;
    };
    const Decoded missing = decode(withOpenResult(-2));
    ASSERT_TRUE(missing.recording);
    EXPECT_EQ(missing.recording->files, (std::vector<StoredFile>{{"zarbset.dat", -ENOENT, {}}}));
    for (int64_t result : {int64_t{INT32_MIN}, int64_t{-4096}, int64_t{1}, int64_t{1} << 32, int64_t{INT64_MIN},
                           int64_t{INT64_MAX}}) {
        SCOPED_TRACE(result);
        const Decoded d = decode(withOpenResult(result));
        ASSERT_TRUE(d.error);
        EXPECT_EQ(d.error->kind, ReadError::Kind::kDamagedHeader);
    }
}

// The reader on mutated recordings: every input is refused or read, never read past its end
// (the sanitizer build watches), and what is read writes back to what reads the same.
TEST(RecordingFormat, TheReaderTakesMutatedRecordingsSafely) {
    Session s;
    const std::vector<uint8_t> seed = encode(recordStars(s, 3));
    std::mt19937 gen(20261224);
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = seed;
        for (int m = 0, n = 1 + static_cast<int>(gen() % 4); m < n; ++m) {
            const std::size_t at = gen() % (bytes.size() + 1);
            switch (gen() % 4) {
                case 0: if (at < bytes.size()) bytes[at] ^= static_cast<uint8_t>(1u << (gen() % 8)); break;
                case 1: if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(gen()); break;
                case 2: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(gen())); break;
                case 3: bytes.resize(at); break;
            }
        }
        const Decoded d = decode(bytes);
        ASSERT_NE(d.recording.has_value(), d.error.has_value());
        if (!d.recording) continue;
        const Decoded again = decode(encode(*d.recording));
        ASSERT_TRUE(again.recording);
        ASSERT_EQ(*again.recording, *d.recording);
    }
}

}  // namespace
}  // namespace zarb::recording
