// What a real speaker is doing, for the tests and the measurements: its device's state, its
// opening awaited, and what its audio callback has counted. Nothing of the game asks these.
#pragma once

#include "console/devices.h"
#include "frontends/sound/sound_tally.h"

namespace zarb {

// The null speaker (a silent one) is always kNone.
enum class SpeakerDevice { kNone, kOpening, kOpen, kResting };
SpeakerDevice speakerDevice(const Speaker& speaker);

// Opens the speaker's device now, before any tone, and blocks until it is open or known to be
// missing (for measurements that must not count the opening); true when it is open.
bool waitForSpeakerDevice(Speaker& speaker);

// What the speaker's audio callback has counted since it was made (the trail of each event,
// late events and callbacks); all zero for a silent speaker.
SoundCounts speakerCounts(const Speaker& speaker);

}  // namespace zarb
