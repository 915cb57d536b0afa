// The window's measurements for bench/run, on a virtual desktop of its own (Xvfb): processor
// use while the menu waits and while the worm runs at delay unit 10, redraws a blink period,
// the time from present to the frame being in the display server's hands (a worm step and a
// full repaint at scale 2), start-up to the first frame, peak memory, and what the setup
// program beside the game costs while its cursor blinks.
//   window_bench ZARB
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/window_clock.h"
#include "frontends/window/window_screen.h"
#include "tests/harness/window_harness.h"

using namespace zarb;
using namespace zarb::windowtest;
using Steady = std::chrono::steady_clock;

namespace {

int missed = 0;

void report(const char* what, double value, const char* unit, double target, bool below = true) {
    const bool ok = target <= 0 || (below ? value < target : value > target);
    if (!ok) ++missed;
    if (target > 0)
        std::printf("  %-58s %10.3f %-6s (target %s %g)%s\n", what, value, unit, below ? "<" : ">", target,
                    ok ? "" : "  MISSED");
    else
        std::printf("  %-58s %10.3f %s\n", what, value, unit);
}

// Processor time of all the process's threads, to the nanosecond.
double processCpuSeconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        long long runNs = 0;
        if (in >> runNs) total += static_cast<double>(runNs) / 1e9;
    }
    return total;
}

// Times the process's threads went to sleep of their own accord: its wake-ups.
long long wakeUps(pid_t pid) {
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
    }
    return total;
}

long peakKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<int64_t> v, double p) {
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]) / 1e6;
}

// The first frame is there: something not black.
bool showsAnything(const Shot& shot) {
    for (int y = 0; y < shot.height(); y += 16)
        for (int x = 0; x < shot.width(); x += 16)
            if (shot.pixel(x, y) & 0xFFFFFF) return true;
    return false;
}

bool menuCursorOn(const Shot& shot, int row) { return shot.cell(30, row).glyph == 2 && shot.cell(30, row).foreground == 5; }

// The screen itself, in this process: presents timed from the call until the display server
// has the pixels, and the wait that serves the blink.
void measureScreen(const VirtualDesktop& desktop) {
    setenv("DISPLAY", desktop.name().c_str(), 1);
    window::WindowOptions options;
    options.scale = 2;
    options.programName = "window_bench";
    window::WindowScreen screen(options);
    ScreenGrid grid;
    grid.fill({219, 0x02});
    screen.present(grid, 80, 50, TextMode::Text80x50);

    std::vector<int64_t> steps, repaints;
    for (int i = 0; i < 300; ++i) {  // a worm step: the old head becomes body, a new head
        const int column = 2 + i % 40;
        grid.at(column, 10) = {219, 0x0E};
        grid.at(column + 1, 10) = {2, 0x05};
        grid.at(60, 5) = {static_cast<uint8_t>('0' + i % 10), 0x2A};  // the panel's counter
        screen.present(grid, 80, 50, TextMode::Text80x50);
        steps.push_back(screen.stats().lastPresentNs);
    }
    for (int i = 0; i < 60; ++i) {  // every cell changes: a new screen
        grid.fill({static_cast<uint8_t>(i % 2 ? 219 : 'x'), static_cast<uint8_t>(0x01 + i % 7)});
        screen.present(grid, 80, 50, TextMode::Text80x50);
        repaints.push_back(screen.stats().lastPresentNs);
    }
    report("present to shown, a worm step, scale 2 (median)", percentile(steps, 0.5), "ms", 2.0);
    report("present to shown, a worm step, scale 2 (99th percentile)", percentile(steps, 0.99), "ms", 0);
    report("present to shown, a full repaint, scale 2 (median)", percentile(repaints, 0.5), "ms", 0);

    // Waiting with a blinking cell and the cursor on the screen: two redraws a blink period.
    grid.fill({32, 0x07});
    grid.at(10, 10) = {'A', 0x8F};
    screen.present(grid, 20, 20, TextMode::Text80x50);
    const uint64_t redrawsBefore = screen.stats().redraws;
    const double cpuBefore = selfCpuSeconds();
    constexpr int kPeriods = 8;
    const int64_t span = kPeriods * 2 * pixels::kBlinkHalfPeriodUs * 1000;
    screen.waitUntil(window::WindowScreen::nowNs() + span);
    // Two a period, and one more where the span starts or ends inside a half period.
    report("redraws in 8 blink periods while waiting (blink + cursor)",
           static_cast<double>(screen.stats().redraws - redrawsBefore), "", 2 * kPeriods + 1.5);
    report("processor while waiting with blink, % of one core",
           100.0 * (selfCpuSeconds() - cpuBefore) / (static_cast<double>(span) / 1e9), "%", 0.1);

    // A pause ends at its deadline, blink or not: the late part of 100 pauses of 10 ms.
    window::WindowClock clock(screen);
    std::vector<int64_t> late;
    for (int i = 0; i < 100; ++i) {
        const int64_t start = window::WindowScreen::nowNs();
        clock.sleep(10);
        late.push_back(window::WindowScreen::nowNs() - start - 10'000'000);
    }
    report("a pause of 10 ms ends late by (median)", percentile(late, 0.5), "ms", 0.5);
    report("a pause of 10 ms ends late by (99th percentile)", percentile(late, 0.99), "ms", 0);
}

void measureProgram(const VirtualDesktop& desktop, const std::string& zarb) {
    WindowSession s(const_cast<VirtualDesktop&>(desktop));
    s.writeFile("zarbset.dat", std::string("\x0A\x00", 2));
    const auto start = Steady::now();
    s.start(zarb, {"--window", "--scale", "2"});
    if (!s.waitForWindow() || !s.waitUntil(showsAnything)) {
        std::printf("  the program showed no window\n%s", s.output().c_str());
        ++missed;
        return;
    }
    report("start-up to the first frame (polled every 15 ms)",
           std::chrono::duration<double, std::milli>(Steady::now() - start).count(), "ms", 0);
    if (!s.waitUntil([](const Shot& shot) { return menuCursorOn(shot, 23); }, 60s)) {
        std::printf("  no menu\n");
        ++missed;
        return;
    }
    const pid_t pid = s.pid();
    const auto cpuOver = [&](std::chrono::milliseconds span) {
        const double before = processCpuSeconds(pid);
        std::this_thread::sleep_for(span);
        return processCpuSeconds(pid) - before;
    };
    const double waiting = cpuOver(10s);
    report("processor while the menu waits 10 s, % of one core", 100.0 * waiting / 10.0, "%", 0.1);

    s.key("Return");
    if (!s.waitUntil([](const Shot& shot) { return shot.cell(2, 2).glyph == 2; })) {
        std::printf("  no campaign\n");
        ++missed;
        return;
    }
    s.type("x");  // the worm runs right along row 2: 47 steps of 100 ms to the border
    std::this_thread::sleep_for(200ms);
    const double playing = cpuOver(3s);
    report("processor while playing at delay unit 10, % of one core", 100.0 * playing / 3.0, "%", 0);
    report("processor per worm step at delay unit 10", 1000.0 * playing / 30.0, "ms", 0);
    report("peak memory of the program in the window", static_cast<double>(peakKilobytes(pid)) / 1024.0, "MB", 60);
    s.closeWindow();
    s.waitForExit();
}

// The setup program waits for its answer with the text cursor blinking under it: what a
// blinking screen costs the window program.
void measureBlinkingProgram(const VirtualDesktop& desktop, const std::string& zarbset) {
    WindowSession s(const_cast<VirtualDesktop&>(desktop));
    s.start(zarbset, {"--window", "--scale", "2"});
    if (!s.waitForWindow() || !s.waitUntil(showsAnything)) {
        std::printf("  the setup program showed no window\n%s", s.output().c_str());
        ++missed;
        return;
    }
    std::this_thread::sleep_for(1s);
    const pid_t pid = s.pid();
    const double cpuBefore = processCpuSeconds(pid);
    const long long wakesBefore = wakeUps(pid);
    std::this_thread::sleep_for(10s);
    const double cpu = processCpuSeconds(pid) - cpuBefore;
    report("processor while the setup's cursor blinks, % of one core", 100.0 * cpu / 10.0, "%", 0.05);
    report("its wake-ups a second (blink deadlines: 4.375)", static_cast<double>(wakeUps(pid) - wakesBefore) / 10.0,
           "", 0);
    s.key("Escape");
    s.waitForExit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench ZARB\n");
        return 64;
    }
    VirtualDesktop desktop;
    if (!desktop.running()) {
        std::printf("  no Xvfb: nothing measured\n");
        return 0;
    }
    measureScreen(desktop);
    measureProgram(desktop, argv[1]);
    const std::filesystem::path zarbset = std::filesystem::path(argv[1]).parent_path() / "zarbset";
    if (std::filesystem::exists(zarbset)) measureBlinkingProgram(desktop, zarbset.string());
    return missed == 0 ? 0 : 1;
}
