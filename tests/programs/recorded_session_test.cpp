// Recorded sessions on the command line: a whole recorded campaign checked headless, and every
// kind of bad recording refused or caught with its one line and its exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/posix/real_file_system.h"
#include "console/record_file.h"
#include "content/delivered_table.h"
#include "programs/command_line.h"
#include "programs/recorded_session.h"
#include "session/recording_file.h"
#include "session/start_files.h"
#include "session/recording_link.h"
#include "console/random.h"
#include "setup/setup.h"
#include "tests/harness/recorded_campaign.h"

namespace zarb {
namespace {

using recording::Program;

// The output and the exit code of a check, each stream as text.
struct Checked {
    int exitCode;
    std::string out;
    std::string err;
};

// The rewind is needed because writing left the position at the end. The character is held in an
// int so that byte 0xFF differs from EOF. The stream is closed here, which also deletes a
// temporary file, so a handle can be read once and the caller must not use it again.
std::string readAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// Plays the recording at path, or in a link, into the program it is said to belong to, and gathers
// both streams. The two choices are wrapped in std::function because a conditional expression
// needs one common type, which a function and a lambda taking Console do not offer here.
Checked check(const std::string& path, Program program = Program::kZarb) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const auto run = program == Program::kZarb ? std::function<void(Console&)>(recorded_campaign::playGame)
                                               : std::function<void(Console&)>([](Console& c) { runSetup(c); });
    const int code = checkRecording(path, program, run, &deliveredTable(), out, err);
    return {code, readAll(out), readAll(err)};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The campaign is recorded and encoded at the first call and kept for the rest of the process, so
// the tests that share these bytes do not play it again. Whoever wants to damage them works on a
// copy.
const std::vector<uint8_t>& campaignBytes() {
    static const std::vector<uint8_t> bytes = recording::encode(recorded_campaign::record(deliveredTable()));
    return bytes;
}

// The output is compared up to the word "score" and the points are left open, while ten attempts
// and level 10 are fixed.
TEST(RecordedSession, AWholeCampaignChecksOk) {
    const recording::Recording rec = recorded_campaign::record(deliveredTable());
    EXPECT_TRUE(rec.deliveredFiles);
    EXPECT_EQ(rec.pace, 10);
    writeFile("campaign.zarbreplay", recording::encode(rec));
    const Checked result = check("campaign.zarbreplay");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("replay ok: 10 attempts, level 10, score ", 0), 0u) << result.out;
    // A playback writes no file: the high scores it ranked stayed in memory.
    EXPECT_NE(access("zarbdata.dat", F_OK), 0);
    EXPECT_NE(access("zarbset.dat", F_OK), 0);
}

// The first extended key after the middle of the recording turned the other way.
std::vector<uint8_t> withAKeyChanged(uint64_t& changedStep) {
    // Decoding gives a private copy to edit. If no extended key follows the middle, changedStep
    // keeps the value the caller gave it, which is why callers start it at 0.
    recording::Recording rec = *recording::decode(campaignBytes()).recording;
    uint64_t step = 0;
    for (std::size_t i = 0; i < rec.events.size(); ++i) {
        recording::Event& e = rec.events[i];
        using Kind = recording::Event::Kind;
        // One kNoKey event stands for a run of e.value steps, while a kKeyReady, kKey or kExtended
        // event is one step. A run of 5 followed by an extended key puts that key at step 6. Other
        // kinds add nothing.
        if (e.kind == Kind::kNoKey) step += e.value;
        if (e.kind == Kind::kKeyReady || e.kind == Kind::kKey) ++step;
        if (e.kind == Kind::kExtended) {
            ++step;
            if (i > rec.events.size() / 2) {
                // Down becomes Up and everything else becomes Down, so the new value differs from
                // the old one whatever it was.
                e.value = e.value == kKeyDown ? kKeyUp : kKeyDown;
                changedStep = step;
                break;
            }
        }
    }
    return recording::encode(rec);
}

TEST(RecordedSession, BadRecordingsGiveOneLineAndTheirExitCode) {
    std::vector<uint8_t> newer(recording::kMagic.begin(), recording::kMagic.end());
    newer.push_back(4);
    const std::vector<uint8_t>& good = campaignBytes();
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
    std::ifstream setup(std::string(ZARB_SOURCE_DIR) + "/tests/golden/data/zarbset.zarbreplay", std::ios::binary);
    const std::vector<uint8_t> ofZarbset{std::istreambuf_iterator<char>(setup), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(ofZarbset.empty());
    uint64_t changedStep = 0;
    const std::vector<uint8_t> changed = withAKeyChanged(changedStep);
    ASSERT_GT(changedStep, 0u);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool present;
        int exitCode;
        std::string message;  // the start of the one line on stderr, after "zarb: "
    } cases[] = {
        {"missing", {}, false, 66, "bad.zarbreplay: No such file or directory"},
        {"empty", {}, true, 65, "bad.zarbreplay: the file is empty"},
        {"wrong magic", {'P', 'K', 3, 4, 0, 0}, true, 65, "bad.zarbreplay: this is no recording of a game"},
        {"newer version", newer, true, 65, "bad.zarbreplay: the recording is of format version 4, newer than"},
        {"the other program", ofZarbset, true, 65, "bad.zarbreplay: this is a recording of zarbset, not of zarb"},
        {"cut off", cut, true, 1, "replay cut short: the recording ends after step "},
        {"a key changed", changed, true, 1, "replay differs: step "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink("bad.zarbreplay");
        if (c.present) writeFile("bad.zarbreplay", c.bytes);
        const Checked result = check("bad.zarbreplay");
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("zarb: " + c.message, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }

    // The playback goes as recorded up to the changed key, and no further than its next check.
    writeFile("bad.zarbreplay", changed);
    const Checked result = check("bad.zarbreplay");
    const uint64_t reported = std::stoull(result.err.substr(std::string("zarb: replay differs: step ").size()));
    EXPECT_GE(reported, changedStep);
    EXPECT_LE(reported, changedStep + 256);
}

TEST(RecordedSession, ALinkCarriesTheRecording) {
    const std::string link = recordingLink("index.html", campaignBytes());
    EXPECT_EQ(link.rfind("index.html#replay=", 0), 0u);
    // The search starts at 18, the length of "index.html#replay=", because the '#', '=' and '.'
    // before it are outside the URL-safe alphabet.
    EXPECT_EQ(link.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 18),
              std::string::npos);
    EXPECT_LE(link.size(), 8192u);
    const Checked ok = check(link);
    EXPECT_EQ(ok.exitCode, 0) << ok.err;

    std::string broken = link;
    // Cutting 40 characters leaves valid base64 characters, so this link passes the first stage
    // and fails at decompression.
    broken.resize(broken.size() - 40);
    // The rows fail at successive stages: a character outside the alphabet or no characters at
    // all, then data that does not decompress, then four bytes that unpack properly but are no
    // recording.
    const struct {
        std::string link;
        std::string message;
    } cases[] = {
        {"index.html#replay=not*base64", "zarb: the link's recording is not URL-safe base64\n"},
        {"index.html#replay=", "zarb: the link's recording is not URL-safe base64\n"},
        {broken, "zarb: the link's recording does not decompress\n"},
        {recordingLink("x", {'n', 'o', 'p', 'e'}), "zarb: the link: this is no recording of a game\n"},
    };
    for (const auto& c : cases) {
        const Checked bad = check(c.link);
        EXPECT_EQ(bad.exitCode, 65);
        EXPECT_EQ(bad.err, c.message);
    }
}

// A frontend's devices, headless, its files in memory (or those of `onDisk`) behind a layer
// that fails on demand.
struct Frontend {
    explicit Frontend(FileSystem* onDisk = nullptr) : faults(onDisk ? *onDisk : files) {}
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    StandardRandom random;
    MemoryFileSystem files = recording::filesInMemory({{"zarbset.dat", 0, recording::deliveredSettings()},
                                                       {"zarbdata.dat", 0, deliveredTable()}});
    headless::FaultyFileSystem faults;
    headless::EventLog events;
    Devices devices() { return {display, keys, tones, clock, random, faults, events}; }
    // The program's intro and menu, Up onto KONEC, Enter.
    void chooseKonec() {
        keys.onWait([this] {
            if (keys.pending() == 0) keys.up().enter();
        });
    }
    // A recording saved among its files in memory, put on the disk where check() reads it.
    void copyToDisk(const std::string& name) const {
        const std::optional<std::string> bytes = files.content(name);
        ASSERT_TRUE(bytes) << name << " was not saved";
        writeFile(name, std::vector<uint8_t>(bytes->begin(), bytes->end()));
    }
};
const RunOn runGame = [](Devices& d) { return runProgram(d, recorded_campaign::playGame); };

// The intro and the menu, Up onto KONEC, Enter, recorded on `played` as menu.zarbreplay on the disk.
void recordTheMenuToKonec(Frontend& played) {
    played.chooseKonec();
    ASSERT_EQ(recordSession("menu.zarbreplay", Program::kZarb, played.devices(), &deliveredTable(), runGame,
                            stderr),
              0);
    played.copyToDisk("menu.zarbreplay");
}

TEST(RecordedSession, RecordedOnAFrontendAndPlayedOnAnotherAtItsSpeed) {
    Frontend played;
    recordTheMenuToKonec(played);
    EXPECT_EQ(check("menu.zarbreplay").out, "replay ok: 2 steps\n");

    for (double speed : {1.0, 4.0, 0.5}) {
        SCOPED_TRACE(speed);
        Frontend watched;
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(replaySession("menu.zarbreplay", Program::kZarb, speed, watched.devices(), &deliveredTable(),
                                runGame, err),
                  0);
        EXPECT_EQ(readAll(err), "");
        EXPECT_EQ(watched.display.lastGrid, played.display.lastGrid);
        EXPECT_EQ(watched.tones.starts(), played.tones.starts());
        EXPECT_NEAR(static_cast<double>(watched.clock.now()), static_cast<double>(played.clock.now()) / speed, 50);
    }

    // Esc ends the playback where it is, with an exit code and a line of its own (a script
    // can tell it from a playback that went to its end); the viewer's keys never reach the
    // program.
    Frontend stopped;
    stopped.keys.key('+').key(kKeyEsc, 1000);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(replaySession("menu.zarbreplay", Program::kZarb, 1, stopped.devices(), &deliveredTable(), runGame,
                            err),
              75);
    EXPECT_EQ(readAll(err), "zarb: the viewer ended the playback at step 0\n");
    EXPECT_LT(stopped.clock.now(), 1000u + 100);
    EXPECT_NE(stopped.display.lastGrid, played.display.lastGrid);
}

// A frontend's display and clock that end the program at their Nth call, as an end signal
// seen there does.
struct EndingDisplay final : Display {
    EndingDisplay(Display& inner, int at, int code) : inner(inner), at(at), code(code) {}
    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        if (++calls == at) throw ProgramEnd{code};
        inner.present(grid, cursorColumn, cursorRow, mode);
    }
    void setExitMessage(const std::string&) override {}
    Display& inner;
    int at, code, calls = 0;
};
struct EndingClock final : Clock {
    EndingClock(Clock& inner, int at, int code) : inner(inner), at(at), code(code) {}
    void sleep(uint32_t ticks) override {
        if (++calls == at) throw ProgramEnd{code};
        inner.sleep(ticks);
    }
    uint32_t timeOfDay() override { return inner.timeOfDay(); }
    Clock& inner;
    int at, code, calls = 0;
};

// A playback ended from outside gives what a game ended that way gives, and no line: it is no
// verdict on the recording.
TEST(RecordedSession, APlaybackEndedFromOutsideGivesTheExitCodeOfAGameEndedSo) {
    Frontend played;
    recordTheMenuToKonec(played);
    enum class Where { kPresent, kPause, kViewerBreak };
    const struct {
        const char* what;
        Where where;
        int code;
    } cases[] = {
        {"SIGTERM seen by the display", Where::kPresent, 143},
        {"SIGHUP seen in a pause", Where::kPause, 129},
        {"Ctrl+C among the viewer's keys", Where::kViewerBreak, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frontend watched;
        EndingDisplay display(watched.display, c.where == Where::kPresent ? 3 : 0, c.code);
        EndingClock clock(watched.clock, c.where == Where::kPause ? 3 : 0, c.code);
        if (c.where == Where::kViewerBreak) watched.keys.pressBreak(50);
        const Devices devices{display, watched.keys, watched.tones, clock, watched.random, watched.faults};
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(replaySession("menu.zarbreplay", Program::kZarb, 1, devices, &deliveredTable(), runGame, err),
                  c.code);
        EXPECT_EQ(readAll(err), "");
    }
}

// The recording goes to a hidden name of this process's own, made anew, and is renamed into
// place: a link planted at the name older versions wrote through (FILE.new), or at the hidden
// name itself, leads nowhere, and the file it points to stays as it was.
TEST(RecordedSession, TheRecordingIsSavedUnderANewNameOfItsOwnFollowingNoLink) {
    writeFile("zarbset.dat", recording::deliveredSettings());
    writeFile("zarbdata.dat", deliveredTable());
    writeFile("victim", {'k', 'e', 'e', 'p'});
    const std::string hidden = newFileNameFor("menu.zarbreplay");
    ASSERT_EQ(symlink("victim", "menu.zarbreplay.new"), 0);
    ASSERT_EQ(symlink("victim", hidden.c_str()), 0);

    Frontend played(&realFileSystem());
    played.chooseKonec();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(recordSession("menu.zarbreplay", Program::kZarb, played.devices(), &deliveredTable(), runGame, err),
              0);
    EXPECT_EQ(readAll(err), "");
    std::ifstream victim("victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
    char target[64] = {};
    EXPECT_GT(readlink("menu.zarbreplay.new", target, sizeof target - 1), 0);  // the planted link untouched
    EXPECT_STREQ(target, "victim");
    struct stat st {};
    EXPECT_NE(lstat(hidden.c_str(), &st), 0);  // nothing left under the hidden name
    EXPECT_EQ(check("menu.zarbreplay").out, "replay ok: 2 steps\n");
}

// A save that fails at any of its steps says so in one line, leaves neither the recording nor
// its hidden file, and the program's own exit code stands.
TEST(RecordedSession, ARecordingThatCannotBeSavedSaysSoAndLeavesNothing) {
    using Op = headless::FaultyFileSystem::Op;
    const struct {
        Op op;
        int err;
    } cases[] = {{Op::Create, EACCES}, {Op::Write, ENOSPC}, {Op::Sync, EIO}, {Op::Rename, EROFS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        Frontend played;
        played.chooseKonec();
        played.faults.failNth(c.op, played.faults.calls(c.op) + 1, c.err);
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(recordSession("menu.zarbreplay", Program::kZarb, played.devices(), &deliveredTable(), runGame,
                                err),
                  0);
        EXPECT_EQ(readAll(err),
                  std::string("zarb: the recording could not be written to menu.zarbreplay: ") + std::strerror(c.err) +
                      "\n");
        std::vector<std::string> names = played.files.names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"zarbdata.dat", "zarbset.dat"}));
    }
}

// An empty zarbset.dat stops the game at its start (run-time error 100); the session is one
// like any other, its stored file of 0 bytes included.
TEST(RecordedSession, ASessionThatFoundAnEmptySettingsFileRecordsChecksAndPlays) {
    Frontend played;
    played.files.put("zarbset.dat", "");
    ASSERT_EQ(recordSession("empty.zarbreplay", Program::kZarb, played.devices(), &deliveredTable(), runGame,
                            stderr),
              100);
    played.copyToDisk("empty.zarbreplay");
    const Checked checked = check("empty.zarbreplay");
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, "replay ok: 0 steps\n");
    Frontend watched;
    EXPECT_EQ(replaySession("empty.zarbreplay", Program::kZarb, 1, watched.devices(), &deliveredTable(), runGame,
                            stderr),
              0);
    EXPECT_EQ(watched.display.lastGrid, played.display.lastGrid);
}

// The summary says the score the side panel showed, as the game told it, also one below zero
// (at a delay unit of 1000 every step charges a point), which the panel's cells, read back,
// gave as -1 whatever it was.
TEST(RecordedSession, TheChecksSummarySaysTheScoreThePanelShowedBelowZeroToo) {
    Frontend played;
    played.files.put("zarbset.dat", std::string("\xE8\x03", 2));
    int menus = 0;
    played.keys.onWait([&] {
        if (played.keys.pending() > 0 || played.events.events.empty()) return;
        switch (played.events.events.back().kind) {
            case GameEvent::Kind::kMainMenu:
                if (++menus == 1) played.keys.enter();  // START 1 ZARB
                else played.keys.down().enter();        // from NEJLEPSI ZARBI onto KONEC
                break;
            case GameEvent::Kind::kAttemptBegan:  // steps of 10 s: Esc is found at the fourth
                played.keys.key('x').key(kKeyEsc, played.clock.now() + 35000);
                break;
            case GameEvent::Kind::kCampaignEnded: played.keys.enter(); break;  // the table
            default: played.keys.enter().key('x'); break;                     // the box, the key after it
        }
    });
    ASSERT_EQ(recordSession("below.zarbreplay", Program::kZarb, played.devices(), &deliveredTable(), runGame, stderr),
              0);
    played.copyToDisk("below.zarbreplay");
    const Checked checked = check("below.zarbreplay");
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out.rfind("replay ok: 1 attempt, level 1, score -3, ", 0), 0u) << checked.out;
}

TEST(RecordedSession, APlaybackOnAFrontendSaysWhereItDiffers) {
    Frontend watched;
    std::FILE* err = std::tmpfile();
    uint64_t changedStep = 0;
    writeFile("changed.zarbreplay", withAKeyChanged(changedStep));
    EXPECT_EQ(replaySession("changed.zarbreplay", Program::kZarb, 64, watched.devices(), &deliveredTable(),
                            runGame, err),
              1);
    EXPECT_EQ(readAll(err).rfind("zarb: replay differs: step ", 0), 0u);
    // readAll closed the first stream, so the second session needs a new one. A missing file gives
    // the same code and the same line as in the headless check.
    err = std::tmpfile();
    EXPECT_EQ(replaySession("none.zarbreplay", Program::kZarb, 1, watched.devices(), &deliveredTable(), runGame,
                            err),
              66);
    EXPECT_EQ(readAll(err), "zarb: none.zarbreplay: No such file or directory\n");
}

TEST(RecordedSession, AFileLargerThanAnySessionIsRefusedUnread) {
    // Sparse: its size says enough, and nothing of it needs reading.
    {
        // The file begins with the right magic, so its size is the reason for refusing it. The
        // temporary stream closes at the end of the statement, before the file is extended.
        std::ofstream("huge.zarbreplay") << recording::kMagic;
    }
    // One byte past the limit is the smallest size that must be refused.
    ASSERT_EQ(truncate("huge.zarbreplay", static_cast<off_t>(recording::kLargestRecording) + 1), 0);
    const Checked result = check("huge.zarbreplay");
    EXPECT_EQ(result.exitCode, 65);
    EXPECT_EQ(result.err.rfind("zarb: huge.zarbreplay: the file is larger than any recorded session", 0), 0u)
        << result.err;
}

// Every recording kept among the golden replays checks with its program, or is a part of a
// session, named so, which the check refuses with its own exit code.
TEST(RecordedSession, TheGoldenRecordingsCheckOrSayTheyArePartial) {
    int whole = 0, partial = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZARB_SOURCE_DIR) + "/tests/golden/data")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".zarbreplay") continue;
        SCOPED_TRACE(name);
        const Program program = name.rfind("zarbset", 0) == 0 ? Program::kZarbset : Program::kZarb;
        const Checked result = check(entry.path().string(), program);
        if (name.size() > 19 && name.compare(name.size() - 19, 19, ".partial.zarbreplay") == 0) {
            ++partial;
            EXPECT_EQ(result.exitCode, 69);
            EXPECT_EQ(result.err, std::string(program == Program::kZarb ? "zarb: " : "zarbset: ") + entry.path().string() +
                                      ": this recording holds part of a session, begun inside the program by a test, "
                                      "and cannot be played from the program's start\n");
        } else {
            ++whole;
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out.rfind("replay ok: ", 0), 0u) << result.out;
        }
    }
    EXPECT_GE(whole, 2);
    EXPECT_GE(partial, 1);
}

// Recordings of both programs, of this version, of version 2 (its frame hash byte by byte)
// and of version 1 (made before the checks covered the screens between them), check as they
// did.
TEST(RecordedSession, RecordingsOfBothProgramsAndOfEarlierVersionsCheck) {
    const struct {
        const char* file;
        Program program;
        int version;
        const char* out;
    } cases[] = {
        {"tests/golden/data/zarbset.zarbreplay", Program::kZarbset, 3, "replay ok: 3 steps\n"},
        {"tests/golden/data/main_menu.zarbreplay", Program::kZarb, 3, "replay ok: 2 steps\n"},
        {"tests/programs/data/zarbset-v2.zarbreplay", Program::kZarbset, 2, "replay ok: 3 steps\n"},
        {"tests/programs/data/main_menu-v2.zarbreplay", Program::kZarb, 2, "replay ok: 2 steps\n"},
        {"tests/programs/data/zarbset-v1.zarbreplay", Program::kZarbset, 1, "replay ok: 3 steps\n"},
        {"tests/programs/data/main_menu-v1.zarbreplay", Program::kZarb, 1, "replay ok: 2 steps\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(ZARB_SOURCE_DIR) + "/" + c.file;
        const LoadedRecording loaded = loadRecording(path, c.program);
        ASSERT_TRUE(loaded.recording) << loaded.error;
        EXPECT_EQ(loaded.recording->formatVersion, c.version);
        const Checked result = check(path, c.program);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

}  // namespace
}  // namespace zarb
