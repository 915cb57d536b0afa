#include "session/portable_random.h"

namespace zarb::recording {

uint32_t PortableRandom::below(uint32_t n) {
    if (n <= 1) return 0;
    // Draws above the last whole multiple of n would favour the small answers: draw again.
    const uint64_t span = uint64_t{1} << 32;
    const uint64_t limit = span - span % n;
    for (;;) {
        const uint64_t x = engine_();
        if (x < limit) return static_cast<uint32_t>(x % n);
    }
}

}  // namespace zarb::recording
