// Measures the game on a real (pseudo) terminal: processor use while it waits for a key and
// while it pauses, bytes sent for small and full screen changes, and the accuracy of pause.
// Prints one line per figure with its target; bench/run calls it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/posix/system_clock.h"
#include "tests/harness/pty_harness.h"

using namespace std::chrono_literals;
using zarb::e2e::PtySession;

namespace {

const std::string kUnit0("\x00\x00", 2);
const std::string kUnit1000("\xe8\x03", 2);
const std::string kUnit10("\x0a\x00", 2);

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


// The head of the worm whose face stands in the playfield's columns `fromColumn`..`toColumn`:
// (column, row), or (0, 0) when none is seen.
std::pair<int, int> headIn(PtySession& s, int fromColumn, int toColumn, int fromRow, int toRow) {
    for (int row = fromRow; row <= toRow; ++row) {
        for (int column = fromColumn; column <= toColumn; ++column) {
            if (s.glyph(column, row) == 2) return {column, row};
        }
    }
    return {0, 0};
}

// Bytes the game sends for each of the next `steps` steps: a step is seen when the head found
// by `head` moves, and its bytes are those that arrived since the previous move. `beforeStep`
// runs just after each move is seen (to press the key that turns the following step).
std::vector<uint64_t> bytesPerStep(PtySession& s, const std::function<std::pair<int, int>()>& head, int steps,
                                   const std::function<void(int)>& beforeStep) {
    std::vector<uint64_t> bytes;
    auto at = head();
    uint64_t mark = s.bytesReceived();
    for (int i = 0; i <= steps; ++i) {
        if (!s.waitUntil([&] { return head() != at; }, 3s)) break;
        at = head();
        if (i > 0) bytes.push_back(s.bytesReceived() - mark);  // the first move is only a mark
        mark = s.bytesReceived();
        if (beforeStep) beforeStep(i);
    }
    return bytes;
}

double median(std::vector<uint64_t> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? static_cast<double>(v[v.size() / 2])
                        : (static_cast<double>(v[v.size() / 2 - 1]) + static_cast<double>(v[v.size() / 2])) / 2;
}

// Share of one core over `seconds` while `drive` is called every 100 ms (it steers the worms).
double busyCpu(PtySession& s, int seconds, const std::function<void(int)>& drive) {
    CpuTime before = cpuOf(s.pid());
    for (int tick = 0; tick < seconds * 10; ++tick) {
        drive(tick);
        s.pump(100ms);
    }
    CpuTime after = cpuOf(s.pid());
    return 100.0 * static_cast<double>(after.ns - before.ns) / (seconds * 1e9);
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
        struct PipeWaiter final : zarb::SystemClock::Waiter {  // waits on a wake pipe, as in the game
            int fd;
            explicit PipeWaiter(int fd) : fd(fd) {}
            void waitAtMost(const timespec& timeout) override {
                pollfd p{fd, POLLIN, 0};
                ppoll(&p, 1, &timeout, nullptr);
            }
        } waiter(fds[0]);
        zarb::SystemClock clock;
        clock.waitWith(&waiter);
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            auto start = std::chrono::steady_clock::now();
            clock.sleep(100);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        double median = (ms[24] + ms[25]) / 2;
        // Each pause ends on the program's time line, so one that follows a late wake-up is that
        // much shorter: the median may sit a few microseconds either side of 100.
        report("pause(100) with the real clock, median of 50", median, "ms", "100 +- 1", median >= 99 && median <= 101);
        report("pause(100), longest of 50", ms.back(), "ms", "-", true);
        close(fds[0]);
        close(fds[1]);
    }
    {
        // The campaign at the designed pace: level 1, the worm starting along row 2.
        PtySession s;
        s.writeFile("zarbset.dat", kUnit10);
        s.start(zarb);
        bool ready = s.waitForText("KONEC", 30s);
        if (ready) {
            s.type("\r");  // START 1 ZARB
            ready = s.waitUntil([&] { return s.glyph(2, 2) == 2; }, 5s);
        }
        if (ready) {
            auto head = [&] { return headIn(s, 2, 49, 2, 49); };
            s.settle(300ms);
            s.type("x");  // the start key
            auto straight = bytesPerStep(s, head, 10, nullptr);
            const double straightBytes = median(straight);
            report("campaign: bytes for a step running straight (median)", straightBytes, "B", "< 100",
                   !straight.empty() && straightBytes < 100);
            // Down, Right, Down, Right...: each key turns the step after the next move.
            auto turning = bytesPerStep(s, head, 10, [&](int i) { s.type(i % 2 ? zarb::e2e::keys::kRight : zarb::e2e::keys::kDown); });
            report("campaign: bytes for a step with a turn (median)", median(turning), "B", "-", !turning.empty());
            // Round and round a square of 16 cells, ten steps a second.
            const std::string_view turns[] = {zarb::e2e::keys::kDown, zarb::e2e::keys::kLeft, zarb::e2e::keys::kUp,
                                   zarb::e2e::keys::kRight};
            const double cpu = busyCpu(s, 10, [&](int tick) {
                if (tick % 16 == 0) s.type(turns[(tick / 16) % 4]);
            });
            report("campaign: CPU while playing at delay unit 10, 10 s", cpu, "%", "< 0.2 %", cpu < 0.2);
        } else {
            missing("campaign: bytes for a step running straight", "no attempt reached");
        }
    }
    {
        // The match at the designed pace: both worms run on their own and steer in squares.
        PtySession s;
        s.writeFile("zarbset.dat", kUnit10);
        s.start(zarb);
        bool ready = s.waitForText("KONEC", 30s);
        if (ready) {
            s.type(zarb::e2e::keys::kDown);
            s.settle(200ms);
            s.type("\r");  // START VICE ZARBU
            ready = s.waitUntil([&] { return s.glyph(49, 49) == 2; }, 5s);
        }
        if (ready) {
            auto head = [&] { return headIn(s, 2, 25, 2, 25); };  // player one, top left
            s.settle(300ms);
            s.type("x");
            auto straight = bytesPerStep(s, head, 10, nullptr);
            const double straightBytes = median(straight);
            report("match: bytes for a step, both running straight (median)", straightBytes, "B", "< 160",
                   !straight.empty() && straightBytes < 160);
            const std::string_view one[] = {zarb::e2e::keys::kDown, zarb::e2e::keys::kLeft, zarb::e2e::keys::kUp,
                                 zarb::e2e::keys::kRight};
            const std::string_view two[] = {"w", "d", "s", "a"};
            const double cpu = busyCpu(s, 10, [&](int tick) {
                if (tick % 12 == 0) s.type(one[(tick / 12) % 4]);
                if (tick % 12 == 6) s.type(two[(tick / 12) % 4]);
            });
            report("match: CPU while playing at delay unit 10, 10 s", cpu, "%", "< 0.2 %", cpu < 0.2);
        } else {
            missing("match: bytes for a step", "no match reached");
        }
    }
    return 0;
}
