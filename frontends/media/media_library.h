// The media library (SDL2) as the sound and the window share it in one process: its set-up and
// take-down (its hints, starting and stopping a part of it) are not safe from two threads at
// once, and the speaker does them on a thread of its own.
#pragma once

#include <mutex>

namespace zarb {

// Held by every user of the media library while it sets up or takes down a part of it.
std::mutex& mediaLibraryLock();

}  // namespace zarb
