#include "net/web/page_session.h"

#include <emscripten.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/device_wrappers.h"
#include "console/exit_codes.h"
#include "content/missing_files.h"
#include "net/lockstep_devices.h"
#include "net/web/browser_link.h"
#include "session/layers.h"

// clang-format off
// The page's side (modules/network.js, reached through Module.zarbPage.network).
EM_JS(int, zarb_js_friend_role, (), {
    const n = Module.zarbPage.network;
    return !n ? 0 : n.role === "host" ? 1 : n.role === "join" ? 2 : n.role === "watch" ? 3 : 0;
});
EM_JS(void, zarb_js_friend_code, (char* out, int capacity), {
    stringToUTF8(Module.zarbPage.network.code || "", out, capacity);
});
// The server that served the page, over ws: or wss: as the page came.
EM_JS(void, zarb_js_friend_url, (char* out, int capacity), {
    stringToUTF8((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/play", out, capacity);
});
EM_JS(void, zarb_js_friend_status, (const char* kind, const char* text), {
    Module.zarbPage.network.status(UTF8ToString(kind), UTF8ToString(text));
});
// clang-format on

namespace zarb::net {
namespace {

// A wait for the other machine longer than this is said on the page's line.
constexpr uint64_t kSayWaitAfterMs = 700;
// Catching up on a session runs at full speed; the page gets the browser back this often.
constexpr uint64_t kCatchUpYieldMs = 100;

void say(const char* kind, const std::string& text = "") { zarb_js_friend_status(kind, text.c_str()); }

std::string sentence(std::string line) {
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return line.empty() || line.back() == '.' ? line : line + ".";
}

// The page's line follows the session while the program runs: it looks at the lockstep and
// the link each time the layer sleeps or looks at the page's keys (which it does every few
// milliseconds while it waits for the other machine, and at every tick of a catch-up). A
// while with keys looked at and no sleep is a wait for the other machine.
class Watch final {
public:
    Watch(Lockstep& core, Link& link) : core_(core), link_(link), lastSleptMs_(link.nowMs()) {}

    void slept() { lastSleptMs_ = link_.nowMs(); update(); }

    void look() {
        const uint64_t now = link_.nowMs();
        if (core_.catchingUp()) {
            lastSleptMs_ = now;  // a catch-up sleeps nowhere, and waits for nobody
            if (now - lastYieldMs_ >= kCatchUpYieldMs) {
                lastYieldMs_ = now;
                giveTheBrowserItsTurn();
            }
        }
        update();
    }

    void update() {
        const uint64_t now = link_.nowMs();
        const LinkState ls = link_.state();
        const bool watching = core_.player() == kNoPlayer;
        const uint8_t other = core_.player() == kPlayerTwo ? kPlayerOne : kPlayerTwo;
        std::string kind, text;
        if (!ls.connected && !ls.failed) {
            kind = "reconnecting";
        } else if (core_.catchingUp()) {
            kind = "catching-up";
        } else if (!watching && core_.presence(other) == Presence::kDropped) {
            kind = "dropped";
            text = std::to_string((core_.dropWaitMs(other) + 999) / 1000);
        } else if (!watching && core_.presence(other) == Presence::kGone) {
            kind = "gone";
        } else if (now - lastSleptMs_ >= kSayWaitAfterMs) {
            kind = "slow";
        } else {
            kind = watching ? "watching" : "connected";
        }
        if (kind == shownKind_ && text == shownText_) return;
        shownKind_ = kind;
        shownText_ = text;
        say(kind.c_str(), text);
    }

private:
    Lockstep& core_;
    Link& link_;
    uint64_t lastSleptMs_;
    uint64_t lastYieldMs_ = 0;
    std::string shownKind_, shownText_;
};

// The page's devices as the lockstep layer uses them, each use a look at the session.
struct Watched {
    struct Keys final : KeyboardWrapper {
        Keys(Keyboard& inner, Watch& w) : KeyboardWrapper(inner), w(w) {}
        bool ready() override {
            w.look();
            return KeyboardWrapper::ready();
        }
        Watch& w;
    };
    struct Time final : ClockWrapper {
        Time(Clock& inner, Watch& w) : ClockWrapper(inner), w(w) {}
        void sleep(uint32_t ticks) override {
            ClockWrapper::sleep(ticks);
            w.slept();
        }
        Watch& w;
    };
    Watched(Devices& d, Watch& w)
        : keys(d.keyboard, w), time(d.clock, w), devices{d.display, keys, d.speaker, time, d.random, d.files, d.events} {}
    Keys keys;
    Time time;
    Devices devices;
};

// A page served by another server than zarb-server has nobody to talk to: the first answer is
// waited for this long, not the minute a player's lost connection gets.
constexpr uint64_t kFirstAnswerMs = 10'000;

enum class Waited { kDone, kStopped, kCancelled, kNoAnswer };

// Frames from the link into the core until `done` holds; the session refused or the link
// lost stop it, and Esc or Ctrl+Break on the page gives it up.
Waited waitUntil(Lockstep& core, Link& link, Keyboard& keys, const std::function<bool()>& done,
                 uint64_t answerWithinMs = UINT64_MAX) {
    const uint64_t start = link.nowMs();
    for (;;) {
        while (std::optional<Frame> f = link.receive()) core.receive(*f);
        if (done()) return Waited::kDone;
        if (core.stop() || link.state().failed) return Waited::kStopped;
        if (link.nowMs() - start >= answerWithinMs) return Waited::kNoAnswer;
        if (keys.breakPressed()) return Waited::kCancelled;
        while (keys.ready()) {
            const KeyEvent key = keys.next();
            if (!key.extended && key.code == kKeyEsc) return Waited::kCancelled;
        }
        link.wait(50);
    }
}

std::string whyStopped(Lockstep& core, Link& link) {
    if (core.stop()) return core.stop()->message.empty() ? "the server ended the session" : core.stop()->message;
    const LinkState ls = link.state();
    return ls.message.empty() ? "no connection to the server" : ls.message;
}

int runSession(int role, const RunLayer& inside, const std::vector<uint8_t>& table, Devices& devices,
               const RunOn& run) {
    char buffer[256];
    zarb_js_friend_url(buffer, sizeof buffer);
    const std::string url = buffer;
    zarb_js_friend_code(buffer, sizeof buffer);
    const std::string code = buffer;

    Hello hello;
    hello.role = role == 1 ? Role::kHost : role == 2 ? Role::kGuest : Role::kSpectator;
    hello.code = role == 1 ? "" : code;
    browserRandomBytes(hello.secret.data(), hello.secret.size());
    std::optional<SessionStart> start;
    if (hello.role == Role::kHost) {
        // The session starts from the host's files as they are now: a first visit's are made first.
        (void)provideMissingFiles(devices.files, table);
        uint8_t seed[4];
        browserRandomBytes(seed, sizeof seed);
        start = makeSessionStart(devices.files, static_cast<uint32_t>(seed[0] | seed[1] << 8 | seed[2] << 16) |
                                                    static_cast<uint32_t>(seed[3]) << 24,
                                 recordedGameVersion(), &table);
        hello.start = start;
    }

    LockstepOptions coreOptions;
    coreOptions.role = hello.role;
    Lockstep core(coreOptions);
    BrowserLink link(url, hello);
    say("connecting");

    const auto gaveUp = [&](Waited w) {
        if (w == Waited::kCancelled) {
            say("cancelled");
            return kBreakExitCode;
        }
        say("lost", w == Waited::kNoAnswer ? "no server for sessions answers at " + url + "." : sentence(whyStopped(core, link)));
        return kSessionLostExitCode;
    };
    if (Waited w = waitUntil(core, link, devices.keyboard, [&] { return core.welcomed(); }, kFirstAnswerMs);
        w != Waited::kDone)
        return gaveUp(w);
    if (hello.role == Role::kHost) {
        core.setStart(*start);
        say("waiting", writtenCode(core.welcome()->code));
        if (Waited w = waitUntil(core, link, devices.keyboard,
                                 [&] { return core.presence(kPlayerTwo) == Presence::kPresent; });
            w != Waited::kDone)
            return gaveUp(w);
    } else if (!core.start()) {
        say("lost", "The server gave no start of the session.");
        return kSessionLostExitCode;
    } else if (std::optional<std::string> refused = startRefused(*core.start(), recordedGameVersion(), &table)) {
        say("lost", sentence(*refused));
        return kSessionLostExitCode;
    }

    LockstepDevicesOptions options;
    options.ownFiles = hello.role == Role::kHost;
    options.deliveredTable = &table;
    // The page says why the game waits on its own line, outside the game's screen.
    options.statusAfterMs = UINT32_MAX;
    std::string message;
    Watch watch(core, link);
    watch.update();
    Watched watched(devices, watch);
    const RunLayer lockstep = lockstepLayer(core, link, options, message);
    const int exitCode = lockstep(watched.devices, [&](Devices& d) { return inside ? inside(d, run) : run(d); });
    if (exitCode == kDesyncExitCode) say("desync", sentence(message));
    else if (exitCode == kSessionLostExitCode) say("lost", sentence(message));
    else if (exitCode == kBreakExitCode || (hello.role == Role::kSpectator && message.empty())) say("left");
    else say("over", sentence(message));
    return exitCode;
}

}  // namespace

RunLayer pageFriendLayer(RunLayer inside, const std::vector<uint8_t>& deliveredTable) {
    return [inside = std::move(inside), &deliveredTable](Devices& devices, const RunOn& run) {
        const int role = zarb_js_friend_role();
        if (role == 0) return inside ? inside(devices, run) : run(devices);
        return runSession(role, inside, deliveredTable, devices, run);
    };
}

}  // namespace zarb::net
