#include "frontends/window/window_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/monotonic_time.h"
#include "console/posix/quiet_stderr.h"
#include "console/posix/signals.h"
#include "frontends/media/media_library.h"
#include "frontends/window/display_gone.h"
#include "frontends/window/sdl_keys.h"
#include "console/exit_codes.h"

namespace zarb::window {
namespace {

using posix::SignalWatch;

constexpr int64_t kMs = 1000000;
// More changed rows than this go to the window as one rectangle.
constexpr std::size_t kMaxRects = 8;
// A window smaller than this shows nothing useful.
constexpr int kMinimumWidth = 160, kMinimumHeight = 100;
// The media library passes a change of the keyboard focus on only a while (200 ms) after the
// display told it, at a later look at the display: the pads' buttons count only with the focus.
constexpr int64_t kFollowUpPumpNs = 250 * kMs;
// A pad plugged in shows when the media library looks for it: this often while none is
// connected, as the library's own wait does, on a wake that is due anyway when one comes soon.
constexpr int64_t kPadLookNs = 3000 * kMs;
constexpr int kPadLookSlackMs = 500;
// A connected pad's buttons and sticks are read this often (the library's own wait does so).
constexpr int kPadReadMs = 1;

bool inEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The desktop's own video driver: SDL would otherwise fall back to drawing off screen when
// the display named cannot be reached. SDL_VIDEODRIVER in the environment still wins.
const char* desktopDriver() {
    if (inEnvironment("DISPLAY")) return "x11";
    if (inEnvironment("WAYLAND_DISPLAY")) return "wayland";
    return nullptr;
}

// The scale the window opens at: the one asked for, or the largest the desktop has room for.
int startingScale(const WindowOptions& options) {
    SDL_Rect usable{0, 0, pixels::kScreenWidth, pixels::kScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    int fits = 1;
    while (pixels::pictureWidth(fits + 1) <= usable.w &&
           pixels::pictureHeight(fits + 1, options.fourByThree) <= usable.h)
        ++fits;
    if (options.scale == 0) return fits;
    if (options.scale > fits) {
        std::fprintf(stderr, "%s: --scale %d does not fit the desktop (%d x %d); using %d\n",
                     options.programName.c_str(), options.scale, usable.w, usable.h, fits);
        return fits;
    }
    return options.scale;
}

// A modifier, or a lock, pressed alone: no key of the player's.
bool modifierOnly(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK: return true;
        default: return false;
    }
}

SDL_Surface* iconSurface(const IconPicture& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.colours.size() != static_cast<std::size_t>(icon.width) * icon.height)
        return nullptr;
    // Square, so that the desktop does not stretch it; four pixels a cell.
    constexpr int kPixelsPerCell = 4;
    const int side = std::max(icon.width, icon.height);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, side * kPixelsPerCell, side * kPixelsPerCell, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, 0);
    const int left = (side - icon.width) / 2, top = (side - icon.height) / 2;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            const int colour = icon.colours[static_cast<std::size_t>(y) * icon.width + x];
            if (colour < 0) continue;
            const Rgb c = vgaRgb(colour);
            SDL_Rect r{(left + x) * kPixelsPerCell, (top + y) * kPixelsPerCell, kPixelsPerCell, kPixelsPerCell};
            SDL_FillRect(s, &r, 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue);
        }
    return s;
}

}  // namespace

// Wakes the media library's own wait when a signal arrives: it waits on the display's
// connection only, so a thread of ours watches the signals' pipe and pushes an event. The
// window's own wait on the X display's socket watches the pipe itself and needs no thread.
class WindowScreen::SignalWaker {
public:
    explicit SignalWaker(uint32_t eventType) : eventType_(eventType) {
        if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
        SignalWatch::Blocked blocked;  // the thread must never take the signals itself
        thread_ = std::thread([this] { run(); });
    }
    ~SignalWaker() {
        char b = 1;
        ssize_t ignored = write(stop_[1], &b, 1);
        (void)ignored;
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
    }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{SignalWatch::wakeFd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents) {
                SignalWatch::drain();
                SDL_Event e{};
                e.type = eventType_;
                SDL_PushEvent(&e);
            }
        }
    }

    uint32_t eventType_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

int64_t WindowScreen::nowNs() { return monotonicNs(); }

WindowScreen::WindowScreen(const WindowOptions& options) : options_(options) {
    const char* driver = desktopDriver();
    if (!driver && !inEnvironment("SDL_VIDEODRIVER")) throw NoDisplay("no display");
    std::unique_lock library(mediaLibraryLock());  // the speaker's thread sets up its part too
    if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // The program keeps its own signal handlers (Ctrl+C is Ctrl+Break, not a quit event).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's pixels go straight to the display server (shared memory where it has it),
    // not through a 3D renderer: no GPU needed, no rasteriser threads, little memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    keepFailedRequestsHarmless();
    {
        // The libraries opening the display and the pads may have their say on stderr, as the
        // sound's do; on the terminal the game was started from, that is no news for the player.
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw NoDisplay(SDL_GetError());
        // Gamepads feed the same keys; the window works as well without them. The pads present
        // now arrive as added events, like those plugged in later.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) pads_ = std::make_unique<PadPlayers>();
    }
    library.unlock();
    const int scale = startingScale(options_);
    {
        QuietStderr quiet;
        window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   pixels::pictureWidth(scale), pixels::pictureHeight(scale, options_.fourByThree),
                                   SDL_WINDOW_RESIZABLE);
    }
    if (!window_) {
        const std::string reason = SDL_GetError();
        std::lock_guard library(mediaLibraryLock());
        if (pads_) {
            pads_.reset();
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw NoDisplay(reason);
    }
    windowId_ = SDL_GetWindowID(window_);
    watchForDisplayGone(SDL_GetCurrentVideoDriver(), options_.programName);
    display_ = displayConnection(window_);
    SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
    if (SDL_Surface* icon = iconSurface(options_.icon)) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
    // Only keys, text and the window's own events wake the game. The sound device's comings
    // and goings are posted from the audio library's threads, and each such post wakes the
    // window by a request to the display, which may arrive after the window has gone.
    for (uint32_t type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                          SDL_KEYUP, SDL_TEXTEDITING, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION,
                          SDL_KEYMAPCHANGED, SDL_CLIPBOARDUPDATE, SDL_AUDIODEVICEADDED,
                          SDL_AUDIODEVICEREMOVED})
        SDL_EventState(type, SDL_IGNORE);
    SDL_StartTextInput();
    wakeEvent_ = SDL_RegisterEvents(1);
    if (display_.fd < 0 && wakeEvent_ != static_cast<uint32_t>(-1)) waker_ = std::make_unique<SignalWaker>(wakeEvent_);
    shown_.fill({kGlyphSpace, 0});
    blink_ = pixels::BlinkClock(nowNs() / 1000);
}

WindowScreen::~WindowScreen() {
    waker_.reset();
    releaseDisplayConnection(display_);
    SDL_StopTextInput();
    if (window_) SDL_DestroyWindow(window_);
    std::lock_guard library(mediaLibraryLock());
    if (pads_) {
        pads_.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0) SDL_Quit();  // the last user of the library lets all of it go
}

pixels::BlinkPhase WindowScreen::phaseAt(int64_t now) const { return blink_.phaseAt(now / 1000); }

int64_t WindowScreen::nextBlinkNs(int64_t now) const { return blink_.nextChangeUs(now / 1000) * 1000; }

void WindowScreen::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode) {
    const int64_t start = nowNs();
    ++stats_.presents;
    takeEvents();
    shown_ = grid;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    presented_ = true;
    blinking_ = renderer_.blinkingCells({&shown_, cursorColumn_, cursorRow_, {}}, blinkCells_);
    gridRendered_ = false;
    redraw(false);
    const int64_t end = nowNs();
    stats_.lastPresentNs = end - start;
    if (stats_.firstFrameNs == 0) stats_.firstFrameNs = end;
}

void WindowScreen::redraw(bool everything, bool blinkOnly) {
    if (!presented_) return;
    if (needsFullRedraw_) followWindowSize();
    if (!surface_) {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_) return;  // minimised to nothing; the next event brings it back
        everything = true;
    }
    if (needsFullRedraw_) everything = true;
    const pixels::BlinkPhase phase = phaseAt(nowNs());
    const pixels::Frame frame{&shown_, cursorColumn_, cursorRow_, phase};
    // A blink changes only the blinking cells and the cursor's, once the grid itself is drawn.
    const bool fewCells = blinkOnly && !everything && gridRendered_;
    const std::vector<pixels::PixelRect>& changed = fewCells ? renderer_.renderCells(frame, blinkCells_) : renderer_.render(frame);
    gridRendered_ = true;
    drawnPhase_ = phase;
    if (!everything && changed.empty()) return;
    ++stats_.redraws;
    for (const pixels::PixelRect& r : changed) stats_.cellsRedrawn += r.width / pixels::kCellPixels;

    if (everything) {
        replace();
        SDL_FillRect(surface_, nullptr, 0);
        copyScaled({0, 0, pixels::kScreenWidth, pixels::kScreenHeight}, surface_);
        SDL_UpdateWindowSurface(window_);
        needsFullRedraw_ = false;
        return;
    }
    std::vector<pixels::PixelRect> areas = changed;
    if (areas.size() > kMaxRects) {
        pixels::PixelRect all = areas.front();
        for (const pixels::PixelRect& r : areas) {
            const int right = std::max(all.x + all.width, r.x + r.width);
            const int bottom = std::max(all.y + all.height, r.y + r.height);
            all.x = std::min(all.x, r.x);
            all.y = std::min(all.y, r.y);
            all.width = right - all.x;
            all.height = bottom - all.y;
        }
        areas.assign(1, all);
    }
    std::vector<SDL_Rect> rects;
    for (const pixels::PixelRect& area : areas) {
        const int x0 = (area.x * placement_.width + pixels::kScreenWidth - 1) / pixels::kScreenWidth;
        const int x1 = ((area.x + area.width) * placement_.width + pixels::kScreenWidth - 1) / pixels::kScreenWidth;
        const int y0 = (area.y * placement_.height + pixels::kScreenHeight - 1) / pixels::kScreenHeight;
        const int y1 = ((area.y + area.height) * placement_.height + pixels::kScreenHeight - 1) / pixels::kScreenHeight;
        if (x1 <= x0 || y1 <= y0) continue;
        copyScaled(area, surface_);
        rects.push_back({placement_.x + x0, placement_.y + y0, x1 - x0, y1 - y0});
    }
    if (rects.empty()) return;
    if (!blinkOnly || !putOnWindow(display_, surface_, rects.data(), static_cast<int>(rects.size())))
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

// After a resize or a switch to or from full screen, the size the window really has. In a burst
// of such changes the media library can be left believing in a size the window had on the way
// (the desktop's, after full screen), with no further event to put it right: the picture would
// stay laid out and cut for that size. Asked of the window system, and told to the library
// when they differ; the window's surface then follows.
void WindowScreen::followWindowSize() {
    int width = 0, height = 0;
    if (!windowSystemSize(window_, width, height)) return;  // no other view of the size than the library's
    shownWidth_ = width;
    shownHeight_ = height;
    int known = 0, knownHeight = 0;
    SDL_GetWindowSize(window_, &known, &knownHeight);
    if (known == width && knownHeight == height) return;
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) SDL_SetWindowSize(window_, width, height);
    displayFlushDue_ = true;
    surface_ = nullptr;
}

// Where the picture goes in the window as it is now, and which picture pixel each window
// pixel shows: within the part of the surface the window shows.
void WindowScreen::replace() {
    const int width = shownWidth_ > 0 ? std::min(surface_->w, shownWidth_) : surface_->w;
    const int height = shownHeight_ > 0 ? std::min(surface_->h, shownHeight_) : surface_->h;
    placement_ = pixels::placePicture(width, height, options_.fourByThree);
    sourceColumn_.resize(placement_.width);
    for (int x = 0; x < placement_.width; ++x) sourceColumn_[x] = x * pixels::kScreenWidth / placement_.width;
    sourceRow_.resize(placement_.height);
    for (int y = 0; y < placement_.height; ++y) sourceRow_[y] = y * pixels::kScreenHeight / placement_.height;
}

void WindowScreen::copyScaled(const pixels::PixelRect& area, SDL_Surface* surface) {
    const int x0 = (area.x * placement_.width + pixels::kScreenWidth - 1) / pixels::kScreenWidth;
    const int x1 = std::min(placement_.width, ((area.x + area.width) * placement_.width + pixels::kScreenWidth - 1) /
                                                  pixels::kScreenWidth);
    const int y0 = (area.y * placement_.height + pixels::kScreenHeight - 1) / pixels::kScreenHeight;
    const int y1 = std::min(placement_.height, ((area.y + area.height) * placement_.height + pixels::kScreenHeight - 1) /
                                                   pixels::kScreenHeight);
    if (x1 <= x0 || y1 <= y0) return;
    const uint32_t* source = renderer_.pixels();
    // The window's own pixels when they are 0x00RRGGBB words (the usual case); otherwise
    // through a buffer that SDL converts.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
    const int width = x1 - x0;
    if (!direct) scratch_.resize(static_cast<std::size_t>(width));
    const bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    for (int y = y0; y < y1; ++y) {
        const uint32_t* from = source + static_cast<std::size_t>(sourceRow_[y]) * pixels::kScreenWidth;
        auto* row = static_cast<uint8_t*>(surface->pixels) + static_cast<std::size_t>(placement_.y + y) * surface->pitch;
        uint32_t* to = direct ? reinterpret_cast<uint32_t*>(row) + placement_.x + x0 : scratch_.data();
        for (int x = x0; x < x1; ++x) *to++ = from[sourceColumn_[x]];
        if (!direct)
            SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_RGB888, scratch_.data(), width * 4, surface->format->format,
                              row + (placement_.x + x0) * surface->format->BytesPerPixel, surface->pitch);
    }
    if (locked) SDL_UnlockSurface(surface);
}

void WindowScreen::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surface_ = nullptr;
    needsFullRedraw_ = true;
    displayFlushDue_ = true;
    redraw(true);
}

void WindowScreen::connectMuteSwitch(MuteSwitch& sound) {
    sound_ = &sound;
    showTitle();
}

void WindowScreen::toggleMute() {
    if (!sound_) return;
    sound_->toggle();
    showTitle();
}

void WindowScreen::setStatus(const std::string& line) {
    if (line == status_) return;
    status_ = line;
    showTitle();
}

void WindowScreen::showTitle() {
    const std::string title = status_.empty() ? options_.title : options_.title + " - " + status_;
    SDL_SetWindowTitle(window_, shownTitle(title, sound_ && sound_->muted(), pause_.on).c_str());
    displayFlushDue_ = true;
}

// --- the pause while the window is minimized ----------------------------------------------

int64_t WindowScreen::programNowNs() const {
    const int64_t now = nowNs();
    return now - pause_.heldNs - (pause_.on ? now - pause_.sinceNs : 0);
}

void WindowScreen::beginPause() {
    if (pause_.on) return;
    pause_.on = true;
    pause_.sinceNs = nowNs();
    if (sound_) sound_->hold(true);  // a step's tone would sound on through all of it
    showTitle();
}

void WindowScreen::endPause() {
    if (!pause_.on) return;
    pause_.heldNs += nowNs() - pause_.sinceNs;
    pause_.on = false;
    if (sound_) sound_->hold(false);
    showTitle();
}

void WindowScreen::holdWhilePaused() {
    while (pause_.on && !keys_.breakPressed()) {
        takeEvents();
        if (!pause_.on || keys_.breakPressed()) break;
        int64_t now = nowNs();
        if (blinking_ && phaseAt(now) != drawnPhase_) redraw(false, true);
        now = nowNs();
        waitForEvents(blinking_ ? static_cast<int>((nextBlinkNs(now) - now + kMs - 1) / kMs) : -1);
    }
    // Ctrl+Break or the close button: the program goes on to its end, which it meets at once.
    endPause();
}

void WindowScreen::serviceSignals() {
    if (int sig = SignalWatch::endSignal()) throw ProgramEnd{signalExitCode(sig)};
    if (SignalWatch::interruptRequested()) keys_.pressBreak();
}

void WindowScreen::keyPressed(KeyEvent event) {
    if (pause_.on) {
        // Nothing reaches the game while it is paused; once the window is back, a key (a
        // pad's too) ends the pause, and is the player's "go on", not the game's.
        if (!pause_.minimized) endPause();
        return;
    }
    keys_.push(event);
}

void WindowScreen::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN: {
            const KeyPress press = translateKeyDown(e.key.keysym.sym, e.key.keysym.mod);
            if (pause_.on && !pause_.minimized && !e.key.repeat && !modifierOnly(e.key.keysym.sym) &&
                (press.action == KeyAction::kKey || press.action == KeyAction::kNone)) {
                // The key that ends the pause, and the text it typed, which has come with it.
                endPause();
                SDL_Event typed;
                while (SDL_PeepEvents(&typed, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) > 0) {
                }
                return;
            }
            if (press.action == KeyAction::kKey) keyPressed(press.event);
            if (press.action == KeyAction::kBreak) keys_.pressBreak();
            if (press.action == KeyAction::kToggleFullscreen && !e.key.repeat) toggleFullscreen();
            if (press.action == KeyAction::kToggleMute && !e.key.repeat) toggleMute();
            return;
        }
        case SDL_TEXTINPUT:
            for (KeyEvent key : translateText(e.text.text)) keyPressed(key);
            return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    // Like Ctrl+Break: the program ends at its next key read or text write,
                    // never in the middle of writing a file.
                    closed_ = true;
                    keys_.pressBreak();
                    return;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    surface_ = nullptr;
                    needsFullRedraw_ = true;
                    redraw(true);
                    return;
                case SDL_WINDOWEVENT_MINIMIZED:
                    pause_.minimized = true;
                    beginPause();
                    return;
                case SDL_WINDOWEVENT_RESTORED:
                    pause_.minimized = false;  // still paused, until a key
                    [[fallthrough]];
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                    if (surface_ && !needsFullRedraw_)
                        SDL_UpdateWindowSurface(window_);
                    else
                        redraw(true);
                    return;
                default:
                    return;
            }
        case SDL_QUIT:
            // After a close this is only SDL's echo of it; without one the desktop itself has
            // gone (a display server that ends says so this way).
            if (!closed_) throw ProgramEnd{kDisplayGoneExitCode};
            return;
        default:
            if (e.type == wakeEvent_) serviceSignals();
            if (pads_)
                for (KeyEvent key : pads_->take(e)) keyPressed(key);
            return;
    }
}

void WindowScreen::takeEvents() {
    serviceSignals();
    SDL_Event e;
    if (display_.fd < 0) {
        while (SDL_PollEvent(&e)) handle(e);
    } else {
        pumpEvents();
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e);
    }
    lastPumpNs_ = nowNs();
}

void WindowScreen::pumpEvents() {
    // The library's look at the display starts with a flush and ends with a read that finds
    // nothing; with nothing there it would be all empty reads.
    const int64_t now = nowNs();
    pollfd socket{display_.fd, POLLIN, 0};
    // Straight after a wait that found the socket quiet it needs no second look: anything that
    // came since makes the next wait return at once.
    const bool input = displayHoldsEvents(display_) || (!socketQuiet_ && poll(&socket, 1, 0) > 0);
    socketQuiet_ = false;
    if (input || (followUpPumpNs_ >= 0 && now >= followUpPumpNs_)) {
        SDL_PumpEvents();  // the pads' too
        followUpPumpNs_ = input ? now + kFollowUpPumpNs : -1;
        lastPadLookNs_ = now;
        displayFlushDue_ = true;  // answers to what came may have been queued after its last flush
    } else if (pads_ && (padsConnected() || now - lastPadLookNs_ >= kPadLookNs)) {
        SDL_JoystickUpdate();
        lastPadLookNs_ = now;
    }
}

void WindowScreen::waitForEvents(int timeoutMs) {
    if (display_.fd < 0) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeoutMs)) handle(e);
        return;
    }
    // Events posted meanwhile, or read from the socket along with an answer: no sleep.
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || displayHoldsEvents(display_)) return;
    if (displayFlushDue_) {
        flushDisplay(display_);
        displayFlushDue_ = false;
        if (displayHoldsEvents(display_)) return;
    }
    const int64_t now = nowNs();
    const auto shorten = [&timeoutMs](int ms) { timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms); };
    const auto msUntil = [now](int64_t atNs) { return static_cast<int>(std::max<int64_t>(0, (atNs - now + kMs - 1) / kMs)); };
    if (followUpPumpNs_ >= 0) shorten(msUntil(followUpPumpNs_));
    if (padsConnected()) {
        shorten(kPadReadMs);
    } else if (pads_) {
        const int lookMs = msUntil(lastPadLookNs_ + kPadLookNs);
        if (timeoutMs < 0 || timeoutMs > lookMs + kPadLookSlackMs) timeoutMs = lookMs;
    }
    pollfd fds[2] = {{display_.fd, POLLIN, 0}, {SignalWatch::wakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    socketQuiet_ = ready >= 0 && fds[0].revents == 0;
    if (ready > 0 && (fds[1].revents & POLLIN)) SignalWatch::drain();
}

void WindowScreen::serve(int64_t wakeNs) {
    takeEvents();
    int64_t now = nowNs();
    if (blinking_ && phaseAt(now) != drawnPhase_) redraw(false, true);
    if (keys_.ready() || keys_.breakPressed()) return;
    now = nowNs();
    int timeoutMs = -1;
    if (wakeNs >= 0) timeoutMs = static_cast<int>(std::max<int64_t>(0, (wakeNs - now) / kMs));
    if (blinking_) {
        const int blinkMs = static_cast<int>((nextBlinkNs(now) - now + kMs - 1) / kMs);
        timeoutMs = timeoutMs < 0 ? blinkMs : std::min(timeoutMs, blinkMs);
    }
    waitForEvents(timeoutMs);
}

void WindowScreen::waitUntil(int64_t programDeadlineNs) {
    for (;;) {
        if (pause_.on) holdWhilePaused();
        // On the monotonic clock while the game is not paused.
        const int64_t deadlineNs = programDeadlineNs + pause_.heldNs;
        const int64_t now = nowNs();
        if (now >= deadlineNs) return;
        if (deadlineNs - now < kMs) {
            // The last fraction of a millisecond, to the exact deadline.
            timespec t{static_cast<time_t>(deadlineNs / 1000000000), static_cast<long>(deadlineNs % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
            }
            return;
        }
        // Keys pressed meanwhile wait in the queue; a pause is not cut short by them.
        takeEvents();
        if (pause_.on) continue;
        if (blinking_ && phaseAt(nowNs()) != drawnPhase_) redraw(false, true);
        int timeoutMs = static_cast<int>((deadlineNs - nowNs()) / kMs);
        if (blinking_) {
            const int64_t t = nowNs();
            timeoutMs = std::min(timeoutMs, static_cast<int>((nextBlinkNs(t) - t + kMs - 1) / kMs));
        }
        if (timeoutMs <= 0) continue;
        waitForEvents(timeoutMs);
    }
}

bool WindowScreen::ready() {
    takeEvents();
    return !pause_.on && keys_.ready();
}

KeyEvent WindowScreen::next() {
    for (;;) {
        if (!pause_.on)
            if (std::optional<KeyEvent> e = keys_.next()) return *e;
        pace_.restart();
        if (pause_.on)
            holdWhilePaused();
        else
            serve(-1);
    }
}

bool WindowScreen::breakPressed() {
    serviceSignals();
    // Text writes ask this thousands of times a screen: look at the window once a
    // millisecond at most.
    if (!keys_.breakPressed() && nowNs() - lastPumpNs_ >= kMs) takeEvents();
    return keys_.breakPressed();
}

}  // namespace zarb::window
