#include "console/sound/speaker.h"

namespace zarb {

std::unique_ptr<Speaker> openSpeaker() { return std::make_unique<SilentSpeaker>(); }

}  // namespace zarb
