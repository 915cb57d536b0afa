#include "frontends/web/page_recording.h"

#include <emscripten.h>

#include <string>
#include <cctype>
#include <string_view>

#include "content/missing_files.h"
#include "session/layers.h"
#include "console/monotonic_time.h"
#include "session/recorder.h"

// clang-format off
EM_JS(int, zarb_js_replay_size, (), {
    return Module.zarbPage.replay ? Module.zarbPage.replay.length : 0;
});
EM_JS(void, zarb_js_replay_bytes, (uint8_t* out), { HEAPU8.set(Module.zarbPage.replay, out); });
EM_JS(void, zarb_js_recorded, (const uint8_t* bytes, int size), {
    Module.zarbPage.recorded(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, zarb_js_recorded_so_far, (const uint8_t* bytes, int size), {
    Module.zarbPage.recordedSoFar(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, zarb_js_replay_verdict, (const char* text), {
    Module.zarbPage.replayVerdict(UTF8ToString(text));
});
// clang-format on

namespace zarb::web {
namespace {

bool textAt(const ScreenGrid& grid, int column, int row, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (grid.at(column + static_cast<int>(i), row).glyph != static_cast<uint8_t>(text[i])) return false;
    return true;
}

// The screens by what only they show: the main menu its first and last items, a campaign
// the side panel's level box, the match both players' boxes.
bool menuShown(const ScreenGrid& grid) {
    return textAt(grid, 34, 23, "START 1 ZARB") && textAt(grid, 34, 33, "KONEC");
}
bool gameShown(const ScreenGrid& grid) {
    return textAt(grid, 62, 45, "LEVEL ") || (textAt(grid, 53, 7, "RYCHLOST") && textAt(grid, 53, 22, "RYCHLOST"));
}

// Hands the page the session so far each time the main menu waits for a key after a campaign
// or a match, so that a game can be saved or shared without ending the program. Taken just
// before the key is asked for, it plays back to the menu and ends there.
class GameEnds final : public Display, public Keyboard {
public:
    GameEnds(Display& display, Keyboard& keys, const recording::Recorder& recorder)
        : display_(display), keys_(keys), recorder_(recorder) {}

    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override {
        menu_ = menuShown(grid);
        if (!menu_ && gameShown(grid)) gamePlayed_ = true;
        display_.present(grid, cursorColumn, cursorRow, mode);
    }
    void setExitMessage(const std::string& message) override { display_.setExitMessage(message); }

    bool ready() override { return keys_.ready(); }
    KeyEvent next() override {
        if (menu_ && gamePlayed_) {
            gamePlayed_ = false;
            const std::vector<uint8_t> bytes = recording::encode(recorder_.soFar());
            zarb_js_recorded_so_far(bytes.data(), static_cast<int>(bytes.size()));
        }
        return keys_.next();
    }
    bool breakPressed() override { return keys_.breakPressed(); }

private:
    Display& display_;
    Keyboard& keys_;
    const recording::Recorder& recorder_;
    bool menu_ = false;
    bool gamePlayed_ = false;
};

int record(recording::Program program, const std::vector<uint8_t>& table, Devices& devices, const RunOn& run) {
    recording::RecorderOptions options;
    options.program = program;
    options.gameVersion = recordedGameVersion();
    options.deliveredTable = &table;
    const int64_t start = monotonicMs();
    options.now = [start] { return static_cast<uint64_t>(monotonicMs() - start); };
    // A first visit's files are made before the session starts, as the launcher makes a
    // player's folder natively: the recording then starts from them (the delivered ones cost
    // only a mark) and plays where nothing makes them during the session. Storage that takes
    // no files is left to the program, which stops with the error as it always did.
    (void)provideMissingFiles(devices.files, table);
    recording::Recorder recorder(devices, options);
    Devices recorded = recorder.devices();
    GameEnds ends(recorded.display, recorded.keyboard, recorder);
    Devices wrapped{ends, ends, recorded.speaker, recorded.clock, recorded.random, recorded.files};
    const int code = run(wrapped);
    const std::vector<uint8_t> bytes = recording::encode(recorder.finish(static_cast<uint32_t>(code & 0xFF)));
    zarb_js_recorded(bytes.data(), static_cast<int>(bytes.size()));
    return code;
}

// The page's words for a verdict: the same line as the native programs', as a sentence.
std::string sentence(std::string line) {
    if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    return line + ".";
}

int play(recording::Program program, const std::vector<uint8_t>& table, Devices& devices, const RunOn& run) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(zarb_js_replay_size()));
    zarb_js_replay_bytes(bytes.data());
    const LoadedRecording loaded = loadRecording(bytes, program);
    if (!loaded.recording) {
        zarb_js_replay_verdict(("Not played: " + loaded.error + ".").c_str());
        return loaded.exitCode;
    }
    const Verdict verdict = replaySession({program, &table}, loaded, 1, devices, run);
    zarb_js_replay_verdict(sentence(verdictLine(verdict)).c_str());
    return verdict.exitCode;
}

}  // namespace

RunLayer pageSessionLayer(recording::Program program, const std::vector<uint8_t>& deliveredTable) {
    return [program, &deliveredTable](Devices& devices, const RunOn& run) {
        return zarb_js_replay_size() > 0 ? play(program, deliveredTable, devices, run)
                                         : record(program, deliveredTable, devices, run);
    };
}

}  // namespace zarb::web

// The page inflates a link's recording itself and stops past the largest session a reader
// takes, as the native reader does.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned zarb_web_largest_recording() {
    return static_cast<unsigned>(zarb::recording::kLargestRecording);
}
