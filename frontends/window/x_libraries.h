// The X libraries the media library loads for its X11 driver, reached at run time: the game
// does not link them, so that the terminal never loads them.
#pragma once

#ifdef ZARB_HAVE_X11
#include <dlfcn.h>

namespace zarb::window {

// A function of one of those libraries (the display library, its protocol layer, the small
// library that hands out the display's connection in that layer's terms). Null where it is
// missing.
template <typename Function>
Function* fromLibrary(const char* file, const char* name) {
    void* const library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

template <typename Function>
Function* x11(const char* name) {
    return fromLibrary<Function>("libX11.so.6", name);
}

}  // namespace zarb::window
#endif
