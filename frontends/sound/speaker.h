// The real speaker: a square-wave tone through the sound card, or silence where no sound
// device can be opened (or the game was built without the audio library).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/devices.h"
#include "frontends/sound/volume.h"

namespace zarb {

// Returns at once: the sound card is opened beside the game at the first tone, and tones started before it is
// ready still sound, in their spacing, once it is. When no device can be opened the speaker
// stays silent. Prints nothing on a terminal. Built without the audio library it returns the
// null platform's speaker (console/null_platform.h).
//
// `volume` is the player's, 0 to 100 (frontends/sound/volume.h); at 0 it is the null speaker
// and no sound device is touched at all.
std::unique_ptr<Speaker> openSpeaker(int volume = kFullVolume);

// Whether the machine shows any way to play sound: a driver named in SDL_AUDIODRIVER (or a
// device in AUDIODEV, a server in PULSE_SERVER), a playback device of a sound card in /dev/snd,
// /dev/dsp, the user's or the system's sound server socket, a JACK server. The real speaker
// stays silent without loading the audio library where there is none. The machine is seen
// through `environment` (a variable or null), `exists` (a path) and `entries` (a folder's names).
bool soundOutputPresent(const std::function<const char*(const char*)>& environment,
                        const std::function<bool(const std::string&)>& exists,
                        const std::function<std::vector<std::string>(const std::string&)>& entries);

}  // namespace zarb
