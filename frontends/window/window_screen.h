// The game's screen and keyboard in a desktop window of its own (SDL2 video and events): the
// grid drawn as the PC's 640 x 400 text screen at a whole scale, centred on black, blinking
// as VGA text did, and the window's key presses as the game's key values. While the game
// waits (for a key, or in a pause through WindowClock) the window is served: its events, the
// blink, and the requests of the operating system's signals. While the window is minimized the
// game is paused: its clock stands still and no key reaches it, until a key after the window
// is back, which the game does not get either; the title says so meanwhile.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/devices.h"
#include "console/key_queue.h"
#include "console/pace_keeper.h"
#include "frontends/pixels/renderer.h"
#include "console/screen_grid.h"
#include "frontends/sound/mute_switch.h"
#include "frontends/window/x_display.h"
#include "frontends/window/sdl_pads.h"
#include "frontends/window/window_options.h"

namespace zarb::window {

// There is no display to open a window on (no DISPLAY, or the desktop refused it).
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the window has done, for the benchmarks.
struct WindowStats {
    uint64_t presents = 0;
    uint64_t redraws = 0;         // times pixels went to the window
    uint64_t cellsRedrawn = 0;
    int64_t lastPresentNs = 0;    // the last present, from its call until the window has it
    int64_t firstFrameNs = 0;     // monotonic time the first frame was shown
};

class WindowScreen final : public Display, public Keyboard {
public:
    // Opens the window. Throws NoDisplay when there is no display.
    explicit WindowScreen(const WindowOptions& options);
    ~WindowScreen() override;
    WindowScreen(const WindowScreen&) = delete;
    WindowScreen& operator=(const WindowScreen&) = delete;

    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) override;
    void setExitMessage(const std::string& message) override { exitMessage_ = message; }
    const std::string& exitMessage() const { return exitMessage_; }
    // In the title, after the program's own.
    void setStatus(const std::string& line) override;

    bool ready() override;
    KeyEvent next() override;
    bool breakPressed() override;

    // The time line the window's pauses keep (WindowClock); a wait for a key starts it again.
    PaceKeeper& pace() { return pace_; }

    // The mute key flips this switch from now on, and the title shows while it is muted.
    void connectMuteSwitch(MuteSwitch& sound);

    // The program's own clock, in nanoseconds: the monotonic clock less the time the game was
    // paused, so it stands still through a pause and a pause of the game's spans it whole.
    int64_t programNowNs() const;
    // Serves the window until this moment of the program's clock, then returns; held while
    // the game is paused. Throws ProgramEnd for a termination signal or a display that has gone.
    void waitUntil(int64_t deadlineNs);
    // Whether the game is paused now (from a minimize until the key after it).
    bool paused() const { return pause_.on; }

    // The scale the picture is shown at now (0 when shrunk below 1).
    int scale() const { return placement_.scale; }
    const WindowStats& stats() const { return stats_; }

    static int64_t nowNs();

private:
    // Handles what is there, then waits for an event at most until `wakeNs` (or forever when
    // it is negative). Returns early when a key arrived or Ctrl+Break was pressed.
    void serve(int64_t wakeNs);
    void handle(const SDL_Event& event);
    void takeEvents();
    // Has the media library read what the display and the pads have for it, when they have
    // anything: on the X display only when its socket or the display library holds something,
    // so that a wait for the blink reads nothing.
    void pumpEvents();
    // Sleeps until something may be there for the window, or at most `timeoutMs` (forever when
    // negative): input on the display's socket, a signal, a pad to look at.
    void waitForEvents(int timeoutMs);
    bool padsConnected() const { return pads_ && pads_->connected() > 0; }
    void serviceSignals();
    void keyPressed(KeyEvent event);
    // Draws what changed since the window last showed the grid; with `everything` the whole
    // window, as after a resize. A blink's few cells go to the X display without waiting for
    // its answer: nobody waits for them, and the wait would be a second wake-up a blink.
    void redraw(bool everything, bool blinkOnly = false);
    void copyScaled(const pixels::PixelRect& area, SDL_Surface* surface);
    void followWindowSize();
    void replace();
    void toggleFullscreen();
    void toggleMute();
    void showTitle();
    // The pause while nobody sees the game: begun by a minimize, ended by a key once the window
    // is back (or by a break, so that the program can end). Serves the window meanwhile.
    void beginPause();
    void endPause();
    void holdWhilePaused();
    int64_t nextBlinkNs(int64_t now) const;
    pixels::BlinkPhase phaseAt(int64_t now) const;

    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's; SDL owns it and renews it on a resize
    uint32_t windowId_ = 0;
    uint32_t wakeEvent_ = 0;          // pushed by the signal watcher
    pixels::Renderer renderer_{pixels::PixelFormat::kXrgb8888};
    pixels::Placement placement_;
    std::vector<int> sourceColumn_, sourceRow_;  // the picture pixel each window pixel shows
    std::vector<uint32_t> scratch_;              // for windows whose pixels are not 0x00RRGGBB

    ScreenGrid shown_;
    int cursorColumn_ = 0;
    int cursorRow_ = 0;
    bool presented_ = false;
    bool blinking_ = false;   // something on the screen looks different in the other phase
    pixels::BlinkPhase drawnPhase_;
    std::vector<uint16_t> blinkCells_;  // the cells a blink may change: blinking ones, the cursor's
    bool gridRendered_ = false;         // the renderer has drawn the grid as shown_ has it
    pixels::BlinkClock blink_;
    bool needsFullRedraw_ = true;
    int shownWidth_ = 0;   // the window's size as the window system has it; 0: not known
    int shownHeight_ = 0;

    KeyQueue keys_;
    PaceKeeper pace_;
    struct Pause {
        bool on = false;
        bool minimized = false;   // the window is minimized now
        int64_t sinceNs = 0;      // on the monotonic clock
        int64_t heldNs = 0;       // all the pauses that are over
    } pause_;
    std::unique_ptr<PadPlayers> pads_;  // none where SDL has no game controllers
    bool closed_ = false;
    int64_t lastPumpNs_ = 0;
    DisplayConnection display_;     // fd -1: the media library's own wait, as on other drivers
    bool displayFlushDue_ = true;   // requests may wait in the display library's buffer
    int64_t followUpPumpNs_ = -1;   // a pump due after the display's events, or -1
    int64_t lastPadLookNs_ = 0;
    bool socketQuiet_ = false;      // the last wait ended with nothing on the socket
    std::string exitMessage_;
    std::string status_;
    WindowStats stats_;
    MuteSwitch* sound_ = nullptr;

    class SignalWaker;
    std::unique_ptr<SignalWaker> waker_;
};

}  // namespace zarb::window
