// What a step of play costs on a real (pseudo) terminal, side by side with the snake games of
// the machine where they are installed (nsnake, and worm of bsdgames): processor time and
// system calls per step at ten steps a second, the processor time of a full repaint, how exact
// long pauses are, and how long the intro's first tone lasts in a recording of the sound.
// bench/run calls it: step_bench ZARB TERM_PROBE [BASELINE_ZARB BASELINE_PROBE]; a baseline
// build (an older zarb) gets a column of its own; STEP_BENCH_ROUNDS sets the rounds of zarb
// beside the bare loop (7). STEP_BENCH_QUICK=1 stops after the steps;
// STEP_BENCH_SHOW=1 prints the screens the steps were measured on (to stderr).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontends/sound/tone_synth.h"
#include "console/posix/system_clock.h"
#include "tests/harness/pty_harness.h"

using namespace std::chrono_literals;
using zarb::e2e::PtySession;
namespace keys = zarb::e2e::keys;

namespace {

using zarb::e2e::onPath;

const std::string kUnit10("\x0a\x00", 2);

long long cpuNs(pid_t pid) {
    // The run time of every thread of the process, as the scheduler counted it.
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream s(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (s >> ns) total += ns;
        }
        closedir(dir);
    }
    return total;
}

using Position = std::pair<int, int>;

// The first cell from the top left that shows `glyph` (a code page 437 byte); (0, 0): none.
Position find(const PtySession& s, uint8_t glyph, int fromRow = 1, int toRow = 50, int fromColumn = 1,
              int toColumn = 80) {
    for (int row = fromRow; row <= toRow; ++row) {
        for (int column = fromColumn; column <= toColumn; ++column) {
            if (s.glyph(column, row) == glyph) return {column, row};
        }
    }
    return {0, 0};
}

// Plays for `seconds`: a step is a move of the head; `onStep` runs after each step seen (to
// steer the next ones) and `onTick` every 100 ms. Gives the steps.
struct Driver {
    std::function<void(int)> onTick;
    std::function<void(int)> onStep;
};

// `span`, when given, gets the time from the first step seen to the last.
int play(PtySession& s, const std::function<Position()>& head, const Driver& drive, int seconds,
         std::chrono::steady_clock::duration* span = nullptr) {
    Position at = head();
    int steps = 0;
    std::chrono::steady_clock::time_point first, last;
    for (int tick = 0; tick < seconds * 10; ++tick) {
        if (drive.onTick) drive.onTick(tick);
        const auto until = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < until) {
            s.pump(2ms);
            Position now = head();
            if (now != at && now != Position{0, 0}) {
                at = now;
                last = std::chrono::steady_clock::now();
                if (steps == 0) first = last;
                if (drive.onStep) drive.onStep(steps);
                ++steps;
            }
        }
    }
    if (span) *span = last - first;
    return steps;
}

// strace counting the system calls of every thread of a running process until stop().
class Tracer {
public:
    explicit Tracer(pid_t pid) : file_(std::filesystem::temp_directory_path() / ("zarb-strace-" + std::to_string(pid))) {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const std::string target = std::to_string(pid);
            execlp("strace", "strace", "-qq", "-c", "-f", "-o", file_.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Tracer() {
        if (pid_ > 0) stop();
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    // The calls counted, and the names of the busiest; nothing when strace gave no summary.
    std::optional<std::pair<long, std::string>> stop() {
        if (pid_ <= 0) return std::nullopt;
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::ifstream in(file_);
        std::string line;
        long total = -1;
        std::vector<std::pair<long, std::string>> calls;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
            const long count = std::atol(w[3].c_str());
            if (w.back() == "total") total = count;
            else calls.emplace_back(count, w.back());
        }
        if (total < 0) return std::nullopt;
        std::sort(calls.rbegin(), calls.rend());
        std::string mix;
        for (std::size_t i = 0; i < calls.size() && i < 4; ++i) {
            mix += (i ? ", " : "") + calls[i].second + " " + std::to_string(calls[i].first);
        }
        return std::pair{total, mix};
    }

private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
};

struct StepFigures {
    double cpuUs = -1;     // processor time per step
    double calls = -1;     // system calls per step
    std::string mix;       // the busiest calls over the traced stretch
    double stepsPerSecond = 0;
    double stepMs = -1;    // the average length of a step, first step seen to last
};

// CPU per step over 10 s of play, then the system calls per step over 5 s with strace attached.
StepFigures measure(PtySession& s, const std::function<Position()>& head, const Driver& drive) {
    StepFigures f;
    const long long before = cpuNs(s.pid());
    std::chrono::steady_clock::duration span{};
    const int steps = play(s, head, drive, 10, &span);
    const long long after = cpuNs(s.pid());
    if (steps <= 0) return f;
    f.stepsPerSecond = steps / 10.0;
    if (steps > 1) f.stepMs = std::chrono::duration<double, std::milli>(span).count() / (steps - 1);
    f.cpuUs = static_cast<double>(after - before) / 1000.0 / steps;
    if (!onPath("strace")) return f;
    Tracer tracer(s.pid());
    s.pump(500ms);  // attached by now
    const int tracedSteps = play(s, head, drive, 5);
    auto counted = tracer.stop();
    if (std::getenv("STEP_BENCH_SHOW")) {
        std::fprintf(stderr, "traced %d steps, %s\n", tracedSteps, counted ? "counted" : "no summary");
    }
    if (counted && tracedSteps > 0) {
        // The stretch traced is the 5 s of play and the half second before it.
        f.calls = static_cast<double>(counted->first) / (tracedSteps * 5.5 / 5.0);
        f.mix = counted->second;
    }
    return f;
}

// zarb's campaign at delay unit 10: started, and the worm on its way. False: it did not get there.
bool startCampaign(PtySession& s, const std::string& zarb, const std::vector<std::string>& arguments = {}) {
    s.writeFile("zarbset.dat", kUnit10);
    s.start(zarb, {}, arguments);
    if (!s.waitForText("KONEC", 30s)) return false;
    s.settle(300ms);
    s.type("\r");
    if (!s.waitUntil([&] { return s.glyph(2, 2) == 2; }, 5s)) return false;
    s.settle(300ms);
    s.type("x");
    return true;
}

Position zarbHead(const PtySession& s) { return find(s, 2, 2, 49, 2, 49); }

// The worm starts at the left border running right, and goes round a square of 16 cells:
// down, right, up and left from there.
Driver zarbDriver(PtySession& s, const std::function<void(int)>& onTick = nullptr) {
    static constexpr std::string_view turns[] = {keys::kDown, keys::kRight, keys::kUp, keys::kLeft};
    return {onTick, [&s](int step) {
                if (step % 4 == 0) s.type(turns[(step / 4) % 4]);
            }};
}

StepFigures zarbSteps(const std::string& zarb) {
    PtySession s;
    if (!startCampaign(s, zarb)) return {};
    StepFigures f = measure(s, [&] { return zarbHead(s); }, zarbDriver(s));
    if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "%s\n", s.screenText().c_str());
    return f;
}

// nsnake's arcade mode at starting speed 8 (about ten steps a second), steered round a square.
StepFigures nsnakeSteps() {
    const std::string program = onPath("nsnake") ? "nsnake" : "/usr/games/nsnake";
    if (!onPath(program)) return {};
    PtySession s;
    s.start(program, {"HOME=" + s.folder().string()});
    if (!s.waitForText("Arcade Mode", 10s)) return {};
    s.pump(300ms);
    // It reads the cursor keys in the keypad's application mode. Game Settings, Starting
    // Speed from 1 to 8, back, Arcade Mode: one key at a time.
    const std::string_view down = "\x1bOB", up = "\x1bOA", right = "\x1bOC", left = "\x1bOD";
    auto press = [&](std::string_view k) {
        s.type(k);
        s.pump(150ms);  // its menu never goes quiet: the snakes of its title run on
    };
    for (std::string_view k : {down, down, keys::kEnter, down}) press(k);
    for (int i = 0; i < 7; ++i) press(right);
    for (std::string_view k : {up, keys::kEnter, up, up}) press(k);
    s.type(keys::kEnter);
    const std::string_view turns[] = {down, right, up, left};
    if (!s.waitForText("Speed 8", 5s)) {
        if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "%s\n", s.screenText().c_str());
        return {};
    }
    // It starts at the left wall running right: to the middle first, then round and round (a
    // lap may drift by a cell, as it takes a key at its own next step).
    StepFigures f = measure(s, [&] { return find(s, '@', 14, 36); }, {nullptr, [&](int step) {
        if (step >= 30 && step % 5 == 0) s.type(turns[((step - 30) / 5) % 4]);
    }});
    if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "%s\n", s.screenText().c_str());
    return f;
}

// worm of bsdgames: it steps once for every key, so a key every 100 ms, round a square.
StepFigures wormSteps() {
    const std::string program = onPath("worm") ? "worm" : "/usr/games/worm";
    if (!onPath(program)) return {};
    PtySession s;
    s.start(program);
    if (!s.waitUntil([&] { return find(s, '@').first != 0; }, 10s)) return {};
    s.settle(300ms);
    const char* turns = "ljhk";
    return measure(s, [&] { return find(s, '@'); },
                   {[&](int tick) { s.type(std::string(1, turns[(tick / 6) % 4])); }, nullptr});
}

// Processor time of one full repaint (every cell changed) in the probe program.
double repaintMs(const std::string& probe) {
    PtySession s;
    s.start(probe);
    if (!s.waitUntil([&] { return s.glyph(80, 50) != 32; })) {
        if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "%s\n", s.screenText().c_str());
        return -1;
    }
    s.settle(300ms);
    constexpr int kRepaints = 40;
    const long long before = cpuNs(s.pid());
    for (int i = 0; i < kRepaints; ++i) {
        s.type("f");
        s.settle(30ms);
    }
    const long long after = cpuNs(s.pid());
    s.type("q");
    s.waitForExit();
    return static_cast<double>(after - before) / 1e6 / kRepaints;
}

// How long the sleep of `ticks` lasts with the game's clock waiting on a descriptor, as the
// terminal's pauses do.
double pauseMs(uint32_t ticks) {
    struct PipeWaiter final : zarb::SystemClock::Waiter {
        int fds[2] = {-1, -1};
        PipeWaiter() {
            if (pipe(fds) != 0) fds[0] = fds[1] = -1;
        }
        ~PipeWaiter() override {
            close(fds[0]);
            close(fds[1]);
        }
        void waitAtMost(const timespec& timeout) override {
            pollfd fd{fds[0], POLLIN, 0};
            ppoll(&fd, 1, &timeout, nullptr);
        }
    } waiter;
    zarb::SystemClock clock;
    clock.waitWith(&waiter);
    const auto start = std::chrono::steady_clock::now();
    clock.sleep(ticks);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The length of the intro's first tone, in ms, from a recording through the audio library's
// disk driver at delay unit 10: the recording is matched against the tone synthesis itself,
// which keeps its phase across a change of pitch, to find the sample where the second tone
// takes over. Negative when no recording could be made.
double firstToneMs(const std::string& zarb, double* secondToneMs) {
    PtySession s;
    s.writeFile("zarbset.dat", kUnit10);
    const std::filesystem::path file = s.folder() / "sound.raw";
    s.start(zarb, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()});
    s.waitUntil([&] { return s.alternateScreen(); }, 5s);
    s.pump(2s);  // the sweep lasts 0.7 s
    s.sendSignal(SIGTERM);
    s.waitForExit();
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    if (first == samples.end()) return -1;
    const std::size_t onset = static_cast<std::size_t>(first - samples.begin()) - 1;  // a fade starts at 0
    constexpr int kRate = 44100;
    auto pitch = [](int hz) { return 1193181.0 / (1193181 / hz); };
    const double tones[] = {pitch(400), pitch(410), pitch(420)};
    std::vector<int64_t> boundaries;  // samples after the onset
    for (int k = 0; k < 2; ++k) {
        const int64_t from = (boundaries.empty() ? 0 : boundaries.back()) + kRate * 2 / 1000;
        const int64_t to = from + kRate * 30 / 1000;
        const int64_t tail = kRate * 4 / 1000;  // the next tone compared over 4 ms
        double best = 1e300;
        int64_t bestAt = -1;
        for (int64_t b = from; b < to && onset + static_cast<std::size_t>(b + tail) < samples.size(); ++b) {
            zarb::ToneSynth synth(kRate);
            synth.schedule(0, tones[0]);
            for (int i = 0; i < k; ++i) synth.schedule(boundaries[static_cast<std::size_t>(i)], tones[i + 1]);
            synth.schedule(b, tones[k + 1]);
            std::vector<int16_t> model(static_cast<std::size_t>(b + tail));
            synth.render(model.data(), model.size());
            double error = 0;
            for (std::size_t i = 0; i < model.size(); ++i) {
                const double d = double(model[i]) - samples[onset + i];
                error += d * d;
            }
            error /= static_cast<double>(model.size());
            if (error < best) {
                best = error;
                bestAt = b;
            }
        }
        if (bestAt < 0) return -1;
        boundaries.push_back(bestAt);
    }
    if (secondToneMs) *secondToneMs = 1000.0 * static_cast<double>(boundaries[1] - boundaries[0]) / kRate;
    return 1000.0 * static_cast<double>(boundaries[0]) / kRate;
}

// The least a step can cost here: one wait on the terminal and a pipe with a 100 ms timeout,
// and one write of a cursor move and a few cells, in a loop of its own (started by main).
const std::string kFloorFrame = "\x1b[2;3H\x1b[38;5;34m" + std::string(60, '#') + "\x1b[2;3H";

[[noreturn]] void floorLoop() {
    int fds[2];
    if (pipe(fds) != 0) _exit(1);
    const std::string& frame = kFloorFrame;
    const timespec step{0, 100000000};
    for (;;) {
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {fds[0], POLLIN, 0}};
        if (ppoll(wait, 2, &step, nullptr) > 0 && (wait[0].revents & POLLIN)) {
            char b[64];
            if (read(STDIN_FILENO, b, sizeof b) <= 0) _exit(0);
        }
        if (write(STDOUT_FILENO, frame.data(), frame.size()) < 0) _exit(0);
    }
}

double floorUs(const char* self) {
    PtySession s;
    s.start(self, {"STEP_BENCH_FLOOR=1"});
    s.pump(500ms);
    const long long before = cpuNs(s.pid());
    s.pump(5s);
    const long long after = cpuNs(s.pid());
    return static_cast<double>(after - before) / 1000.0 / 50;
}

// zarb's step against the bare loop, measured in the same stretches of time: the machine's
// load and clock speed change from second to second and hit both alike. Each round plays a
// fresh campaign of every zarb given (the baseline first, then this one, one after another)
// for a few seconds while the bare loop runs beside it; each figure is the median of the
// rounds, with the least and the most.
struct Spread {
    std::vector<double> values;  // sorted
    bool measured() const { return !values.empty(); }
    double median() const { return measured() ? values[values.size() / 2] : -1; }
    double least() const { return measured() ? values.front() : -1; }
    double most() const { return measured() ? values.back() : -1; }
};

struct Paired {
    Spread zarbUs, bareUs, ratio;
};

std::vector<Paired> pairedRounds(const std::vector<std::string>& programs, const char* self, int rounds,
                                 int seconds) {
    std::vector<Paired> figures(programs.size());
    PtySession bare;
    bare.start(self, {"STEP_BENCH_FLOOR=1"});
    bare.pump(500ms);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            PtySession s;
            if (!startCampaign(s, programs[p])) {
                if (std::getenv("STEP_BENCH_SHOW")) {
                    std::fprintf(stderr, "round %d, %s: no campaign\n", round, programs[p].c_str());
                }
                continue;
            }
            s.pump(300ms);  // past its first steps
            bare.pump(2ms);  // what it wrote meanwhile, so that only the frames of the round are counted
            const long long zarbBefore = cpuNs(s.pid()), bareBefore = cpuNs(bare.pid());
            const uint64_t bareBytes = bare.bytesReceived();
            // The bare loop's frames are read as they come (pump(1ms) would read none: its
            // deadline rounds down to nothing).
            const Driver drive = zarbDriver(s, [&](int) { bare.pump(2ms); });
            const int steps = play(s, [&] { return zarbHead(s); }, drive, seconds);
            bare.pump(2ms);
            const long long zarbAfter = cpuNs(s.pid()), bareAfter = cpuNs(bare.pid());
            const double bareSteps = double(bare.bytesReceived() - bareBytes) / double(kFloorFrame.size());
            if (std::getenv("STEP_BENCH_SHOW")) {
                std::fprintf(stderr, "round %d, %s: %d steps, bare loop %.1f\n", round, programs[p].c_str(), steps, bareSteps);
            }
            if (steps <= 0 || bareSteps <= 0) continue;
            const double zarbUs = double(zarbAfter - zarbBefore) / 1000.0 / steps;
            const double bareUs = double(bareAfter - bareBefore) / 1000.0 / bareSteps;
            figures[p].zarbUs.values.push_back(zarbUs);
            figures[p].bareUs.values.push_back(bareUs);
            figures[p].ratio.values.push_back(zarbUs / bareUs);
        }
    }
    for (Paired& f : figures) {
        for (Spread* spread : {&f.zarbUs, &f.bareUs, &f.ratio}) std::sort(spread->values.begin(), spread->values.end());
    }
    return figures;
}

// A command started without waiting for it (callgrind_control, its output dropped).
pid_t spawn(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Instructions per step of zarb's own code and libraries (the kernel's part not counted),
// counted by callgrind where valgrind is installed: a count that stays the same however busy
// the machine is. The counting is switched on in the campaign, and the steps are counted from
// the switch to the dump, both asked for while the play goes on. `recorded`: the session is
// recorded as well (--record), as the installed game always records its last one. Negative:
// not measured.
double instructionsPerStep(const std::string& zarb, bool recorded = false) {
    if (!onPath("valgrind") || !onPath("callgrind_control")) return -1;
    PtySession s;
    const std::string counts = (s.folder() / "callgrind.out").string();
    std::vector<std::string> command = {"--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + counts,
                                        std::filesystem::absolute(zarb).string()};
    if (recorded) command.insert(command.end(), {"--record", (s.folder() / "session.zarbreplay").string()});
    if (!startCampaign(s, "valgrind", command)) {
        if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "%s under callgrind: no campaign\n%s\n", zarb.c_str(), s.screenText().c_str());
        return -1;
    }
    s.pump(500ms);
    const std::string pid = std::to_string(s.pid());
    Position at = zarbHead(s);
    int steps = 0;
    const Driver drive = zarbDriver(s);
    auto follow = [&](const std::function<bool()>& until) {
        while (!until()) {
            s.pump(2ms);
            const Position now = zarbHead(s);
            if (now != at && now != Position{0, 0}) {
                at = now;
                drive.onStep(steps++);
            }
        }
    };
    auto finished = [](pid_t child) {
        int status = 0;
        return waitpid(child, &status, WNOHANG) != 0;
    };
    const pid_t on = spawn({"callgrind_control", "--instr=on", pid});
    follow([&] { return finished(on); });
    const auto until = std::chrono::steady_clock::now() + 6s;
    follow([&] { return std::chrono::steady_clock::now() >= until; });
    const pid_t dump = spawn({"callgrind_control", "--dump", pid});
    follow([&] { return finished(dump); });
    s.sendSignal(SIGKILL);
    s.waitForExit(5s);
    if (std::getenv("STEP_BENCH_SHOW")) std::fprintf(stderr, "counted %d steps of %s\n", steps, zarb.c_str());
    std::ifstream in(counts + ".1");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("summary:", 0) == 0 && steps > 0) return std::atof(line.c_str() + 8) / steps;
    }
    return -1;
}

std::string cell(double value, int precision) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

void row(const char* figure, const std::vector<std::string>& values, const char* target, bool met) {
    std::printf("  %-40s", figure);
    for (const std::string& v : values) std::printf(" %10s", v.c_str());
    std::printf("   %-8s %s\n", target, met ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("STEP_BENCH_FLOOR")) floorLoop();
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s ZARB TERM_PROBE [BASELINE_ZARB BASELINE_PROBE]\n", argv[0]);
        return 2;
    }
    const bool baseline = argc == 5;
    if (std::getenv("STEP_BENCH_COUNT")) {  // the instruction counts alone
        for (int i = baseline ? 3 : 1; i >= 1; i -= 2) {
            std::printf("%s: %.0f instructions per step\n", argv[i], instructionsPerStep(argv[i]));
            std::printf("%s: %.0f instructions per recorded step\n", argv[i], instructionsPerStep(argv[i], true));
        }
        return 0;
    }
    std::printf("steps on the terminal (80 x 50 pseudo-terminal, ten steps a second; CPU of all threads as the\n"
                "scheduler counted it, system calls with strace -c; '-': not installed or not measured)\n");
    std::printf("  %-40s %10s %10s", "figure", "nsnake", "worm");
    if (baseline) std::printf(" %10s", "baseline");
    std::printf(" %10s   target\n", "zarb");

    const StepFigures nsnake = nsnakeSteps();
    const StepFigures worm = wormSteps();
    StepFigures before;
    if (baseline) before = zarbSteps(argv[3]);
    const StepFigures now = zarbSteps(argv[1]);
    auto columns = [&](double StepFigures::*field, int precision) {
        std::vector<std::string> v = {cell(nsnake.*field, precision), cell(worm.*field, precision)};
        if (baseline) v.push_back(cell(before.*field, precision));
        v.push_back(cell(now.*field, precision));
        return v;
    };
    row("steps a second while measured", columns(&StepFigures::stepsPerSecond, 1), "10", now.stepsPerSecond > 9);
    // The designed pace: a step of 10 units is 100 ms, the work between the pauses taking no
    // time, as on the machines the game was made for.
    row("average step at delay unit 10, ms", columns(&StepFigures::stepMs, 2), "100 +- 0.1",
        now.stepMs > 99.9 && now.stepMs < 100.1);
    row("CPU per step, us", columns(&StepFigures::cpuUs, 1), "< 40", now.cpuUs >= 0 && now.cpuUs < 40);
    row("system calls per step", columns(&StepFigures::calls, 1), "2", now.calls >= 0 && now.calls < 2.5);
    const double bare = floorUs(argv[0]);
    std::printf("  %-40s %10s   (one ppoll and one write a step, nothing else)\n", "CPU per step of a bare loop, us",
                cell(bare, 1).c_str());

    // A step costs what the wake and the terminal's write cost, little more: measured against
    // the bare loop running at the same time, round after round.
    const char* roundsText = std::getenv("STEP_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 7;
    constexpr int kRoundSeconds = 4;
    std::vector<std::string> paired;
    if (baseline) paired.push_back(argv[3]);
    paired.push_back(argv[1]);
    const std::vector<Paired> pairs = pairedRounds(paired, argv[0], rounds, kRoundSeconds);
    std::printf("\nzarb beside the bare loop, %d rounds of %d s, each zarb in turn (median, least - most)\n", rounds,
                kRoundSeconds);
    auto spread = [](const Spread& v, int precision) {
        return v.measured() ? cell(v.median(), precision) + " (" + cell(v.least(), precision) + " - " +
                                  cell(v.most(), precision) + ")"
                            : std::string("-");
    };
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const bool current = p + 1 == pairs.size();
        const Paired& f = pairs[p];
        std::printf("  %-10s CPU per step, us %-24s bare loop meanwhile, us %-24s\n", current ? "zarb" : "baseline",
                    spread(f.zarbUs, 1).c_str(), spread(f.bareUs, 1).c_str());
        char what[64];
        std::snprintf(what, sizeof what, "%s's step against the bare loop", current ? "zarb" : "baseline");
        if (current) {
            row(what, {spread(f.ratio, 2)}, "<= 1.25", f.ratio.measured() && f.ratio.median() <= 1.25);
        } else {
            std::printf("  %-40s %10s\n", what, spread(f.ratio, 2).c_str());
        }
    }

    for (bool recorded : {false, true}) {
        std::vector<std::string> instructions;
        if (baseline) instructions.push_back(cell(instructionsPerStep(argv[3], recorded), 0));
        instructions.push_back(cell(instructionsPerStep(argv[1], recorded), 0));
        std::printf("  %-40s", recorded ? "instructions per recorded step (callgrind)" : "instructions per step (callgrind)");
        for (const std::string& v : instructions) std::printf(" %10s", v.c_str());
        std::printf("   (%s)\n", baseline ? "baseline, zarb" : "zarb");
    }

    std::vector<std::string> repaint = {"-", "-"};
    if (baseline) repaint.push_back(cell(repaintMs(argv[4]), 3));
    const double repaintNow = repaintMs(argv[2]);
    repaint.push_back(cell(repaintNow, 3));
    row("full repaint, CPU ms", repaint, "< 0.5", repaintNow >= 0 && repaintNow < 0.5);
    std::printf("  system calls of zarb's steps: %s\n", now.mix.empty() ? "-" : now.mix.c_str());
    if (baseline) std::printf("  system calls of the baseline's steps: %s\n", before.mix.empty() ? "-" : before.mix.c_str());

    if (std::getenv("STEP_BENCH_QUICK")) return 0;  // the steps alone, while working on them

    std::printf("\npauses with the real clock\n");
    for (uint32_t ticks : {100u, 5000u, 60000u}) {
        const double ms = pauseMs(ticks);
        char what[64];
        std::snprintf(what, sizeof what, "pause(%u), ms", ticks);
        row(what, {cell(ms, 3)}, "+ < 1", ms >= ticks && ms < ticks + 1.0);
    }

    std::printf("\nthe intro's first tone at delay unit 10 (recorded with SDL's disk driver)\n");
    if (baseline) {
        double second = -1;
        const double first = firstToneMs(argv[3], &second);
        row("baseline: first tone, ms (second tone)", {cell(first, 2), cell(second, 2)}, "-", true);
    }
    double second = -1;
    const double first = firstToneMs(argv[1], &second);
    if (first < 0) {
        std::printf("  no recording (built without SDL2?)\n");
    } else {
        row("first tone, ms (second tone)", {cell(first, 2), cell(second, 2)}, "10 +- 0.5",
            std::abs(first - 10.0) <= 0.5);
    }
    return 0;
}
