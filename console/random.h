// The random generator behind seedRandom and randomBelow.
#pragma once

#include <random>

#include "console/devices.h"

namespace zarb {

class StandardRandom final : public RandomSource {
public:
    void seed(uint32_t value) override { engine_.seed(value); }
    uint32_t below(uint32_t n) override {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_);
    }

private:
    std::mt19937 engine_{5489u};
};

}  // namespace zarb
