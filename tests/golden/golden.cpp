/*
 * Runs a program body against scripted devices, logs what it does with virtual ticks, and checks
 * the result against files in tests/golden/data. The tracing devices feed events_ and screens_,
 * which text() lays out as one trace that expectGolden() can compare line by line. Replay::run()
 * also records the session or plays an earlier recording back, by swapping keySource_,
 * randomSource_ and displaySink_ while the body runs. With ZARB_UPDATE_GOLDEN set to 1, both kinds
 * of file are written instead of compared. Call text() after run(), since the line telling how the
 * body ended is added last.
 */
#include "tests/golden/golden.h"

#include "console/null_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zarb::golden {

// Gives each glyph one ASCII character, so a row keeps its width in the golden file. Several
// glyphs may share a character: a heart and the letter v both come out as v, and all corners and
// junctions as a plus.
char glyphChar(uint8_t glyph) {
    switch (glyph) {
        case kGlyphFace: return '@';
        case kGlyphHeart: return 'v';
        case kGlyphBlock: return '#';
        case kGlyphArrowRight: return '>';
        case kGlyphArrowLeft: return '<';
        case kGlyphArrowUp: return '^';
        case kGlyphArrowDown: return '~';
        case 179: case 186: return '|';
        case 196: return '-';
        case 205: return '=';
        case 191: case 192: case 193: case 194: case 195: case 197: case 180: case 217: case 218:
        case 187: case 188: case 200: case 201: case 202: case 203: case 204: case 185: case 206:
            return '+';
        default: return (glyph >= 32 && glyph < 127) ? static_cast<char>(glyph) : '?';
    }
}

namespace {

const char kHex[] = "0123456789ABCDEF";

// Tens and units of the column numbers, so a cell can be found by eye.
void ruler(std::string& out) {
    // Three spaces match the width of the row label, such as "07|", so the column digits stand
    // right above their cells. Column 40 shows 4 in the upper line and 0 in the lower.
    out += "   ";
    for (int c = 1; c <= kColumns; ++c) out += (c % 10 == 0) ? kHex[(c / 10) % 10] : ' ';
    out += "\n   ";
    for (int c = 1; c <= kColumns; ++c) out += kHex[c % 10];
    out += "\n";
}

// cellChar is a plain function pointer, so only lambdas without captures can be passed.
void block(std::string& out, const char* title, const ScreenGrid& grid, char (*cellChar)(const Cell&)) {
    out += title;
    out += "\n";
    ruler(out);
    char number[8];
    for (int r = 1; r <= kRows; ++r) {
        std::snprintf(number, sizeof number, "%02d|", r);
        out += number;
        for (int c = 1; c <= kColumns; ++c) out += cellChar(grid.at(c, r));
        out += "|\n";
    }
}

std::string tickText(uint64_t tick) {
    // 24 bytes hold the longest 64-bit tick: 20 digits, two spaces and the closing zero.
    char text[24];
    std::snprintf(text, sizeof text, "%8llu  ", static_cast<unsigned long long>(tick));
    return text;
}

// Undoes the packing of TracingKeyboard::next(), which adds 256 to an extended key's code. 336
// gives "key ext 80", and 120 gives "key 120 'x'".
std::string keyText(long value) {
    const bool extended = value >= 256;
    const int code = static_cast<int>(value & 0xFF);
    std::string text = extended ? "key ext " + std::to_string(code) : "key " + std::to_string(code);
    if (!extended && code >= 32 && code < 127) text += std::string(" '") + static_cast<char>(code) + "'";
    return text;
}

}  // namespace

std::string screenText(const ScreenGrid& grid) {
    std::string out;
    block(out, "glyphs", grid, [](const Cell& c) { return glyphChar(c.glyph); });
    block(out, "foreground", grid, [](const Cell& c) { return kHex[c.attribute & 0x0F]; });
    // The high four bits hold the background with the blink bit on top: attribute 0x9E shows 9
    // here and E in the foreground block.
    block(out, "background (8 and up: blinking)", grid, [](const Cell& c) { return kHex[c.attribute >> 4]; });
    return out;
}

namespace {
// A static inside the function is built at the first call, so a watcher can be set even while
// other static objects are still being initialised. The one watcher serves every Replay in the
// process.
PresentWatcher& presentWatcher() {
    static PresentWatcher watcher;
    return watcher;
}
}  // namespace

void watchPresents(PresentWatcher watcher) { presentWatcher() = std::move(watcher); }

void Replay::TracingDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    // Only the latest frame is kept here; it joins screens_ when the program waits for a key. It
    // is stored before the sink is called, so an exception from the sink still leaves it in
    // shown_.
    replay.shown_ = {replay.clock.now(), grid, cursorColumn, cursorRow, mode};
    if (replay.displaySink_) replay.displaySink_->present(grid, cursorColumn, cursorRow, mode);
    if (presentWatcher()) presentWatcher()(grid, cursorColumn, cursorRow, mode);
}

KeyEvent Replay::TracingKeyboard::next() {
    if (!replay.keys.ready()) {
        // The program waits for the player: keep what the player sees meanwhile.
        replay.screens_.push_back(replay.shown_);
        // The size after the push is the screen's number counted from 1, the same number text()
        // puts in that screen's heading.
        replay.add(Kind::Wait, static_cast<long>(replay.screens_.size()));
    }
    if (!replay.shadowScript_) {
        const KeyEvent event = replay.keySource_->next();
        replay.add(Kind::Key, event.code + (event.extended ? 256 : 0));
        return event;
    }
    // The script is taken first, as when the recording was made (it moves the virtual time and
    // runs its callbacks); the program gets the recording's key.
    std::optional<KeyEvent> scripted;
    // Taken before the script moves the clock, because the playback's wait callback counts from
    // here. If the wait starts at tick 500 and the script takes 100, a recorded wait of 100 asks
    // for tick 600, not 700.
    replay.waitStart_ = replay.clock.now();
    try {
        scripted = replay.keys.next();
    } catch (const headless::ScriptEnded&) {
    }
    const KeyEvent event = replay.keySource_->next();
    // An ended script leaves scripted empty, which differs from any recorded key. If the recording
    // ends at this wait too, the call above throws and this line is not reached, so ending
    // together is no difference.
    if (scripted != event) replay.scriptDiffers_ = true;
    replay.add(Kind::Key, event.code + (event.extended ? 256 : 0));
    return event;
}

void Replay::TracingClock::sleep(uint32_t ticks) {
    // Logged before sleeping, so the event carries the tick at which the pause began.
    replay.add(Kind::Pause, ticks);
    replay.clock.sleep(ticks);
}

void Replay::add(Kind kind, long value, std::string text) {
    events_.push_back({clock.now(), kind, value, std::move(text)});
}

void Replay::note(const std::string& text) { add(Kind::Note, 0, text); }

// Turns the ways a body can end into a note and the end code that the recorder and the playback
// take. Other exceptions pass through; playBack() relies on that for PlaybackStopped.
uint32_t Replay::runBody(const std::function<void()>& body) {
    try {
        body();
        note("end: returned");
        return 0;
    } catch (const ProgramEnd& end) {
        note("end: exit code " + std::to_string(end.exitCode));
        // The note keeps the full exit code, while the end code keeps its low byte: -1 becomes
        // 255.
        return static_cast<uint32_t>(end.exitCode & 0xFF);
    } catch (const headless::ScriptEnded&) {
        note("end: script over while waiting for a key");
        return recording::kEndedWaiting;
    }
}

std::string Replay::recordingPath() const {
    return std::string(ZARB_SOURCE_DIR) + "/tests/golden/data/" + name_ +
           (scope_ == Scope::kPartOfSession ? ".partial.zarbreplay" : ".zarbreplay");
}

namespace {
// Only the exact value 1 turns updating on; 0, yes or an empty value leave the comparison on.
bool updatingGolden() {
    const char* update = std::getenv("ZARB_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}
}  // namespace

void Replay::run(const std::function<void()>& body) {
    // A Replay without a name has no recording file: the body just runs on the script and is
    // traced.
    if (name_.empty()) {
        runBody(body);
    } else if (updatingGolden()) {
        record(body);
    } else {
        playBack(body);
    }
}

void Replay::record(const std::function<void()>& body) {
    recording::RecorderOptions options;
    options.program = program_;
    options.gameVersion = "golden";
    options.storeRandomDraws = true;  // the scripts queue their apples' places
    options.partial = scope_ == Scope::kPartOfSession;
    options.checkInterval = 64;
    // The recorder is handed a null clock below, so its times must come from the rig's virtual
    // clock.
    options.now = [this] { return clock.now(); };
    NullPlatform none;  // the Console's own display, speaker and clock are the rig's
    recording::Recorder recorder({none.display, keys, none.speaker, none.clock, random, files}, options);
    const Devices wrapped = recorder.devices();
    keySource_ = &wrapped.keyboard;
    randomSource_ = &wrapped.random;
    displaySink_ = &wrapped.display;
    const uint32_t end = runBody(body);
    const std::vector<uint8_t> bytes = recording::encode(recorder.finish(end));
    // The three pointers lead to devices of the local recorder, so they go back to the rig's own
    // before it is destroyed.
    keySource_ = &keys;
    randomSource_ = &random;
    displaySink_ = nullptr;
    std::ofstream out(recordingPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << recordingPath();
}

void Replay::playBack(const std::function<void()>& body) {
    std::ifstream in(recordingPath(), std::ios::binary);
    // A failed ASSERT leaves only this function: the body is then not run, and the calling test
    // goes on after run().
    ASSERT_TRUE(in.good()) << "no recording " << recordingPath() << "; ZARB_UPDATE_GOLDEN=1 writes it";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const recording::Decoded decoded = recording::decode(bytes);
    ASSERT_TRUE(decoded.recording) << recordingPath() << ": " << decoded.error->message;
    ASSERT_TRUE(decoded.complete) << recordingPath() << " is cut off at byte " << decoded.endsAtByte;
    ASSERT_EQ(decoded.recording->program, program_);
    ASSERT_EQ(decoded.recording->partial, scope_ == Scope::kPartOfSession);

    recording::PlaybackOptions options;
    options.recordedFiles = false;  // the tests set up and look at their files on the disk
    options.wait = [this](uint32_t ms) { clock.advanceTo(waitStart_ + ms); };
    // Ends the body with the same exception as a script that runs out, so runBody() reports
    // kEndedWaiting just as it did while recording.
    options.onEndedWaiting = [] { throw headless::ScriptEnded{}; };
    NullPlatform none;
    recording::Playback playback(*decoded.recording, {none.display, keys, none.speaker, none.clock, random, files},
                                 options);
    const Devices wrapped = playback.devices();
    keySource_ = &wrapped.keyboard;
    randomSource_ = &wrapped.random;
    displaySink_ = &wrapped.display;
    shadowScript_ = true;
    std::optional<recording::PlaybackStop> stop;
    try {
        // The body runs first and its end code is then checked by finish(). A difference arrives
        // either as the returned stop or as an exception during the run, and both are reported
        // below.
        stop = playback.finish(runBody(body));
    } catch (const recording::PlaybackStopped& stopped) {
        stop = stopped.stop;
    }
    keySource_ = &keys;
    randomSource_ = &random;
    displaySink_ = nullptr;
    shadowScript_ = false;
    if (stop) {
        note("end: the playback differs from " + name_ + ".zarbreplay: " + stop->message);
        ADD_FAILURE() << name_ << ".zarbreplay: " << stop->message;
    }
    // Checked apart from stop, because the program is given the recording's keys and can play back
    // without a difference although the script has changed.
    EXPECT_FALSE(scriptDiffers_) << "the script's keys are not those of " << name_
                                 << ".zarbreplay; ZARB_UPDATE_GOLDEN=1 records it again";
}

std::string Replay::text() const {
    std::string out = "trace (virtual tick, event)\n";
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event& e = events_[i];
        // A tone that sounds through exactly one pause is one line.
        if (e.kind == Kind::ToneStart && i + 2 < events_.size() && events_[i + 1].kind == Kind::Pause &&
            events_[i + 2].kind == Kind::ToneStop) {
            out += tickText(e.tick) + "tone " + std::to_string(e.value) + " for " +
                   std::to_string(events_[i + 1].value) + "\n";
            // Skips the pause and the tone's stop, and the loop's own step passes the start. Tone
            // 440, pause 100 and stop become the one line "tone 440 for 100".
            i += 2;
            continue;
        }
        out += tickText(e.tick);
        switch (e.kind) {
            case Kind::Key: out += keyText(e.value); break;
            case Kind::ToneStart: out += "tone " + std::to_string(e.value); break;
            case Kind::ToneStop: out += "tone off"; break;
            case Kind::Pause: out += "pause " + std::to_string(e.value); break;
            case Kind::Wait: out += "waits for a key: screen " + std::to_string(e.value); break;
            case Kind::Note: out += e.text; break;
        }
        out += "\n";
    }
    for (std::size_t i = 0; i < screens_.size(); ++i) {
        const Screen& s = screens_[i];
        // expectGolden() finds screens by the leading "== " and cuts three characters off each
        // end, so a change to this heading must be made there too.
        out += "\n== screen " + std::to_string(i + 1) + ": tick " + std::to_string(s.tick) + ", " +
               (s.mode == TextMode::Text80x50 ? "80x50" : "80x25") + ", cursor " +
               std::to_string(s.cursorColumn) + "," + std::to_string(s.cursorRow) + " ==\n";
        out += screenText(s.grid);
    }
    return out;
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(ZARB_SOURCE_DIR) + "/tests/golden/data/" + name + ".txt";
    const char* update = std::getenv("ZARB_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        // A name may contain folders, so the missing ones are created first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode here and in the reading below keeps line ends byte for byte, so the
        // comparison does not depend on the platform.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::printf("wrote %s\n", path.c_str());
        return;
    }

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden file " << path << "; ZARB_UPDATE_GOLDEN=1 writes it";
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (expected == actual) return;

    const std::vector<std::string> want = linesOf(expected);
    const std::vector<std::string> got = linesOf(actual);
    std::size_t line = 0;
    std::string section = "trace", part;
    // Walks the lines both texts share and remembers the last heading passed, so the message can
    // name the place, such as "screen 3: tick 500, 80x50, cursor 1,46, foreground". Before the
    // first screen the section stays "trace".
    while (line < want.size() && line < got.size() && want[line] == got[line]) {
        const std::string& l = want[line];
        if (l.rfind("== ", 0) == 0) {
            section = l.substr(3, l.size() - 6);
            part.clear();
        }
        // Ten characters are enough for the part's name: the background title loses its remark on
        // blinking, and the shorter "glyphs" is taken whole.
        if (l == "glyphs" || l == "foreground" || l.rfind("background", 0) == 0) part = ", " + l.substr(0, 10);
        ++line;
    }
    section += part;
    const auto shown = [](const std::vector<std::string>& lines, std::size_t at) {
        // One text may stop where the other goes on. Both sides read "(the end)" when only a final
        // newline differs, as linesOf() drops it.
        return at < lines.size() ? "\"" + lines[at] + "\"" : std::string("(the end)");
    };
    ADD_FAILURE() << name << ".txt differs first at line " << line + 1 << " (in " << section << ")\n"
                  << "  golden: " << shown(want, line) << "\n"
                  << "  replay: " << shown(got, line) << "\n"
                  << "ZARB_UPDATE_GOLDEN=1 rewrites the golden file when the change is meant.";
}

}  // namespace zarb::golden
