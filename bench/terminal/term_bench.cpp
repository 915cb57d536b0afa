// Measures the game on a real (pseudo) terminal: processor use while it waits for a key and
// while it pauses, bytes sent for small and full screen changes, and the accuracy of pause.
// Prints one line per figure with its target; bench/run calls it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/system_clock.h"
#include "tests/e2e/pty_harness.h"

using namespace std::chrono_literals;
using zarb::e2e::PtySession;

namespace {

const std::string kUnit0("\x00\x00", 2);
const std::string kUnit1000("\xe8\x03", 2);

struct CpuTime {
    long ticks = 0;        // utime + stime of /proc/<pid>/stat
    long long ns = 0;      // run time of all threads, /proc/<pid>/task/*/schedstat
};

CpuTime cpuOf(pid_t pid) {
    CpuTime t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        t.ticks = utime + stime;
    }
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream s(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (s >> ns) t.ns += ns;
        }
        closedir(dir);
    }
    return t;
}

void report(const char* what, double value, const char* unit, const char* target, bool met) {
    std::printf("  %-52s %10.3f %-4s (target %s) %s\n", what, value, unit, target, met ? "ok" : "MISSED");
}

void missing(const char* what, const char* why) { std::printf("  %-52s %s\n", what, why); }

// Reports the share of one core the program uses over `seconds` from now, with the raw figures.
void reportIdleCpu(PtySession& s, const char* what, int seconds) {
    CpuTime before = cpuOf(s.pid());
    s.pump(std::chrono::seconds(seconds));
    CpuTime after = cpuOf(s.pid());
    const long ticks = after.ticks - before.ticks;
    const long long ns = after.ns - before.ns;
    const double percent = after.ns > 0 ? 100.0 * static_cast<double>(ns) / (seconds * 1e9)
                                         : 100.0 * static_cast<double>(ticks) / sysconf(_SC_CLK_TCK) / seconds;
    report(what, percent, "%", "< 0.1 %", percent < 0.1);
    std::printf("  %-52s (%ld clock ticks of utime+stime, %.3f ms run time of all threads)\n", "", ticks,
                static_cast<double>(ns) / 1e6);
}

// Bytes the program sends after typing `keys`, once its output has gone quiet.
uint64_t bytesFor(PtySession& s, std::string_view keys) {
    s.settle(300ms);
    uint64_t before = s.bytesReceived();
    s.type(keys);
    s.settle(300ms);
    return s.bytesReceived() - before;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ZARB TERM_PROBE\n", argv[0]);
        return 2;
    }
    const std::string zarb = argv[1];
    const std::string probe = argv[2];
    std::printf("terminal measurements (80 x 50 pseudo-terminal, xterm-256color)\n");

    {
        PtySession s;
        s.writeFile("zarbset.dat", kUnit0);  // the intro then lasts five seconds
        s.start(zarb);
        if (s.waitForText("KONEC", 20s)) {
            s.settle(500ms);
            reportIdleCpu(s, "CPU waiting in the main menu (readKey), 10 s", 10);
            uint64_t move = bytesFor(s, "P");
            report("bytes for the menu cursor's move (key P)", static_cast<double>(move), "B", "-", true);
            s.settle(300ms);
            uint64_t before = s.bytesReceived();
            s.resize(81, 50);  // a resize repaints everything
            s.settle(300ms);
            report("bytes for a full repaint of the main menu", static_cast<double>(s.bytesReceived() - before), "B",
                   "-", true);
        } else {
            missing("CPU waiting in the main menu (readKey), 10 s", "no main menu reached");
        }
    }
    {
        PtySession s;
        s.writeFile("zarbset.dat", kUnit1000);  // the intro's sweep pauses a second a block
        s.start(zarb);
        if (s.waitUntil([&] { return s.alternateScreen(); })) {
            s.pump(1s);
            reportIdleCpu(s, "CPU in the intro's pauses (delay unit 1000), 10 s", 10);
        } else {
            missing("CPU in the intro's pauses (delay unit 1000), 10 s", "the game did not start");
        }
    }
    {
        PtySession s;
        s.start(probe);
        if (s.waitUntil([&] { return s.glyph(80, 50) != 32; })) {
            uint64_t one = bytesFor(s, "c");
            report("bytes for one changed cell", static_cast<double>(one), "B", "< 40", one < 40);
            uint64_t all = bytesFor(s, "f");
            report("bytes for a full repaint (every cell changed)", static_cast<double>(all), "B", "-", true);
            s.type("q");
            s.waitForExit();
        } else {
            missing("bytes for one changed cell", "the probe did not start");
        }
    }
    {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0) return 1;
        zarb::SystemClock clock;  // waits on a wake pipe, as in the game
        clock.wakeOn(fds[0], [] {});
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            auto start = std::chrono::steady_clock::now();
            clock.sleep(100);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        double median = (ms[24] + ms[25]) / 2;
        report("pause(100) with the real clock, median of 50", median, "ms", "100 +- 1", median >= 100 && median <= 101);
        report("pause(100), longest of 50", ms.back(), "ms", "-", true);
        close(fds[0]);
        close(fds[1]);
    }
    return 0;
}
