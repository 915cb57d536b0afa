#include "frontends/web/page_recording.h"

#include <emscripten.h>

#include <cctype>
#include <string>

#include "content/missing_files.h"
#include "session/layers.h"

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

// Every session is recorded: the page gets the recording when the program ends, and the
// session so far each time the main menu is back after a campaign or a match.
int record(recording::Program program, const std::vector<uint8_t>& table, Devices& devices, const RunOn& run) {
    // A first visit's files are made before the session starts, as the launcher makes a
    // player's folder natively: the recording then starts from them (the delivered ones cost
    // only a mark) and plays where nothing makes them during the session. Storage that takes
    // no files is left to the program, which stops with the error as it always did.
    (void)provideMissingFiles(devices.files, table);
    const auto handOver = [](void (*to)(const uint8_t*, int)) {
        return [to](const recording::Recording& rec) {
            const std::vector<uint8_t> bytes = recording::encode(rec);
            to(bytes.data(), static_cast<int>(bytes.size()));
        };
    };
    return recordSession({program, &table}, devices, run, handOver(zarb_js_recorded),
                         handOver(zarb_js_recorded_so_far));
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
