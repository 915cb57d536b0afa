// How fast the game shows its first screen on a real (pseudo) terminal and how much memory it
// holds there, side by side with the snake games of the machine where they are installed
// (nsnake, and worm of bsdgames) and with a bare loop that draws one line: the time from exec to
// the first screen, the peak memory and the shared libraries mapped.
// bench/run calls it: start_bench ZARB [BASELINE_ZARB]; START_BENCH_LAUNCHES sets the launches.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/pty_harness.h"

using namespace std::chrono_literals;
using zarb::e2e::PtySession;

namespace {

using zarb::e2e::onPath;

const std::string kUnit10("\x0a\x00", 2);

// The peak resident memory so far, KiB.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The shared libraries mapped, the dynamic loader included.
int librariesMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        if (file.find(".so") != std::string::npos) files.insert(file);
    }
    return static_cast<int>(files.size());
}

// A program to launch, and what its first screen shows.
struct Launch {
    std::string name;
    std::string program;
    std::vector<std::string> environment;
    std::string settings;  // zarbset.dat, when not empty
    std::function<bool(const PtySession&)> firstScreen;
};

struct StartFigures {
    std::vector<double> ms;  // exec to the first screen, one a launch, sorted
    long peak = -1;          // the most of every launch's peak, KiB, a second after its first screen
    int libraries = -1;
    bool measured() const { return !ms.empty(); }
    double at(double share) const { return ms[static_cast<std::size_t>(share * double(ms.size() - 1) + 0.5)]; }
};

StartFigures measure(const Launch& launch, int launches) {
    StartFigures f;
    if (!onPath(launch.program)) return f;
    for (int i = 0; i < launches; ++i) {
        PtySession s;
        if (!launch.settings.empty()) s.writeFile("zarbset.dat", launch.settings);
        const auto start = std::chrono::steady_clock::now();
        s.start(launch.program, launch.environment);
        if (!s.waitUntil([&] { return launch.firstScreen(s); }, 10s)) {
            if (std::getenv("START_BENCH_SHOW")) std::fprintf(stderr, "%s\n", s.screenText().c_str());
            return {};
        }
        f.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        s.pump(1s);  // the memory of what follows the first screen (the intro's tones) counts too
        f.peak = std::max(f.peak, peakKiB(s.pid()));
        f.libraries = std::max(f.libraries, librariesMapped(s.pid()));
        s.sendSignal(SIGKILL);
        s.waitForExit(2s);
    }
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

// The least a program on a terminal can do: one line drawn, then a wait for a key.
[[noreturn]] void bareLoop() {
    const std::string frame = "\x1b[2;3H\x1b[38;5;34m" + std::string(60, '#') + "\x1b[2;3H";
    if (write(STDOUT_FILENO, frame.data(), frame.size()) < 0) _exit(1);
    char b[64];
    while (read(STDIN_FILENO, b, sizeof b) > 0) {
    }
    _exit(0);
}

bool anyGlyph(const PtySession& s, uint8_t glyph, int fromRow = 1, int toRow = 50) {
    for (int row = fromRow; row <= toRow; ++row) {
        for (int column = 1; column <= s.columns(); ++column) {
            if (s.glyph(column, row) == glyph) return true;
        }
    }
    return false;
}

// zarb's first screen: the studio's banner in blocks over the start of the bar.
bool zarbFirstScreen(const PtySession& s) { return s.alternateScreen() && anyGlyph(s, 0xdb); }

std::string cell(double value, int precision) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("START_BENCH_BARE")) bareLoop();
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s ZARB [BASELINE_ZARB]\n", argv[0]);
        return 2;
    }
    const char* count = std::getenv("START_BENCH_LAUNCHES");
    const int launches = count ? std::max(1, std::atoi(count)) : 20;
    const std::string worm = onPath("worm") ? "worm" : "/usr/games/worm";
    const std::string nsnake = onPath("nsnake") ? "nsnake" : "/usr/games/nsnake";
    // The sound as the machine has it: the figures are for no sound device where it has no card
    // and no sound server.
    const std::vector<std::string> noSound = {};
    std::vector<Launch> programs = {
        {"worm", worm, {}, "", [](const PtySession& s) { return anyGlyph(s, '@'); }},
        {"nsnake", nsnake, {}, "", [](const PtySession& s) { return s.screenContains("Arcade Mode"); }},
        {"bare loop", argv[0], {"START_BENCH_BARE=1"}, "", [](const PtySession& s) { return s.glyph(3, 2) == '#'; }},
    };
    if (argc == 3) programs.push_back({"baseline", argv[2], noSound, kUnit10, zarbFirstScreen});
    programs.push_back({"zarb", argv[1], noSound, kUnit10, zarbFirstScreen});

    std::printf("start on the terminal (80 x 50 pseudo-terminal, %d launches each, sound devices: %s;\n"
                "'-': not installed or not measured)\n", launches, access("/dev/snd", F_OK) == 0 ? "a card" : "none");
    std::printf("  %-12s %28s %12s %10s\n", "program", "exec to first screen, ms", "peak, KiB", "libraries");
    std::printf("  %-12s %28s\n", "", "min / median / max");
    std::vector<StartFigures> figures;
    for (const Launch& launch : programs) {
        figures.push_back(measure(launch, launches));
        const StartFigures& f = figures.back();
        const std::string times =
            f.measured() ? cell(f.ms.front(), 1) + " / " + cell(f.at(0.5), 1) + " / " + cell(f.ms.back(), 1) : "-";
        std::printf("  %-12s %28s %12s %10s\n", launch.name.c_str(), times.c_str(),
                    f.measured() ? std::to_string(f.peak).c_str() : "-",
                    f.measured() ? std::to_string(f.libraries).c_str() : "-");
    }
    const StartFigures& wormFigures = figures[0];
    const StartFigures& zarb = figures.back();
    if (!zarb.measured()) {
        std::printf("  zarb showed no first screen: MISSED\n");
        return 1;
    }
    if (wormFigures.measured()) {
        const double limit = 1.5 * wormFigures.at(0.5);
        std::printf("  %-52s %8.2f ms (target <= %.2f, 1.5 x worm's median) %s\n", "zarb's median start",
                    zarb.at(0.5), limit, zarb.at(0.5) <= limit ? "ok" : "MISSED");
    } else {
        std::printf("  %-52s worm is not installed\n", "zarb's median start against worm's");
    }
    std::printf("  %-52s %8.2f ms (target <= 10) %s\n", "zarb's slowest start", zarb.ms.back(),
                zarb.ms.back() <= 10 ? "ok" : "MISSED");
    std::printf("  %-52s %8ld KiB (target <= 4096) %s\n", "zarb's peak memory", zarb.peak,
                zarb.peak <= 4096 ? "ok" : "MISSED");
    return 0;
}
