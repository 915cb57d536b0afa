// What the game tells those outside it that want to know: the main menu waiting, an attempt
// begun, the side panel's level and score, a campaign entered in the high-score table, a match
// begun and ended, a worm's crash. The game reports them through the Console from the code
// that draws them; the session layer and the frontends receive them here without knowing the
// game, so that nobody reads the game's screens by cell. They are derived from the program as
// it runs and never recorded: a playback tells the same.
#pragma once

#include <cstdint>
#include <string>

namespace zarb {

struct GameEvent {
    enum class Kind : uint8_t {
        kMainMenu,       // the main menu is shown and waits for its key
        kAttemptBegan,   // a campaign's attempt is set up and waits for its first key: level, lives
        kPanelShown,     // the side panel shows `level` and `score` (the attempt's time charged)
        kCampaignEnded,  // a campaign entered in the high-score table: name, level, score, and its
                         // place there (1..15; 0 when it ranked below the fifteenth)
        kMatchBegan,     // the two-player match is on the screen, waiting for its first key
        kMatchEnded,     // the match is over: `score` player one's, `otherScore` player two's
        kWormCrashed,    // a worm crashed: `player` 1 or 2
    };
    GameEvent(Kind what = Kind::kMainMenu) : kind(what) {}  // the values are set as the kind needs
    Kind kind;
    int player = 0;
    int level = 0;
    int lives = 0;
    long score = 0;
    long otherScore = 0;
    int place = 0;
    std::string name;  // code page 437 bytes
    bool operator==(const GameEvent&) const = default;
};

// Where the events go. A sink is told each event as it happens, on the program's own thread;
// it must not throw, block or touch the program's screen.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void tell(const GameEvent& event) = 0;
};

// The sink of a run nobody listens to: every Devices has it unless a frontend or a layer
// gives another.
EventSink& noEvents();

// A forwarding base: a layer that watches the events passes each on, so that the sinks under
// it are told them too.
class EventsWrapper : public EventSink {
public:
    explicit EventsWrapper(EventSink& inner) : inner_(inner) {}
    void tell(const GameEvent& event) override { inner_.tell(event); }

private:
    EventSink& inner_;
};

}  // namespace zarb
