// The few words the window has with the X display itself, under the media library: the
// window's size there, and the display's connection, so that the window can sleep on its
// socket and send a blink's few cells in one write. Other drivers get no connection.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace zarb::window {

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
