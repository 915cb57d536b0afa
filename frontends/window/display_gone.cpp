#include "frontends/window/display_gone.h"

#include <unistd.h>

#include <cstring>

#ifdef ZARB_HAVE_X11
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace zarb::window {
namespace {

char gMessage[160] = "the display has gone away\n";

#ifdef ZARB_HAVE_X11
// The display library allows no return from here: it would end the process itself.
int onConnectionLost(::Display*) {
    ssize_t ignored = write(STDERR_FILENO, gMessage, std::strlen(gMessage));
    (void)ignored;
    _exit(kDisplayGoneExitCode);
}

// The request failed and that is all: the window goes on, or is on its way out anyway.
int onRequestFailed(::Display*, XErrorEvent*) { return 0; }

// A function of the display library, which the media library has loaded for its X11 driver:
// the game does not link it, so that the terminal never loads it. Null where it is missing.
template <typename Function>
Function* x11(const char* name) {
    static void* const library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}
#endif

}  // namespace

void keepFailedRequestsHarmless() {
#ifdef ZARB_HAVE_X11
    if (auto set = x11<decltype(XSetErrorHandler)>("XSetErrorHandler")) set(onRequestFailed);
#endif
}

bool windowSystemSize(SDL_Window* window, int& width, int& height) {
#ifdef ZARB_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes{};
    auto get = x11<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    if (!get || !get(info.info.x11.display, info.info.x11.window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return width > 0 && height > 0;
#else
    (void)window;
    (void)width;
    (void)height;
    return false;
#endif
}

DisplayConnection displayConnection(SDL_Window* window) {
#ifdef ZARB_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    auto number = x11<decltype(XConnectionNumber)>("XConnectionNumber");
    // Without these two the window cannot tell held events from none, so it keeps the media
    // library's own wait.
    if (!number || !x11<decltype(XEventsQueued)>("XEventsQueued") || !x11<decltype(XFlush)>("XFlush")) return {};
    return {info.info.x11.display, number(info.info.x11.display)};
#else
    (void)window;
    return {};
#endif
}

bool displayHoldsEvents(const DisplayConnection& connection) {
#ifdef ZARB_HAVE_X11
    // QueuedAlready: only what is in memory, no read of the socket.
    static auto* const queued = x11<decltype(XEventsQueued)>("XEventsQueued");
    return connection.display && queued && queued(static_cast<::Display*>(connection.display), QueuedAlready) > 0;
#else
    (void)connection;
    return false;
#endif
}

void flushDisplay(const DisplayConnection& connection) {
#ifdef ZARB_HAVE_X11
    static auto* const flush = x11<decltype(XFlush)>("XFlush");
    if (connection.display && flush) flush(static_cast<::Display*>(connection.display));
#else
    (void)connection;
#endif
}

void watchForDisplayGone(const char* videoDriver, const std::string& programName) {
    const std::string message = programName + ": the display has gone away\n";
    std::strncpy(gMessage, message.c_str(), sizeof gMessage - 1);
#ifdef ZARB_HAVE_X11
    auto set = x11<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler");
    if (set && videoDriver && std::strcmp(videoDriver, "x11") == 0) set(onConnectionLost);
#else
    (void)videoDriver;
#endif
}

}  // namespace zarb::window
