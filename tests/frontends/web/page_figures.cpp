// Prints, as JSON, the figures the web page takes from the program, as the native build has
// them: the blink's half period and the gain of each volume. The browser test compares the
// page's with these.
#include <cstdio>

#include "frontends/pixels/renderer.h"
#include "frontends/sound/volume.h"

int main() {
    std::printf("{\"blinkHalfPeriodUs\": %lld, \"volumeGain\": [", static_cast<long long>(zarb::pixels::kBlinkHalfPeriodUs));
    for (int volume = zarb::kSilentVolume; volume <= zarb::kFullVolume; ++volume)
        std::printf("%s%.17g", volume > zarb::kSilentVolume ? ", " : "", zarb::volumeGain(volume));
    std::printf("]}\n");
    return 0;
}
