/*
 * Adds each pause to the last deadline: after one at 100 ms, 20 ms asked for at 105 end at 120.
 */
#include "console/pace_keeper.h"

namespace zarb {

int64_t PaceKeeper::deadlineUs(uint32_t ticks, int64_t nowUs) {
    const int64_t from = onTimeLine(nowUs) ? lastDeadlineUs_ : nowUs;
    lastDeadlineUs_ = from + static_cast<int64_t>(ticks) * 1000;
    running_ = true;
    return lastDeadlineUs_;
}

int64_t PaceKeeper::programNowUs(int64_t nowUs) const { return onTimeLine(nowUs) ? lastDeadlineUs_ : nowUs; }

}  // namespace zarb
