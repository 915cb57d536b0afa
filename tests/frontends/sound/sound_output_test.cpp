// Whether the machine can play sound at all, before the audio library is loaded: each sign of a
// sound device alone is enough, and a machine without any gets the silent speaker.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontends/sound/speaker.h"

namespace zarb {
namespace {

// A pretend machine as plain data. Whatever a case leaves out counts as unset, nonexistent or
// empty, so each row lists only what matters to it.
struct Machine {
    std::map<std::string, std::string> environment;
    std::set<std::string> paths;
    std::map<std::string, std::vector<std::string>> folders;
};

// Answers the check's three questions from m instead of the real environment and disk, so the
// result does not depend on the host running the test.
bool canPlay(const Machine& m) {
    return soundOutputPresent(
        [&](const char* name) -> const char* {
            // An unset variable gives null, as getenv does; otherwise the pointer aims into the
            // map's own string, which m keeps alive during the call.
            auto found = m.environment.find(name);
            return found == m.environment.end() ? nullptr : found->second.c_str();
        },
        [&](const std::string& path) { return m.paths.count(path) > 0; },
        [&](const std::string& folder) {
            // An unlisted folder reads as empty, so a missing /dev/snd and a bare one look alike.
            auto found = m.folders.find(folder);
            return found == m.folders.end() ? std::vector<std::string>{} : found->second;
        });
}

TEST(SoundOutput, AnySignOfADeviceIsEnoughAndNoneMeansSilence) {
    // On its own this variable is no sign of sound. It picks whose sockets count: with 1000 here,
    // /run/user/1001/pipewire-0 must give false.
    const std::map<std::string, std::string> runtime = {{"XDG_RUNTIME_DIR", "/run/user/1000"}};
    // In /dev/snd names a final p means playback and a final c capture, so pcmC0D0c without
    // pcmC0D0p expects false.
    struct Case {
        const char* what;
        Machine machine;
        bool expected;
    } cases[] = {
        {"nothing at all", {runtime, {}, {}}, false},
        {"an empty driver name", {{{"SDL_AUDIODRIVER", ""}}, {}, {}}, false},
        {"a driver asked for", {{{"SDL_AUDIODRIVER", "disk"}}, {}, {}}, true},
        {"a device asked for", {{{"AUDIODEV", "hw:1"}}, {}, {}}, true},
        {"a sound server elsewhere", {{{"PULSE_SERVER", "tcp:speakers"}}, {}, {}}, true},
        {"a card's playback device", {{}, {}, {{"/dev/snd", {"controlC0", "pcmC0D0c", "pcmC0D0p", "timer"}}}}, true},
        {"a card that only records", {{}, {}, {{"/dev/snd", {"controlC0", "pcmC0D0c", "timer"}}}}, false},
        {"the user's sound server", {runtime, {"/run/user/1000/pulse/native"}, {}}, true},
        {"the user's media server", {runtime, {"/run/user/1000/pipewire-0"}, {}}, true},
        {"another user's server only", {runtime, {"/run/user/1001/pipewire-0"}, {}}, false},
        {"the system's sound server", {{}, {"/run/pulse/native"}, {}}, true},
        {"an old sound device", {{}, {"/dev/dsp"}, {}}, true},
        {"a JACK server", {{}, {}, {{"/dev/shm", {"jack-1000-0"}}}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canPlay(c.machine), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zarb
