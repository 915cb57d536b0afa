#include "frontends/web/run_in_browser.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontends/pixels/renderer.h"
#include "console/pace_keeper.h"
#include "console/random.h"
#include "console/run_program.h"
#include "frontends/sound/timer_pitch.h"
#include "frontends/sound/volume.h"
#include "frontends/web/browser_files.h"
#include "frontends/web/browser_keys.h"
#include "frontends/web/page_world_table.h"

// The page's side of the devices: the page puts these on the module as `zarbPage`
// (web/page/modules/bridge.js).
// clang-format off
EM_JS(void, zarb_js_blit, (const uint8_t* rgba, int x, int y, int w, int h), {
    Module.zarbPage.blit(rgba, x, y, w, h);
});
EM_JS(void, zarb_js_blit_blink, (const uint8_t* rgba, int x, int y, int w, int h), {
    Module.zarbPage.blitBlink(rgba, x, y, w, h);
});
EM_JS(void, zarb_js_blinking, (int active, double startMs), {
    Module.zarbPage.blinking(active !== 0, startMs);
});
EM_ASYNC_JS(int, zarb_js_wait, (double ms, int wakeOnKey), {
    return await Module.zarbPage.wait(ms, wakeOnKey !== 0);
});
EM_JS(void, zarb_js_tone, (double hz, double atMs), {
    Module.zarbPage.tone(hz, atMs);
});
EM_JS(double, zarb_js_time_of_day, (), {
    const d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 + d.getMilliseconds();
});
EM_JS(int, zarb_js_stored_count, (), { return Module.zarbPage.stored.length; });
EM_JS(int, zarb_js_stored_size, (int i), { return Module.zarbPage.stored[i].bytes.length; });
EM_JS(void, zarb_js_stored_name, (int i, char* out, int capacity), {
    stringToUTF8(Module.zarbPage.stored[i].name, out, capacity);
});
EM_JS(void, zarb_js_stored_bytes, (int i, uint8_t* out), {
    HEAPU8.set(Module.zarbPage.stored[i].bytes, out);
});
EM_JS(void, zarb_js_stage, (const char* name, const uint8_t* bytes, int size), {
    Module.zarbPage.stage(UTF8ToString(name), size < 0 ? null : HEAPU8.slice(bytes, bytes + size));
});
EM_ASYNC_JS(int, zarb_js_commit, (), { return await Module.zarbPage.commit(); });
EM_ASYNC_JS(int, zarb_js_lock, (const char* name, int waitMs), {
    return await Module.zarbPage.lock(UTF8ToString(name), waitMs);
});
EM_JS(int, zarb_js_locked_size, (), {
    const fresh = Module.zarbPage.lockedFile;
    return fresh === undefined ? -2 : fresh === null ? -1 : fresh.length;
});
EM_JS(void, zarb_js_locked_bytes, (uint8_t* out), { HEAPU8.set(Module.zarbPage.lockedFile, out); });
EM_JS(void, zarb_js_unlock, (int handle), { Module.zarbPage.unlock(handle); });
EM_JS(void, zarb_js_ended, (int code, const char* message), {
    Module.zarbPage.ended(code, UTF8ToString(message));
});
// The program's clock: the page's, standing still while the game is paused (a hidden tab).
EM_JS(double, zarb_js_program_now, (), { return Module.zarbPage.programNow(); });
// The game's moments the page acts on: the screen kept awake, a buzz at a crash, the hint.
EM_JS(void, zarb_js_play_started, (int match), { Module.zarbPage.playStarted(match !== 0); });
EM_JS(void, zarb_js_play_ended, (), { Module.zarbPage.playEnded(); });
EM_JS(void, zarb_js_worm_crashed, (), { Module.zarbPage.wormCrashed(); });
// clang-format on

namespace zarb {
namespace {

using web::BrowserKey;

// The keys the page has handed over; filled by zarb_web_key between the program's steps
// (the page's handlers run only while the program waits).
KeyQueue& keyQueue() {
    static KeyQueue queue;
    return queue;
}
char keyName[64];

// The program's clock, which the time line and the waits run on; the blink runs on the page's.
double nowMs() { return zarb_js_program_now(); }
int64_t nowUs() { return static_cast<int64_t>(nowMs() * 1000); }
int64_t pageNowUs() { return static_cast<int64_t>(emscripten_get_now() * 1000); }

// The canvas display and the keyboard share the waits. The screen is drawn in both halves of
// the blink, each on a canvas of its own: the screen's canvas holds the hidden half (the
// blinking text and the cursor gone), and the page lays the shown half over it on time, so the
// program sleeps through its waits and a blink costs no drawing. When nothing on the screen
// blinks, no timer runs for it either.
class BrowserScreen final : public Display, public Keyboard {
public:
    BrowserScreen()
        : renderer_(pixels::PixelFormat::kRgba8888), shownHalf_(pixels::PixelFormat::kRgba8888),
          blinkStartUs_(pageNowUs()) {}

    void present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode) override {
        grid_ = grid;
        frame_.grid = &grid_;
        frame_.cursorColumn = cursorColumn;
        frame_.cursorRow = cursorRow;
        draw(nowMs());
    }
    void setExitMessage(const std::string& message) override { exitMessage_ = message; }
    const std::string& exitMessage() const { return exitMessage_; }

    bool ready() override { return keyQueue().ready(); }
    KeyEvent next() override {
        if (!keyQueue().ready() && !keyQueue().breakPressed()) {
            while (!keyQueue().ready() && !keyQueue().breakPressed()) waitUntil(HUGE_VAL, true);
            pace_.restart();  // the program goes on from the key
        }
        return keyQueue().next().value_or(KeyEvent{});
    }

    // The program's own time line: each pause ends at its deadline there, however late the
    // browser's timer wakes it, so a tone stopped after a pause of 30 ms lasts 30 ms, and the
    // next pause makes the small lateness good again. A larger one (a hidden tab, whose timers
    // are held back) is dropped instead: the game goes on at its pace, without a burst of steps.
    double programNow() const { return pace_.programNowUs(nowUs()) / 1000.0; }
    void pause(uint32_t ticks) { waitUntil(pace_.deadlineUs(ticks, nowUs()) / 1000.0, false); }
    bool breakPressed() override { return keyQueue().breakPressed(); }

    // Waits until the deadline (in page milliseconds), or with `wakeOnKey` until a key comes.
    void waitUntil(double deadline, bool wakeOnKey) {
        for (;;) {
            double now = nowMs();
            if (now >= deadline) return;
            bool byKey = zarb_js_wait(deadline - now, wakeOnKey ? 1 : 0) != 0;
            if (byKey && wakeOnKey) return;
        }
    }

private:
    void draw(double) {
        // The hidden half; where nothing blinks it is the whole screen.
        frame_.phase = pixels::BlinkPhase{false, false};
        const auto* rgba = reinterpret_cast<const uint8_t*>(renderer_.pixels());
        for (const pixels::PixelRect& r : renderer_.render(frame_)) zarb_js_blit(rgba, r.x, r.y, r.width, r.height);
        drawShownHalf();
    }

    // The shown half, only while something blinks: its canvas keeps what it last showed, and
    // its renderer draws only what changed since.
    void drawShownHalf() {
        const bool blinks = renderer_.anythingBlinks(frame_);
        if (blinks) {
            pixels::Frame shown = frame_;
            shown.phase = pixels::BlinkPhase{};
            const auto* rgba = reinterpret_cast<const uint8_t*>(shownHalf_.pixels());
            for (const pixels::PixelRect& r : shownHalf_.render(shown))
                zarb_js_blit_blink(rgba, r.x, r.y, r.width, r.height);
        }
        if (blinks != blinking_) zarb_js_blinking(blinks ? 1 : 0, static_cast<double>(blinkStartUs_) / 1000.0);
        blinking_ = blinks;
    }

    pixels::Renderer renderer_;
    pixels::Renderer shownHalf_;
    const int64_t blinkStartUs_;  // the blink's start on the page's clock
    bool blinking_ = false;
    ScreenGrid grid_;
    pixels::Frame frame_;
    std::string exitMessage_;
    PaceKeeper pace_;
};

class BrowserClock final : public Clock {
public:
    explicit BrowserClock(BrowserScreen& screen) : screen_(screen) {}
    void sleep(uint32_t ticks) override {
        if (ticks > 0) screen_.pause(ticks);
    }
    uint32_t timeOfDay() override { return static_cast<uint32_t>(zarb_js_time_of_day()); }

private:
    BrowserScreen& screen_;
};

// Web Audio plays the tones; the page places each start and stop on the audio clock at the
// moment of the program's time line, so a tone lasts exactly as long as its pause. It plays
// the tone generator's pitch, as the desktop speaker does.
class BrowserSpeaker final : public Speaker {
public:
    explicit BrowserSpeaker(const BrowserScreen& screen) : screen_(screen) {}
    void start(int hz) override {
        if (hz > 0) zarb_js_tone(timerPitch(hz), screen_.programNow());
    }
    void stop() override { zarb_js_tone(0, screen_.programNow()); }

private:
    const BrowserScreen& screen_;
};

class PageStore final : public web::FileStore {
public:
    int commit(const std::vector<web::StoreChange>& changes) override {
        for (const web::StoreChange& change : changes) {
            if (change.content) {
                zarb_js_stage(change.name.c_str(), change.content->data(), static_cast<int>(change.content->size()));
            } else {
                zarb_js_stage(change.name.c_str(), nullptr, -1);
            }
        }
        switch (zarb_js_commit()) {
            case 0: return 0;
            case 2: return -ENOSPC;
            default: return -EACCES;  // no storage, or it refused the transaction
        }
    }
    // The tabs of the site take turns through the browser's own locks; a browser without
    // them leaves each tab to itself, as before.
    Locked lock(const std::string& name, int waitMs) override {
        const int handle = zarb_js_lock(name.c_str(), waitMs);
        if (handle < 0) return {-ETIMEDOUT, false, std::nullopt};
        Locked locked{handle, false, std::nullopt};
        const int size = zarb_js_locked_size();
        if (size == -1) locked.read = true;
        if (size >= 0) {
            web::Bytes bytes(static_cast<std::size_t>(size));
            if (size > 0) zarb_js_locked_bytes(bytes.data());
            locked.content = std::move(bytes);
            locked.read = true;
        }
        return locked;
    }
    void unlock(int handle) override {
        if (handle > 0) zarb_js_unlock(handle);
    }
};

std::map<std::string, web::Bytes> storedFiles() {
    std::map<std::string, web::Bytes> files;
    for (int i = 0, n = zarb_js_stored_count(); i < n; ++i) {
        char name[256];
        zarb_js_stored_name(i, name, sizeof name);
        web::Bytes bytes(static_cast<std::size_t>(zarb_js_stored_size(i)));
        if (!bytes.empty()) zarb_js_stored_bytes(i, bytes.data());
        files[name] = std::move(bytes);
    }
    return files;
}

// The game's moments, as the game tells them: play begun (a campaign's attempt or the match)
// and ended, a worm's crash, for the page's wake lock, hint and buzz; and whether the match is
// on the screen, for touch, which gives its right half to player two.
class PlayWatch final : public EventSink {
public:
    void tell(const GameEvent& event) override {
        switch (event.kind) {
            case GameEvent::Kind::kAttemptBegan: start(false); break;
            case GameEvent::Kind::kMatchBegan:
                matchShown = true;
                start(true);
                break;
            case GameEvent::Kind::kWormCrashed: zarb_js_worm_crashed(); break;
            case GameEvent::Kind::kMatchEnded:
                matchShown = false;
                end();
                break;
            case GameEvent::Kind::kCampaignEnded:
                web::tellCampaignEnded();
                matchShown = false;
                end();
                break;
            case GameEvent::Kind::kMainMenu:
                matchShown = false;
                end();
                break;
            case GameEvent::Kind::kPanelShown: break;
        }
    }
    void end() {
        if (playing_) zarb_js_play_ended();
        playing_ = false;
    }
    bool matchShown = false;

private:
    void start(bool match) {
        if (playing_) return;
        playing_ = true;
        zarb_js_play_started(match ? 1 : 0);
    }
    bool playing_ = false;
};
PlayWatch playWatch;

}  // namespace

int runInBrowser(const std::function<void(Console&)>& program, const RunLayer& layer) {
    BrowserScreen screen;
    playWatch.matchShown = false;
    BrowserClock clock(screen);
    BrowserSpeaker speaker(screen);
    StandardRandom random;
    PageStore store;
    web::BrowserFileSystem files(store, storedFiles());
    Devices devices{screen, screen, speaker, clock, random, files, playWatch};
    const int exitCode = runThroughLayer(web::withDailyChallenge(layer), devices, program);
    playWatch.end();
    playWatch.matchShown = false;
    zarb_js_ended(exitCode, screen.exitMessage().c_str());
    return exitCode;
}

}  // namespace zarb

// Called by the page for each keydown: the key's name is in the buffer. Returns 1 when the
// page must stop the browser's own handling of the key.
extern "C" EMSCRIPTEN_KEEPALIVE char* zarb_web_key_buffer() { return zarb::keyName; }

extern "C" EMSCRIPTEN_KEEPALIVE int zarb_web_key(unsigned modifiers) {
    zarb::keyName[sizeof zarb::keyName - 1] = 0;
    zarb::web::BrowserKey key = zarb::web::translateBrowserKey(zarb::keyName, modifiers);
    zarb::web::queueBrowserKey(zarb::keyQueue(), key);
    return key.consumed() ? 1 : 0;
}

// Called by the page's touch: 1 while the two-player match is on the screen.
extern "C" EMSCRIPTEN_KEEPALIVE int zarb_web_two_players() {
    return zarb::playWatch.matchShown ? 1 : 0;
}

// The figures the page takes from the program rather than keeping copies of them: the blink's
// half period, on which it shows and hides the blink layer, and the gain of each volume of
// its slider, the desktop speaker's curve.
extern "C" EMSCRIPTEN_KEEPALIVE int zarb_web_blink_half_period_us() {
    return static_cast<int>(zarb::pixels::kBlinkHalfPeriodUs);
}

namespace {
// Every volume's gain, worked out by the compiler once the curve is inlined here: the page's
// program then carries no power function (7 KB) for them.
template <std::size_t... Volume>
[[gnu::flatten]] std::array<double, sizeof...(Volume)> gainsOf(std::index_sequence<Volume...>) {
    return {zarb::volumeGain(static_cast<int>(Volume))...};
}
const std::array<double, zarb::kFullVolume + 1> kVolumeGains = gainsOf(std::make_index_sequence<zarb::kFullVolume + 1>{});
}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE double zarb_web_volume_gain(int volume) {
    return kVolumeGains[std::clamp(volume, zarb::kSilentVolume, zarb::kFullVolume)];
}
