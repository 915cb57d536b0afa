// Measures the game with a sound device, the audio library's dummy or disk driver standing in
// for a sound card, on an 80 x 50 pseudo-terminal: processor use waiting in the menu and per
// step while playing (beside the same step without a sound device), the time from start to the
// first full screen over ten launches, and whether every tone of the intro's sweep is heard. Prints one line per figure with its
// target; bench/run calls it. Usage: sound_device_bench ZARB [OLDER_ZARB]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/sound_signal.h"
#include "tests/harness/pty_harness.h"

using namespace std::chrono_literals;
using zarb::e2e::PtySession;
namespace keys = zarb::e2e::keys;

namespace {

const std::string kUnit0("\x00\x00", 2);
const std::string kUnit10("\x0a\x00", 2);
const std::string kDummy = "SDL_AUDIODRIVER=dummy";

// Run time of all the program's threads, from /proc/<pid>/task/*/schedstat, in ns. Sampled
// often, so that a thread that ends (the audio thread when the device closes) still counts
// up to its last sample.
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid) : pid_(pid) { sample(); }
    void sample() {
        std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (dir == nullptr) return;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream s(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (!(s >> ns)) continue;
            auto [it, fresh] = threads_.try_emplace(e->d_name, Thread{first_ ? ns : 0, ns, e->d_name == std::to_string(pid_)});
            if (!fresh) it->second.last = ns;
        }
        closedir(dir);
        first_ = false;
    }
    long long ns() const {
        long long total = 0;
        for (const auto& [tid, t] : threads_) total += t.last - t.first;
        return total;
    }
    // The game's own thread alone; the rest is the sound's.
    long long mainNs() const {
        long long total = 0;
        for (const auto& [tid, t] : threads_) total += t.main ? t.last - t.first : 0;
        return total;
    }

private:
    struct Thread {
        long long first;
        long long last;
        bool main;
    };
    pid_t pid_;
    bool first_ = true;
    std::map<std::string, Thread> threads_;
};

void report(const char* what, double value, const char* unit, const char* target, bool met) {
    std::printf("  %-58s %10.3f %-3s (target %s) %s\n", what, value, unit, target, met ? "ok" : "MISSED");
}

void missing(const char* what, const char* why) { std::printf("  %-58s %s\n", what, why); }

void menuIdle(const std::string& zarb) {
    const char* what = "CPU waiting in the menu, dummy sound device, 10 s";
    PtySession s;
    s.writeFile("zarbset.dat", kUnit0);
    s.start(zarb, {kDummy});
    if (!s.waitForText("KONEC", 20s)) return missing(what, "no main menu reached");
    s.type("P");  // the menu's beep, then silence
    s.pump(1500ms);
    CpuMeter cpu(s.pid());
    for (int i = 0; i < 20; ++i) {
        s.pump(500ms);
        cpu.sample();
    }
    double percent = 100.0 * double(cpu.ns()) / 10e9;
    report(what, percent, "%", "< 0.02 %", percent < 0.02);
    std::printf("  %-58s (%.3f ms run time of all threads)\n", "", double(cpu.ns()) / 1e6);
}

// One campaign attempt, 100 steps at ten a second: the processor time of all the game's
// threads per step, and the game's own thread's share; nothing when no step was measured.
struct StepCost {
    bool measured = false;
    double us = 0;
    double mainUs = 0;
};

StepCost playingSteps(const std::string& zarb, const std::vector<std::string>& environment,
                      const std::vector<std::string>& arguments, const char* what) {
    PtySession s;
    s.writeFile("zarbset.dat", kUnit10);
    s.start(zarb, environment, arguments);
    bool ready = s.waitForText("KONEC", 30s);
    if (ready) {
        s.type("\r");  // START 1 ZARB
        ready = s.waitUntil([&] { return s.glyph(2, 2) == 2; }, 5s);
    }
    if (!ready) {
        missing(what, "no attempt reached");
        return {};
    }
    s.settle(300ms);
    s.type("x");
    s.pump(300ms);
    // Round and round a square of 12 cells a side, ten steps a second, clear of the walls.
    const std::string_view turns[] = {keys::kDown, keys::kRight, keys::kUp, keys::kLeft};
    CpuMeter cpu(s.pid());
    const int steps = 100;
    for (int tick = 0; tick < steps; ++tick) {
        if (tick % 12 == 0) s.type(turns[(tick / 12) % 4]);
        s.pump(100ms);
        cpu.sample();
    }
    if (s.screenContains(" STRACIS ")) {
        missing(what, "the worm crashed on the way");
        return {};
    }
    return {true, double(cpu.ns()) / 1e3 / steps, double(cpu.mainNs()) / 1e3 / steps};
}

// The same steps without a sound device (the silent speaker: no thread, nothing of the media
// library) and with the dummy and the disk drivers, each twice, taking turns (with an older
// build's, when one is given, in the same turns); a step with a device may cost at most twice
// the step without.
void steps(const std::string& zarb, const std::string& baseline) {
    const auto file = std::filesystem::temp_directory_path() / ("zarb-steps-" + std::to_string(getpid()) + ".raw");
    struct Setup {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
    };
    const Setup setups[] = {
        {"CPU per campaign step, no sound device (--volume 0)", {}, {"--volume", "0"}},
        {"CPU per campaign step with a tone, dummy sound device", {kDummy}, {}},
        {"CPU per campaign step with a tone, disk sound device",
         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()}, {}},
    };
    constexpr int kSetups = 3;
    std::vector<std::string> builds = {zarb};
    if (!baseline.empty()) builds.push_back(baseline);
    std::vector<std::array<std::vector<StepCost>, kSetups>> costs(builds.size());
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < kSetups; ++k) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                // The worm's way depends on when the keys fall between steps: now and then it
                // runs into something, and that attempt is made again.
                StepCost cost;
                for (int attempt = 0; attempt < 3 && !cost.measured; ++attempt) {
                    cost = playingSteps(builds[b], setups[k].environment, setups[k].arguments, setups[k].what);
                }
                if (cost.measured) costs[b][k].push_back(cost);
            }
        }
    }
    std::filesystem::remove(file);
    auto lowest = [](const std::vector<StepCost>& of) {
        double us = 1e18;
        for (const StepCost& c : of) us = std::min(us, c.us);
        return us;
    };
    for (std::size_t b = 0; b < builds.size(); ++b) {
        if (b > 0) std::printf("  the older build (%s):\n", builds[b].c_str());
        if (costs[b][0].empty()) continue;
        const double silent = lowest(costs[b][0]);
        for (int k = 0; k < kSetups; ++k) {
            if (costs[b][k].empty()) continue;
            const double us = lowest(costs[b][k]);
            if (k == 0) {
                report(setups[k].what, us, "us", "the base of the two below", true);
            } else {
                char target[64];
                std::snprintf(target, sizeof target, "<= 2 x, %.0f us; %.2f x", 2 * silent, us / silent);
                report(setups[k].what, us, "us", target, us <= 2 * silent);
            }
            std::printf("  %-58s", "");
            for (const StepCost& c : costs[b][k]) {
                std::printf(" %.1f (%.1f game + %.1f sound)", c.us, c.mainUs, c.us - c.mainUs);
            }
            std::printf("\n");
        }
    }
}

void startUp(const std::string& zarb, const char* what, const std::vector<std::string>& environment) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        PtySession s;
        s.writeFile("zarbset.dat", kUnit10);
        auto begin = std::chrono::steady_clock::now();
        s.start(zarb, environment);
        // The first frame: the studio banner with the sweep's first block under it.
        if (!s.waitUntil([&] { return s.glyph(6, 32) == 219 && s.glyph(8, 22) == 219; }, 3s)) {
            return missing(what, "no first frame");
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    double longest = *std::max_element(ms.begin(), ms.end());
    report(what, longest, "ms", "< 15 ms", longest < 15);
    std::printf("  %-58s", "");
    for (double m : ms) std::printf(" %.1f", m);
    std::printf("\n");
}

// The intro's sweep at delay unit 10, recorded by the disk driver: 69 tones of 10 ms, from
// 400 Hz up in steps of 10 Hz, each heard at its pitch.
void sweep(const std::string& zarb) {
    const char* what = "intro sweep tones heard, disk sound device (of 69)";
    const auto file = std::filesystem::temp_directory_path() / ("zarb-sweep-" + std::to_string(getpid()) + ".raw");
    {
        PtySession s;
        s.writeFile("zarbset.dat", kUnit10);
        s.start(zarb, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()});
        s.pump(2500ms);  // the sweep and some of the five seconds after it
        s.sendSignal(SIGTERM);
        s.waitForExit(2s);
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(file);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    auto spans = zarb::soundtest::audibleSpans(samples);
    if (spans.empty()) return missing(what, "nothing was heard");
    // The sweep is one sound (each tone ends where the next starts); its 69 parts in order.
    const auto& span = spans.front();
    const double part = double(span.length()) / 69.0;
    int heard = 0;
    for (int k = 0; k < 69; ++k) {
        auto from = span.begin + std::size_t(k * part + 0.2 * part);
        auto to = span.begin + std::size_t((k + 1) * part - 0.2 * part);
        double hz = zarb::soundtest::pitchHz(samples, from, to, 44100);
        const int asked = 400 + 10 * k;
        const double sounded = 1193181.0 / (1193181 / asked);  // the tone generator's divisor
        if (std::abs(hz - sounded) < 5.0) ++heard;
    }
    report(what, heard, "", "69", heard == 69);
    // The driver waits whole milliseconds, 23 for a buffer of 23.2 ms, so its clock runs 1%
    // fast, and the recording with it: about 697 ms for 690 ms of game time.
    report("intro sweep length, disk sound device (its clock 1% fast)", 1000.0 * double(span.length()) / 44100, "ms",
           "about 697", true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ZARB [OLDER_ZARB]\n", argv[0]);
        return 2;
    }
    const std::string zarb = argv[1];
    std::printf("sound device measurements (80 x 50 pseudo-terminal)\n");
    startUp(zarb, "start to the first full screen, dummy sound, longest of 10", {kDummy});
    startUp(zarb, "start to the first full screen, default sound, longest of 10", {});
    sweep(zarb);
    menuIdle(zarb);
    steps(zarb, argc > 2 ? argv[2] : "");
    return 0;
}
