#include "frontends/window/display_gone.h"

#include <unistd.h>

#include <cstring>

#ifdef ZARB_HAVE_X11
#include <X11/Xlib.h>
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
#endif

}  // namespace

void watchForDisplayGone(const char* videoDriver, const std::string& programName) {
    const std::string message = programName + ": the display has gone away\n";
    std::strncpy(gMessage, message.c_str(), sizeof gMessage - 1);
#ifdef ZARB_HAVE_X11
    if (videoDriver && std::strcmp(videoDriver, "x11") == 0) XSetIOErrorHandler(onConnectionLost);
#else
    (void)videoDriver;
#endif
}

}  // namespace zarb::window
