#include "frontends/web/page_recording.h"

#include <emscripten.h>

#include <chrono>
#include <string>

#include "console/session_recording.h"

// clang-format off
EM_JS(int, zarb_js_replay_size, (), {
    return Module.zarbPage.replay ? Module.zarbPage.replay.length : 0;
});
EM_JS(void, zarb_js_replay_bytes, (uint8_t* out), { HEAPU8.set(Module.zarbPage.replay, out); });
EM_JS(void, zarb_js_recorded, (const uint8_t* bytes, int size), {
    Module.zarbPage.recorded(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, zarb_js_replay_verdict, (const char* text), {
    Module.zarbPage.replayVerdict(UTF8ToString(text));
});
// clang-format on

namespace zarb::web {
namespace {

recording::DeviceSet setOf(Devices& d) { return {&d.display, &d.keyboard, &d.speaker, &d.clock, &d.random, &d.files}; }
Devices devicesOf(const recording::DeviceSet& s) {
    return {*s.display, *s.keyboard, *s.speaker, *s.clock, *s.random, *s.files};
}

int record(recording::Program program, const std::vector<uint8_t>& table, Devices& devices, const RunOn& run) {
    recording::RecorderOptions options;
    options.program = program;
    options.gameVersion = "web";
    options.deliveredTable = &table;
    const auto start = std::chrono::steady_clock::now();
    options.now = [start] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    recording::Recorder recorder(setOf(devices), options);
    Devices wrapped = devicesOf(recorder.devices());
    const int code = run(wrapped);
    const std::vector<uint8_t> bytes = recording::encode(recorder.finish(static_cast<uint32_t>(code & 0xFF)));
    zarb_js_recorded(bytes.data(), static_cast<int>(bytes.size()));
    return code;
}

int play(recording::Program program, const std::vector<uint8_t>& table, Devices& devices, const RunOn& run) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(zarb_js_replay_size()));
    zarb_js_replay_bytes(bytes.data());
    const recording::Decoded decoded = recording::decode(bytes);
    std::string refusal;
    if (!decoded.recording)
        refusal = decoded.error->message;
    else if (decoded.recording->program != program)
        refusal = std::string("this is a recording of ") + recording::programName(decoded.recording->program) +
                  ", not of " + recording::programName(program);
    if (!refusal.empty()) {
        zarb_js_replay_verdict(("Not played: " + refusal + ".").c_str());
        return 65;
    }
    recording::ViewerControls controls(devices.keyboard, devices.clock, 1);
    recording::PlaybackOptions options;
    options.deliveredTable = &table;
    options.wait = [&controls](uint32_t ms) { controls.wait(ms); };
    options.stopAsProgramEnd = true;
    recording::Playback playback(*decoded.recording,
                                 {&devices.display, nullptr, &devices.speaker, &controls, nullptr, nullptr}, options);
    Devices wrapped = devicesOf(playback.devices());
    const int code = run(wrapped);
    if (controls.ended()) {
        zarb_js_replay_verdict("The playback was ended.");
        return 0;
    }
    std::optional<recording::PlaybackStop> stop = playback.stopped();
    if (!stop) stop = playback.finish(static_cast<uint32_t>(code & 0xFF));
    if (!stop) {
        zarb_js_replay_verdict(("Replay ok: " + std::to_string(playback.steps()) + " steps.").c_str());
        return 0;
    }
    zarb_js_replay_verdict(("The replay differs from the recording: " + stop->message + ".").c_str());
    return 1;
}

}  // namespace

RunLayer pageSessionLayer(recording::Program program, const std::vector<uint8_t>& deliveredTable) {
    return [program, &deliveredTable](Devices& devices, const RunOn& run) {
        return zarb_js_replay_size() > 0 ? play(program, deliveredTable, devices, run)
                                         : record(program, deliveredTable, devices, run);
    };
}

}  // namespace zarb::web
