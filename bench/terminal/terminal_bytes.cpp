// Keeps every byte the programs write to the terminal in a set of whole sessions, one file a
// session, for each terminal type in a locale with and without UTF-8: the probe's small and
// full changes, resizes through the size notice, a stop with no shell to continue it, the
// ends (key, Ctrl+C, SIGTERM, a crash), the run-time error stop with its message, and the
// recordings played back (a campaign and a match recorded here, the golden main menu and
// setup). Two builds' files compared byte for byte show that a change left what the terminal
// gets exactly as it was (scripts/compare-terminal-bytes).
// Usage: terminal_bytes record RECORDINGS_FOLDER ZARB
//        terminal_bytes sessions OUT_FOLDER ZARB ZARBSET TERM_PROBE RECORDINGS_FOLDER
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/game_screen.h"
#include "tests/harness/pty_harness.h"

using zarb::e2e::PtySession;
namespace keys = zarb::e2e::keys;
using zarb::e2e::menuCursorOn;
using zarb::e2e::settingsFor;
using namespace std::chrono_literals;

namespace {

struct Programs {
    std::string zarb, zarbset, probe, recordings;
};

// Waits for the program's answer to what was just sent: new output, then the program asleep
// in its wait with all of it read.
bool answered(PtySession& s, uint64_t before) {
    return s.waitUntil([&] { return s.bytesReceived() > before; }) && s.waitUntilIdle();
}

bool probeKeys(PtySession& s, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        const uint64_t before = s.bytesReceived();
        s.type(key);
        if (!answered(s, before)) return false;
    }
    return true;
}

bool resizeTo(PtySession& s, int columns, int rows) {
    const uint64_t before = s.bytesReceived();
    s.resize(columns, rows);
    return answered(s, before);
}

bool signalled(PtySession& s, int signal) {
    const uint64_t before = s.bytesReceived();
    s.sendSignal(signal);
    return answered(s, before);
}

using Scenario = std::function<bool(PtySession&, const Programs&, const std::vector<std::string>&)>;

struct Named {
    const char* name;
    Scenario run;
};

bool startProbe(PtySession& s, const Programs& p, const std::vector<std::string>& env) {
    s.start(p.probe, env);
    return s.waitUntilIdle() && s.bytesReceived() > 0;
}

bool replay(PtySession& s, const std::string& program, const std::string& recording,
            const std::vector<std::string>& env) {
    s.start(program, env, {"--replay", recording, "--speed", "64"});
    return s.waitForExit(120s).has_value();
}

// A campaign: two attempts lost, the high score table passed, the game ended from the menu.
bool recordCampaign(const std::string& recording, const std::string& zarb) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(1));
    s.writeFile("zarbdata.dat", std::string(3900, '\0'));
    s.start(zarb, {}, {"--record", recording});
    bool ok = s.waitForText("KONEC") && s.waitUntil([&] { return menuCursorOn(s, 23); });
    s.type(keys::kEnter);
    ok = ok && s.waitForText("ZIVOTY");
    s.type("x");  // the worm runs right along row 2 into the border
    ok = ok && s.waitUntil([&] { return s.glyph(50, 2) == 2; });
    s.type("x");
    ok = ok && s.waitForText(" STRACIS ");
    s.type(keys::kEnter);
    s.type("x");
    ok = ok && s.waitUntil([&] { return s.glyph(2, 2) == 2 && !s.screenContains("STRACIS"); });
    s.type(keys::kEsc);
    s.type(keys::kEsc);
    ok = ok && s.waitForText(" PROHRAL SI ");
    s.type(keys::kEnter);
    s.type("x");
    ok = ok && s.waitForText("HRAC 1");
    s.type("x");
    ok = ok && s.waitUntil([&] { return menuCursorOn(s, 31); });
    s.type(keys::kDown);
    s.type(keys::kEnter);
    return ok && s.waitForExit() == 0;
}

// A match: both players steer a while, Esc back to the menu, the game ended from there.
bool recordMatch(const std::string& recording, const std::string& zarb) {
    PtySession s;
    s.writeFile("zarbset.dat", settingsFor(10));
    s.writeFile("zarbdata.dat", std::string(3900, '\0'));
    s.start(zarb, {}, {"--record", recording});
    bool ok = s.waitForText("KONEC") && s.waitUntil([&] { return menuCursorOn(s, 23); });
    s.type(keys::kDown);
    ok = ok && s.waitUntil([&] { return menuCursorOn(s, 25); });
    s.type(keys::kEnter);
    ok = ok && s.waitForText("HRAC 2") && s.waitUntilIdle();
    s.type("x");
    s.type(keys::kDown);
    s.type("w");
    s.pump(1500ms);
    s.type(keys::kEsc);
    ok = ok && s.waitUntil([&] { return s.screenContains("KONEC") && menuCursorOn(s, 25); }) && s.waitUntilIdle();
    s.type(keys::kUp);
    ok = ok && s.waitUntil([&] { return menuCursorOn(s, 23); });
    s.type(keys::kUp);
    s.type(keys::kEnter);
    return ok && s.waitForExit() == 0;
}

const Named kScenarios[] = {
    {"probe",
     [](PtySession& s, const Programs& p, const auto& env) {
         // One cell, the same cell back, every cell; larger, too small twice, large enough;
         // a stop nobody continues; then the end by key.
         return startProbe(s, p, env) && probeKeys(s, {"c", "c", "f"}) && resizeTo(s, 100, 60) &&
                resizeTo(s, 80, 24) && resizeTo(s, 60, 20) && resizeTo(s, 80, 50) && probeKeys(s, {"c"}) &&
                signalled(s, SIGTSTP) && probeKeys(s, {"f"}) && (s.type("q"), s.waitForExit() == 0);
     }},
    {"probe-ctrl-c",
     [](PtySession& s, const Programs& p, const auto& env) {
         return startProbe(s, p, env) && (s.type("\x03"), s.waitForExit() == 255);
     }},
    {"probe-sigterm",
     [](PtySession& s, const Programs& p, const auto& env) {
         return startProbe(s, p, env) && (s.sendSignal(SIGTERM), s.waitForExit() == 128 + SIGTERM);
     }},
    {"probe-crash",
     [](PtySession& s, const Programs& p, const auto& env) {
         return startProbe(s, p, env) && (s.sendSignal(SIGSEGV), s.waitForExit() == 128 + SIGSEGV);
     }},
    {"probe-small-start",
     [](PtySession& s, const Programs& p, const auto& env) {
         // Started too small: the notice first, the screen once there is room.
         s.resize(70, 30);
         return startProbe(s, p, env) && resizeTo(s, 80, 50) && (s.type("q"), s.waitForExit() == 0);
     }},
    {"zarb-runtime-error",
     [](PtySession& s, const Programs& p, const auto& env) {
         s.start(p.zarb, env);  // no settings file: the run-time error stop, its message kept
         return s.waitForExit() == 2;
     }},
    {"replay-main-menu",
     [](PtySession& s, const Programs& p, const auto& env) {
         return replay(s, p.zarb, p.recordings + "/main_menu.zarbreplay", env);
     }},
    {"replay-campaign",
     [](PtySession& s, const Programs& p, const auto& env) {
         return replay(s, p.zarb, p.recordings + "/campaign.zarbreplay", env);
     }},
    {"replay-match",
     [](PtySession& s, const Programs& p, const auto& env) {
         return replay(s, p.zarb, p.recordings + "/match.zarbreplay", env);
     }},
    {"replay-zarbset",
     [](PtySession& s, const Programs& p, const auto& env) {
         return replay(s, p.zarbset, p.recordings + "/zarbset.zarbreplay", env);
     }},
};

const char* const kTerms[] = {"xterm-256color", "xterm", "vt100", "linux", "screen-256color", "ansi",
                              "rxvt-unicode",  // 88 colours: the 16-colour pens
                              "vt52"};         // a cursor address that is not ANSI's
const char* const kLocales[] = {"C.UTF-8", "C"};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc == 4) {
        const std::filesystem::path folder = std::filesystem::absolute(argv[2]);
        std::filesystem::create_directories(folder);
        const std::string zarb = std::filesystem::absolute(argv[3]).string();
        const bool campaign = recordCampaign((folder / "campaign.zarbreplay").string(), zarb);
        const bool match = recordMatch((folder / "match.zarbreplay").string(), zarb);
        if (!campaign || !match) std::fprintf(stderr, "the %s was not recorded whole\n", campaign ? "match" : "campaign");
        return campaign && match ? 0 : 1;
    }
    if (mode != "sessions" || argc != 7) {
        std::fprintf(stderr,
                     "usage: %s record RECORDINGS_FOLDER ZARB\n"
                     "       %s sessions OUT_FOLDER ZARB ZARBSET TERM_PROBE RECORDINGS_FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    auto absolute = [](const char* path) { return std::filesystem::absolute(path).string(); };
    const Programs programs{absolute(argv[3]), absolute(argv[4]), absolute(argv[5]), absolute(argv[6])};
    int failures = 0;
    for (const char* term : kTerms) {
        for (const char* locale : kLocales) {
            const std::vector<std::string> env = {std::string("TERM=") + term, std::string("LC_ALL=") + locale,
                                                  "ASAN_OPTIONS=handle_segv=0:detect_leaks=0"};
            for (const Named& scenario : kScenarios) {
                PtySession s;
                const bool ok = scenario.run(s, programs, env);
                const std::string name = std::string(term) + "." + locale + "." + scenario.name;
                std::ofstream(out / (name + ".bytes"), std::ios::binary) << s.output();
                std::printf("%-50s %8zu bytes%s\n", name.c_str(), s.output().size(), ok ? "" : "  (did not run through)");
                if (!ok) ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
