// A browser starts with empty storage: the first visit puts there what an installed game has
// in its folder, the delivered high-score table and a settings file for the designed pace.
// Later visits find them and keep them.
#pragma once

#include <cstdint>
#include <vector>

namespace zarb {
class Console;
}

namespace zarb::web {

// The designed pace: delay unit 10, one step of the worm 100 ms.
constexpr int16_t kDesignedDelayUnit = 10;

// Writes zarbdata.dat (from `deliveredTable`) and zarbset.dat, each only where it is missing,
// through the game's record files: storage that refuses them gives the run-time error stop.
void provideFirstVisitFiles(Console& console, const std::vector<uint8_t>& deliveredTable);

}  // namespace zarb::web
