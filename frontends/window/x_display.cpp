#include "frontends/window/x_display.h"

#include <cstring>

#ifdef ZARB_HAVE_X11
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define ZARB_HAVE_XCB 1
#endif
#endif

#include "frontends/window/x_libraries.h"

namespace zarb::window {
namespace {

#ifdef ZARB_HAVE_XCB
// Declared here: the development files of the library that has it are not needed otherwise.
using ProtocolConnectionOf = xcb_connection_t*(::Display*);

template <typename Function>
Function* xcb(const char* name) {
    return fromLibrary<Function>("libxcb.so.1", name);
}

xcb_connection_t* protocolConnection(void* display) {
    static auto* const get = fromLibrary<ProtocolConnectionOf>("libX11-xcb.so.1", "XGetXCBConnection");
    return get && display ? get(static_cast<::Display*>(display)) : nullptr;
}

// Whether the display takes the window's pixels byte for byte: 32 bits a pixel at the
// window's depth, in this machine's byte order. Then the largest request it takes.
uint32_t largestImageRequest(xcb_connection_t* c, int depth) {
    static auto* const setupOf = xcb<decltype(xcb_get_setup)>("xcb_get_setup");
    static auto* const formats = xcb<decltype(xcb_setup_pixmap_formats_iterator)>("xcb_setup_pixmap_formats_iterator");
    static auto* const next = xcb<decltype(xcb_format_next)>("xcb_format_next");
    if (!setupOf || !formats || !next) return 0;
    const xcb_setup_t* setup = setupOf(c);
    if (!setup) return 0;
    constexpr uint16_t probe = 1;
    const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != little) return 0;
    for (xcb_format_iterator_t f = formats(setup); f.rem > 0; next(&f))
        if (f.data->depth == depth) {
            if (f.data->bits_per_pixel != 32 || f.data->scanline_pad != 32) return 0;
            return static_cast<uint32_t>(setup->maximum_request_length) * 4;
        }
    return 0;
}
#endif

}  // namespace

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
    DisplayConnection connection;
    connection.display = info.info.x11.display;
    connection.fd = number(info.info.x11.display);
#ifdef ZARB_HAVE_XCB
    XWindowAttributes attributes{};
    auto get = x11<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    xcb_connection_t* c = protocolConnection(connection.display);
    auto newId = xcb<decltype(xcb_generate_id)>("xcb_generate_id");
    auto createGc = xcb<decltype(xcb_create_gc)>("xcb_create_gc");
    if (c && get && newId && createGc && xcb<decltype(xcb_put_image)>("xcb_put_image") &&
        xcb<decltype(xcb_flush)>("xcb_flush") && get(static_cast<::Display*>(connection.display), info.info.x11.window, &attributes)) {
        connection.largestRequestBytes = largestImageRequest(c, attributes.depth);
        if (connection.largestRequestBytes > 0) {
            connection.window = info.info.x11.window;
            connection.depth = attributes.depth;
            connection.gc = newId(c);
            createGc(c, connection.gc, static_cast<xcb_drawable_t>(connection.window), 0, nullptr);
        }
    }
#endif
    return connection;
#else
    (void)window;
    return {};
#endif
}

void releaseDisplayConnection(DisplayConnection& connection) {
#ifdef ZARB_HAVE_XCB
    static auto* const freeGc = xcb<decltype(xcb_free_gc)>("xcb_free_gc");
    if (connection.gc && freeGc)
        if (xcb_connection_t* c = protocolConnection(connection.display)) freeGc(c, connection.gc);
#endif
    connection = {};
}

bool putOnWindow(DisplayConnection& connection, const SDL_Surface* surface, const SDL_Rect* rects, int count) {
#ifdef ZARB_HAVE_XCB
    if (!connection.gc || !surface || surface->format->BytesPerPixel != 4) return false;
    constexpr uint32_t kRequestHeaderBytes = 24;
    for (int i = 0; i < count; ++i)
        if (kRequestHeaderBytes + static_cast<uint32_t>(rects[i].w) * rects[i].h * 4 > connection.largestRequestBytes)
            return false;
    static auto* const put = xcb<decltype(xcb_put_image)>("xcb_put_image");
    static auto* const flush = xcb<decltype(xcb_flush)>("xcb_flush");
    static auto* const totalRead = xcb<decltype(xcb_total_read)>("xcb_total_read");
    xcb_connection_t* c = protocolConnection(connection.display);
    if (!c) return false;
    const uint64_t readBefore = totalRead ? totalRead(c) : 0;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        const std::size_t rowBytes = static_cast<std::size_t>(r.w) * 4;
        connection.scratch.resize(rowBytes * r.h);
        const auto* from = static_cast<const uint8_t*>(surface->pixels) + static_cast<std::size_t>(r.y) * surface->pitch + r.x * 4;
        for (int y = 0; y < r.h; ++y, from += surface->pitch)
            std::memcpy(connection.scratch.data() + rowBytes * y, from, rowBytes);
        put(c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(connection.window), connection.gc,
            static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), 0,
            static_cast<uint8_t>(connection.depth), static_cast<uint32_t>(connection.scratch.size()), connection.scratch.data());
    }
    flush(c);
    // The protocol layer reads whatever the display has sent meanwhile while it waits to write,
    // and keeps it where neither the socket nor the display library's queue shows it. When it
    // did, a look of the display library's moves it over, so that no key or close waits behind
    // a blink. (Where the layer cannot say, the look every time.)
    static auto* const queued = x11<decltype(XEventsQueued)>("XEventsQueued");
    if (queued && (!totalRead || totalRead(c) != readBefore))
        queued(static_cast<::Display*>(connection.display), QueuedAfterReading);
    return true;
#else
    (void)connection;
    (void)surface;
    (void)rects;
    (void)count;
    return false;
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

}  // namespace zarb::window
