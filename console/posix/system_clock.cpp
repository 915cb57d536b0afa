#include "console/posix/system_clock.h"

#include <algorithm>
#include <cerrno>

namespace zarb {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;
// Up to this long a wait's overrun stays under 0.25 ms at ordinary priority.
constexpr int64_t kOneWaitNs = 200 * kNsPerMs;
constexpr int64_t kLongestOverrunNs = 100 * kNsPerMs;

timespec now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t;
}

timespec fromNs(int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

}  // namespace

int64_t SystemClock::nowMs() {
    timespec t = now(CLOCK_MONOTONIC);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

timespec SystemClock::deadlineAfter(const timespec& start, uint32_t ticks) {
    timespec deadline = start;
    deadline.tv_sec += static_cast<time_t>(ticks / 1000);
    deadline.tv_nsec += static_cast<long>(ticks % 1000) * kNsPerMs;
    if (deadline.tv_nsec >= kNsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNsPerSecond;
    }
    return deadline;
}

int64_t SystemClock::nsUntil(const timespec& now, const timespec& deadline) {
    return static_cast<int64_t>(deadline.tv_sec - now.tv_sec) * kNsPerSecond + (deadline.tv_nsec - now.tv_nsec);
}

int64_t SystemClock::nextWaitNs(int64_t leftNs) {
    if (leftNs <= kOneWaitNs) return std::max<int64_t>(leftNs, 0);
    // The overrun allowed for a wait of the rest, with a millisecond to spare.
    const int64_t margin = std::min(leftNs / 200, kLongestOverrunNs) + kNsPerMs;
    return leftNs - margin;
}

void SystemClock::sleep(uint32_t ticks) {
    if (ticks == 0) return;
    // An absolute deadline: an interruption resumes towards the same moment, so nothing drifts.
    const timespec start = now(CLOCK_MONOTONIC);
    const int64_t startUs = static_cast<int64_t>(start.tv_sec) * 1000000 + start.tv_nsec / 1000;
    const timespec deadline = fromNs(pace_.deadlineUs(ticks, startUs) * 1000);

    if (waiter_ == nullptr) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return;
    }
    // Waiting on descriptors too: a signal's byte in the pipe cannot be missed the way a signal
    // arriving just before clock_nanosleep could.
    for (;;) {
        const int64_t left = nsUntil(now(CLOCK_MONOTONIC), deadline);
        if (left <= 0) return;
        waiter_->waitAtMost(fromNs(nextWaitNs(left)));
    }
}

uint32_t SystemClock::timeOfDay() {
    timespec t = now(CLOCK_REALTIME);
    tm local{};
    localtime_r(&t.tv_sec, &local);
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                                 t.tv_nsec / 1000000);
}

}  // namespace zarb
