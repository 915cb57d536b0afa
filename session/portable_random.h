// The same numbers on every machine and in every build: a Mersenne twister (whose output the
// language fixes) reduced to a range without bias by a rule of our own. A recording stores
// the seeds, and the playback draws the same numbers from them.
#pragma once

#include <cstdint>
#include <random>

#include "console/devices.h"

namespace zarb::recording {

class PortableRandom final : public RandomSource {
public:
    void seed(uint32_t value) override { engine_.seed(value); }
    uint32_t below(uint32_t n) override;

private:
    std::mt19937 engine_{5489u};
};

}  // namespace zarb::recording
