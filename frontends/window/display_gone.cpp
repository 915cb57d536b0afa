#include "frontends/window/display_gone.h"

#include <unistd.h>

#include <cstring>

#ifdef ZARB_HAVE_X11
#include <X11/Xlib.h>
#endif

#include "frontends/window/x_libraries.h"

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
#endif

}  // namespace

void keepFailedRequestsHarmless() {
#ifdef ZARB_HAVE_X11
    if (auto set = x11<decltype(XSetErrorHandler)>("XSetErrorHandler")) set(onRequestFailed);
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
