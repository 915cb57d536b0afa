// The one steady time of the programs: nanoseconds of the system's monotonic clock since some
// fixed moment, for time stamps that must agree across threads (the tones, the window's
// frames, the waits noted in a recording).
#pragma once

#include <chrono>
#include <cstdint>

namespace zarb {

inline int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int64_t monotonicMs() { return monotonicNs() / 1000000; }

}  // namespace zarb
