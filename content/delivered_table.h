// The delivered high-score table, the 3900 bytes of the build's zarbdata.dat, built into the
// web programs (a page has no game folder to find it in).
#pragma once

#include <cstdint>
#include <vector>

namespace zarb {

const std::vector<uint8_t>& deliveredTable();

}  // namespace zarb
