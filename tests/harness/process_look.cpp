#include "tests/harness/process_look.h"

#include <signal.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace zarb::testprocess {
namespace {

// A call in which a process sleeps until input, a signal or time comes.
bool waitingCall(long call) {
    static const long kWaits[] = {
        SYS_ppoll, SYS_pselect6, SYS_epoll_pwait, SYS_read, SYS_clock_nanosleep,
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
#ifdef SYS_nanosleep
        SYS_nanosleep,
#endif
    };
    for (long wait : kWaits)
        if (call == wait) return true;
    return false;
}

}  // namespace

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return '?';
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

std::optional<long> systemCallOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(file >> first)) return std::nullopt;
    if (first == "running") return -1;
    char* end = nullptr;
    const long call = std::strtol(first.c_str(), &end, 10);
    return end != first.c_str() ? std::optional<long>(call) : std::nullopt;
}

bool waitingInItsWait(pid_t pid) {
    if (processState(pid) != 'S') return false;
    const std::optional<long> call = systemCallOf(pid);
    return !call || waitingCall(*call);  // where /proc does not tell the call, asleep is enough
}

pid_t childOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

long long runTimeOf(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    schedstat >> ns;
    return ns;
}

bool stopInItsWait(pid_t pid, std::chrono::milliseconds timeout, const std::function<void()>& meanwhile) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto gone = [](char state) { return state == '?' || state == 'Z' || state == 'X'; };
    while (std::chrono::steady_clock::now() < deadline) {
        if (kill(pid, SIGSTOP) != 0) return false;
        for (char state; (state = processState(pid)) != 'T';) {
            if (gone(state)) return false;
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGCONT);
                return false;
            }
            meanwhile();
        }
        // Stopped inside a call that waits: it slept there when the stop came.
        const std::optional<long> call = systemCallOf(pid);
        if (call && waitingCall(*call)) return true;
        kill(pid, SIGCONT);  // caught at work: let it go on to its next wait
        meanwhile();
    }
    return false;
}

}  // namespace zarb::testprocess
