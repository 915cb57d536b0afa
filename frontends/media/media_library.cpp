#include "frontends/media/media_library.h"

namespace zarb {

std::mutex& mediaLibraryLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace zarb
