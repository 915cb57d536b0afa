// The media library (SDL2) as the sound and the window share it in one process: its set-up and
// take-down (its hints, starting and stopping a part of it) are not safe from two threads at
// once, and the speaker does them on a thread of its own. The programs do not link it: it is
// loaded when a part of it is first wanted, so that the terminal's first screen never waits for
// it and a game without sound or window never holds it in memory.
#pragma once

#include <mutex>

namespace zarb {

// Held by every user of the media library while it sets up or takes down a part of it.
std::mutex& mediaLibraryLock();

// Loads the media library into the process (the first call; later ones only give the answer):
// false where it is not installed. Until then every call into it fails as the library's own
// calls fail (SDL_InitSubSystem gives -1, SDL_GetError says why); calling into it loads it too.
bool loadMediaLibrary();

}  // namespace zarb
