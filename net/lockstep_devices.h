// The session layer that plays one session on two machines: it puts the lockstep
// (net/lockstep.h) between the program and the frontend's devices. The program's key checks and
// key takes are answered from the merged stream of both players' keys; the local player's keys
// go to the server (player two's arrow keys as w, a, s, d); the wait for the other machine
// happens inside the clock's pause; the random seeds come from the session, the stored files
// from the host. The program cannot tell it from a plain run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/run_layer.h"
#include "net/link.h"
#include "net/lockstep.h"

namespace zarb::net {

struct LockstepDevicesOptions {
    // While the program waits for a key and none has come, a tick is run this often.
    uint32_t idleTickMs = 40;
    // The frontend's own files stay in use (the host that made the session); otherwise the
    // program plays on the session's stored files in memory and writes nothing of its own.
    bool ownFiles = false;
    // The delivered high-score table, for a start that names the delivered files.
    const std::vector<uint8_t>* deliveredTable = nullptr;
    // A wait for the other machine longer than this shows a line saying why (through the
    // display's setStatus, beside the game's screen).
    uint32_t statusAfterMs = 400;
    // The link lost for this long ends the session.
    uint32_t linkLostMs = 60'000;
    // Where the stream ends, the program sees Ctrl+Break (it then ends with 255 as a recording
    // can replay), rather than being stopped: for replaying a session that was broken off.
    bool breakAtEnd = false;
};

// What the layer measured.
struct LockstepStats {
    uint64_t steps = 0;       // answers given (key checks and key takes)
    uint64_t ticks = 0;
    uint64_t waits = 0;       // ticks whose keys had not come when the program asked
    uint64_t checks = 0;      // key checks (the steps of the game's step loops)
    uint64_t checkWaits = 0;  // key checks that waited
    uint64_t waitedMs = 0;
    uint64_t longestWaitMs = 0;
    uint64_t idleTicks = 0;
    // The first waits: at which step, how long.
    static constexpr std::size_t kWaitsListed = 64;
    struct Wait {
        uint64_t step;
        uint32_t ms;
    };
    std::vector<Wait> waitList;
};

class LockstepDevices {
public:
    // `core` has had its Welcome (and a host the guest) before the program starts.
    LockstepDevices(Devices& inner, Lockstep& core, Link& link, LockstepDevicesOptions options);
    ~LockstepDevices();
    LockstepDevices(const LockstepDevices&) = delete;
    LockstepDevices& operator=(const LockstepDevices&) = delete;

    Devices devices();
    // After the program has ended with `exitCode`: the server is told, and the link closed.
    void finish(int exitCode);
    // Why the layer ended the program, if it did (one line for after the screen is given back),
    // and the exit code the run then gives (the program itself ends as at Ctrl+Break, so that a
    // recording made above the layer replays its end).
    const std::string& message() const;
    std::optional<int> endCode() const;
    const LockstepStats& stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The layer as a frontend runs it: the program runs on the layer's devices; `message` gets
// the line to say once the frontend has given back the terminal.
RunLayer lockstepLayer(Lockstep& core, Link& link, LockstepDevicesOptions options, std::string& message,
                       LockstepStats* stats = nullptr);

// The start a host brings to a new session: its stored files (read through `files`, as a
// recording's header keeps them), its version and `seed`.
SessionStart makeSessionStart(FileSystem& files, uint32_t seed, const std::string& gameVersion,
                              const std::vector<uint8_t>* deliveredTable);

// Whether this program can play the session that starts so: nothing, or why not.
std::optional<std::string> startRefused(const SessionStart& start, const std::string& gameVersion,
                                        const std::vector<uint8_t>* deliveredTable);

// The key the local player's key counts as: player one's keys as they are, except its w, a, s
// and d while the match is on (`inMatch`), which would steer player two's worm; player two's
// arrow keys as w, a, s and d, and nothing for any other key of player two.
std::optional<KeyEvent> keyOfPlayer(uint8_t player, KeyEvent key, bool inMatch);

// Runs frames from the link into the core until `done` holds, the core stops or the link
// fails, or `ms` pass; true when `done` held. For the waits before the program starts.
bool waitFor(Lockstep& core, Link& link, uint32_t ms, const std::function<bool()>& done);

}  // namespace zarb::net
