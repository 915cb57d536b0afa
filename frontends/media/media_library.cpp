/*
 * Defines the SDL functions the game calls under their own names, so that the programs can be
 * built without linking SDL. The first call to one of them loads the library through library(),
 * looks up the real function with realFunction() and keeps the pointer; later calls go straight
 * through it. Where the library or the function is not found, the call returns a fallback value
 * instead. The build without SDL keeps only the lock and a loadMediaLibrary() that answers false.
 */
#include "frontends/media/media_library.h"

#ifdef ZARB_HAVE_SDL2

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <type_traits>

namespace zarb {
namespace {

// The library's file as its package installs it (its ABI name, which the package depends on).
constexpr const char* kLibraryFile = "libSDL2-2.0.so.0";

// The result of the one attempt is kept, a failure too: a library installed while the program runs
// is not noticed. The handle is never closed, so the function pointers taken from it stay valid
// until the process ends. RTLD_NOW makes an unresolved symbol fail here and not in the middle of a
// later call, and RTLD_LOCAL keeps the library's names, the same as those defined below, out of
// the global scope.
void* library() {
    // dlopen itself is safe from any thread, and this runs once.
    static void* const handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Searches through the library's handle because a search of the global scope could find the
// function of the same name defined below, which would then call itself. Gives null both when the
// library is missing and when the installed one lacks this name.
template <typename Function>
Function* realFunction(const char* name) {
    void* handle = library();
    return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

template <typename Function>
struct ResultOf;
// Takes the return type out of a function type: decltype(SDL_WasInit) is Uint32(Uint32), so Type
// is Uint32. The general template above has no body, so using it on anything but a function type
// does not build.
template <typename Result, typename... Arguments>
struct ResultOf<Result(Arguments...)> {
    using Type = Result;
};

// What a call gives while the library is missing: nothing, no event, no surface.
template <typename Result>
Result nothing() {
    // A void function has no value to give and simply ends; for the others Result{} is 0,
    // SDL_FALSE or a null pointer.
    if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace

// Built on first use, so it is ready even for code that runs before main. The calls below do not
// take it themselves: the caller holds it around set-up and take-down. It is not recursive, so a
// thread that holds it must not lock it again.
std::mutex& mediaLibraryLock() {
    static std::mutex lock;
    return lock;
}

bool loadMediaLibrary() { return library() != nullptr; }

}  // namespace zarb

// Each function of the library that the game calls, under its own name, passing the call on to
// the loaded library. The library's header declares them, so a wrong signature does not build.
#define ZARB_PASS_ON(name, parameters, arguments)                                              \
    extern "C" DECLSPEC zarb::ResultOf<decltype(name)>::Type SDLCALL name parameters {         \
        static auto* const real = zarb::realFunction<decltype(name)>(#name);                   \
        if (!real) return zarb::nothing<zarb::ResultOf<decltype(name)>::Type>();               \
        return real arguments;                                                                 \
    }

// Written out by hand because the 0 that nothing() would give means success for this call; -1
// makes the caller see the failure.
extern "C" DECLSPEC int SDLCALL SDL_InitSubSystem(Uint32 flags) {
    static auto* const real = zarb::realFunction<decltype(SDL_InitSubSystem)>("SDL_InitSubSystem");
    return real ? real(flags) : -1;
}

// Also apart from the macro, whose fallback would be a null pointer where callers expect text.
// After a failed SDL_InitSubSystem without the library, this gives the reason; the literal stays
// valid for the whole run.
extern "C" DECLSPEC const char* SDLCALL SDL_GetError(void) {
    static auto* const real = zarb::realFunction<decltype(SDL_GetError)>("SDL_GetError");
    return real ? real() : "the media library (libSDL2-2.0.so.0) is not installed";
}

// The second and third arguments carry their own parentheses and must name the same values in the
// same order. Each line looks its function up once, at its first call, and keeps the result, null
// included. A further SDL function used by the game needs a line here, or the program does not
// link.
ZARB_PASS_ON(SDL_SetHint, (const char* name, const char* value), (name, value))
ZARB_PASS_ON(SDL_QuitSubSystem, (Uint32 flags), (flags))
ZARB_PASS_ON(SDL_WasInit, (Uint32 flags), (flags))
ZARB_PASS_ON(SDL_Quit, (void), ())
ZARB_PASS_ON(SDL_TLSCleanup, (void), ())
// Sound
ZARB_PASS_ON(SDL_OpenAudioDevice,
             (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
              int allowed_changes),
             (device, iscapture, desired, obtained, allowed_changes))
ZARB_PASS_ON(SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
ZARB_PASS_ON(SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
// The window and its events
ZARB_PASS_ON(SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
             (title, x, y, w, h, flags))
ZARB_PASS_ON(SDL_DestroyWindow, (SDL_Window* window), (window))
ZARB_PASS_ON(SDL_GetWindowID, (SDL_Window* window), (window))
ZARB_PASS_ON(SDL_GetWindowFlags, (SDL_Window* window), (window))
ZARB_PASS_ON(SDL_GetWindowSurface, (SDL_Window* window), (window))
ZARB_PASS_ON(SDL_UpdateWindowSurface, (SDL_Window* window), (window))
ZARB_PASS_ON(SDL_UpdateWindowSurfaceRects, (SDL_Window* window, const SDL_Rect* rects, int numrects),
             (window, rects, numrects))
ZARB_PASS_ON(SDL_SetWindowMinimumSize, (SDL_Window* window, int min_w, int min_h), (window, min_w, min_h))
ZARB_PASS_ON(SDL_SetWindowIcon, (SDL_Window* window, SDL_Surface* icon), (window, icon))
ZARB_PASS_ON(SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags), (window, flags))
ZARB_PASS_ON(SDL_SetWindowTitle, (SDL_Window* window, const char* title), (window, title))
ZARB_PASS_ON(SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h))
ZARB_PASS_ON(SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h))
ZARB_PASS_ON(SDL_GetCurrentVideoDriver, (void), ())
ZARB_PASS_ON(SDL_GetWindowWMInfo, (SDL_Window* window, SDL_SysWMinfo* info), (window, info))
ZARB_PASS_ON(SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))
ZARB_PASS_ON(SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))
ZARB_PASS_ON(SDL_CreateRGBSurfaceWithFormat, (Uint32 flags, int width, int height, int depth, Uint32 format),
             (flags, width, height, depth, format))
ZARB_PASS_ON(SDL_FreeSurface, (SDL_Surface* surface), (surface))
ZARB_PASS_ON(SDL_FillRect, (SDL_Surface* dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color))
ZARB_PASS_ON(SDL_LockSurface, (SDL_Surface* surface), (surface))
ZARB_PASS_ON(SDL_UnlockSurface, (SDL_Surface* surface), (surface))
ZARB_PASS_ON(SDL_ConvertPixels,
             (int width, int height, Uint32 src_format, const void* src, int src_pitch, Uint32 dst_format,
              void* dst, int dst_pitch),
             (width, height, src_format, src, src_pitch, dst_format, dst, dst_pitch))
ZARB_PASS_ON(SDL_PollEvent, (SDL_Event* event), (event))
ZARB_PASS_ON(SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout))
ZARB_PASS_ON(SDL_PumpEvents, (void), ())
ZARB_PASS_ON(SDL_PeepEvents, (SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType),
             (events, numevents, action, minType, maxType))
ZARB_PASS_ON(SDL_HasEvents, (Uint32 minType, Uint32 maxType), (minType, maxType))
ZARB_PASS_ON(SDL_PushEvent, (SDL_Event* event), (event))
ZARB_PASS_ON(SDL_RegisterEvents, (int numevents), (numevents))
ZARB_PASS_ON(SDL_EventState, (Uint32 type, int state), (type, state))
ZARB_PASS_ON(SDL_StartTextInput, (void), ())
ZARB_PASS_ON(SDL_StopTextInput, (void), ())
ZARB_PASS_ON(SDL_GetKeyName, (SDL_Keycode key), (key))
// Game pads
ZARB_PASS_ON(SDL_IsGameController, (int joystick_index), (joystick_index))
ZARB_PASS_ON(SDL_GameControllerOpen, (int joystick_index), (joystick_index))
ZARB_PASS_ON(SDL_GameControllerClose, (SDL_GameController* gamecontroller), (gamecontroller))
ZARB_PASS_ON(SDL_GameControllerGetJoystick, (SDL_GameController* gamecontroller), (gamecontroller))
ZARB_PASS_ON(SDL_JoystickInstanceID, (SDL_Joystick* joystick), (joystick))
ZARB_PASS_ON(SDL_JoystickNameForIndex, (int device_index), (device_index))
ZARB_PASS_ON(SDL_JoystickUpdate, (void), ())

#else  // built without the media library

namespace zarb {

// The same lock as in the build with SDL, so code that takes it builds either way.
std::mutex& mediaLibraryLock() {
    static std::mutex lock;
    return lock;
}

// The answer a missing library gives, so callers can handle both cases alike.
bool loadMediaLibrary() { return false; }

}  // namespace zarb

#endif
