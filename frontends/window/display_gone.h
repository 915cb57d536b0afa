// A display server that goes away must end the program with a clear exit code, not a hang
// or the display library's own exit: the code a terminal's hang-up gives. Also the few words
// the window has with the X display library itself: its size there, and its connection, so
// that the window can sleep on the connection's socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace zarb::window {

constexpr int kDisplayGoneExitCode = 129;

// For the X11 driver, makes a lost connection end the program at once with
// kDisplayGoneExitCode and one line on stderr. Nothing is in the middle of a file write then:
// the display is only spoken to while the program waits or draws. Other drivers report the
// loss as a quit event, which the window handles itself.
void watchForDisplayGone(const char* videoDriver, const std::string& programName);

// Makes an error the display reports about one request (a window that is already gone, say)
// end nothing: the display library's own handler would end the program with exit code 1 over
// a request that no longer matters. Called before the media library opens the display: the
// library keeps the handler it finds then, hands errors on to it and puts it back when it
// closes the display, so that the window's last requests find it too.
void keepFailedRequestsHarmless();

// The window's size as the X display has it now, which the media library may not yet know.
// False for other drivers, or when the display cannot say.
bool windowSystemSize(SDL_Window* window, int& width, int& height);

// The X display connection under the window: the library's handle and its socket, readable when
// the display has sent something. No connection (fd -1) for other drivers.
struct DisplayConnection {
    void* display = nullptr;
    int fd = -1;
    // For putting pixels on the window without the media library (see putOnWindow); 0 when the
    // display does not take the window's pixels as they are.
    unsigned long window = 0;
    uint32_t gc = 0;
    int depth = 0;
    uint32_t largestRequestBytes = 0;
    std::vector<uint8_t> scratch;
};
DisplayConnection displayConnection(SDL_Window* window);
// Lets go of what displayConnection made on the display; before the window goes.
void releaseDisplayConnection(DisplayConnection& connection);

// Sends these rectangles of the window's surface (32-bit pixels, as the media library keeps
// them) to the X window as plain images and flushes: one write and no wait for the display's
// answer, where the library's own update waits for the display to answer. False,
// with nothing sent, where that cannot be done (no such connection, a rectangle too large for
// one request).
bool putOnWindow(DisplayConnection& connection, const SDL_Surface* surface, const SDL_Rect* rects, int count);

// Whether the display library has already read events that nobody has taken yet (no system
// call): they wait in its memory while the socket shows nothing.
bool displayHoldsEvents(const DisplayConnection& connection);

// Sends the requests the display library still holds back.
void flushDisplay(const DisplayConnection& connection);

}  // namespace zarb::window
