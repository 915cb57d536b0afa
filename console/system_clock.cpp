#include "console/system_clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace zarb {
namespace {

timespec now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t;
}

bool reached(const timespec& now, const timespec& deadline) {
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

int64_t SystemClock::nowMs() {
    timespec t = now(CLOCK_MONOTONIC);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void SystemClock::sleep(uint32_t ticks) {
    if (ticks == 0) return;
    // An absolute deadline: an interruption resumes towards the same moment, so nothing drifts.
    timespec deadline = now(CLOCK_MONOTONIC);
    deadline.tv_sec += ticks / 1000;
    deadline.tv_nsec += static_cast<long>(ticks % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    if (wakeFd_ < 0 || !onWake_) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        return;
    }
    // With a wake descriptor the sleep waits on it too; a signal's byte in the pipe cannot be
    // missed the way a signal arriving just before clock_nanosleep could.
    for (;;) {
        timespec t = now(CLOCK_MONOTONIC);
        if (reached(t, deadline)) return;
        timespec left{deadline.tv_sec - t.tv_sec, deadline.tv_nsec - t.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        pollfd fd{wakeFd_, POLLIN, 0};
        int r = ppoll(&fd, 1, &left, nullptr);
        if (r > 0) onWake_();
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
