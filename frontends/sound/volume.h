// The player's volume, 0 to 100, and what it does to the samples. The number follows
// loudness as a player hears it, so 50 sounds half as loud as 100 and 25 a quarter as loud.
#pragma once

#include <cmath>

namespace zarb {

constexpr int kFullVolume = 100;  // the level the game has always played at
constexpr int kSilentVolume = 0;  // no sound, and no sound device opened for it

// The factor the samples are scaled by. Heard loudness halves with every 10 dB less, so each
// halving of the number takes 10 dB off: 50 is -10 dB (0.316), 25 is -20 dB (0.1), 12 about
// -30 dB, 1 about -66 dB, and 0 is silence; 100 is exactly 1, the samples as they always were.
// That is the volume's share of 100 to the power 1 / (2 log10 2), about 1.66. The page uses
// the same curve, from the program (frontends/web/run_in_browser.cpp).
inline double volumeGain(int volume) {
    if (volume <= kSilentVolume) return 0.0;
    if (volume >= kFullVolume) return 1.0;
    return std::pow(volume / double(kFullVolume), 1.0 / (2.0 * std::log10(2.0)));
}

}  // namespace zarb
