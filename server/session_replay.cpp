/*
 * Plays a finished session again to make a recording of it. framesOfFinished lays the stored
 * streams out as frames, StreamLink hands them out one by one, and replaySession feeds them all to
 * the lockstep core before the program starts. The program then runs on headless devices wrapped
 * twice: the lockstep layer answers from the core, and the recorder sits outside it. The layer
 * must be finished with the exit code before its message is read.
 */
#include "server/session_replay.h"

#include <deque>

#include "console/exit_codes.h"
#include "console/null_platform.h"
#include "console/run_program.h"
#include "net/lockstep_devices.h"
#include "session/recorder.h"

namespace zarb::server {

using namespace zarb::net;

namespace {

// The stream of a finished session as a link that has it all at once.
class StreamLink final : public Link {
public:
    explicit StreamLink(std::vector<Frame> frames) : frames_(frames.begin(), frames.end()) {}
    void send(const Frame&) override {}
    std::optional<Frame> receive() override {
        // Nothing once the frames are used up, which ends the feeding loop in replaySession.
        if (frames_.empty()) return std::nullopt;
        Frame f = std::move(frames_.front());
        frames_.pop_front();
        return f;
    }
    void wait(uint32_t) override {}
    // Moves on by one millisecond a call: time passes although wait() returns at once, and the
    // machine's own clock plays no part.
    uint64_t nowMs() override { return ++now_; }
    uint32_t rttMs() override { return 0; }
    uint32_t peerRttMs() override { return 0; }
    LinkState state() override { return {true, 0, false, {}}; }
    void close(uint32_t) override {}

private:
    std::deque<Frame> frames_;
    uint64_t now_ = 0;
};

}  // namespace

std::vector<Frame> framesOfFinished(const FinishedSession& s) {
    std::vector<Frame> frames;
    Welcome w;
    w.code = s.code;
    w.role = Role::kSpectator;
    w.player = kNoPlayer;
    w.start = s.start;
    for (uint8_t p : {kPlayerOne, kPlayerTwo}) w.players[p] = {s.players[p].presence, s.players[p].through};
    frames.push_back(w);
    for (uint8_t p : {kPlayerOne, kPlayerTwo}) {
        const PlayerStream& stream = s.players[p];
        std::size_t at = 0;
        uint32_t from = 1;
        // Ticks count from 1 and `through` is inclusive, so a player whose stream goes through 0
        // gets no key frame, only the closing status.
        while (from <= stream.through) {
            ServerKeys keys;
            keys.player = p;
            keys.keys.from = from;
            keys.keys.through = stream.through;
            while (at < stream.keys.size()) {
                if (keys.keys.keys.size() == kMostKeysInFrame) {
                    // A full frame covers ticks only up to the one before the next key: with that
                    // key at tick 500 it goes through 499, and the next frame starts from 500.
                    keys.keys.through = stream.keys[at].tick - 1;
                    break;
                }
                keys.keys.keys.push_back(stream.keys[at++]);
            }
            from = keys.keys.through + 1;
            frames.push_back(keys);
        }
        PeerStatus end;
        end.player = p;
        // The stream is complete, so whatever presence was stored, other than kGone, goes out as
        // kLeft.
        end.presence = stream.presence == Presence::kGone ? Presence::kGone : Presence::kLeft;
        end.lastTick = stream.endsAt.value_or(stream.through);
        end.exitCode = stream.exitCode;
        frames.push_back(end);
    }
    frames.push_back(End{std::max(s.players[0].through, s.players[1].through), s.players[0].exitCode});
    return frames;
}

std::optional<recording::Recording> replaySession(const FinishedSession& session,
                                                  const std::function<void(Console&)>& program,
                                                  const std::vector<uint8_t>* deliveredTable, std::string& error) {
    // The session's start carries an encoded recording; only its game version is used here, for
    // the new recording.
    const recording::Decoded header = recording::decode(session.start.header);
    if (!header.recording) {
        error = "the session's start is damaged";
        return std::nullopt;
    }
    LockstepOptions coreOptions;
    coreOptions.role = Role::kSpectator;
    coreOptions.spectatorBehind = 0;
    Lockstep core(coreOptions);
    // The whole stream is in the core before the program asks for its first key.
    StreamLink link(framesOfFinished(session));
    while (std::optional<Frame> f = link.receive()) core.receive(*f);

    // A spectator's machine with no screen, sound or keys; the session's own seeds and files
    // come from the layer.
    NullPlatform none;
    Devices inner = none.devices();
    LockstepDevicesOptions options;
    options.deliveredTable = deliveredTable;
    options.breakAtEnd = true;
    LockstepDevices layer(inner, core, link, options);
    Devices played = layer.devices();

    recording::RecorderOptions recorderOptions;
    recorderOptions.program = recording::Program::kZarb;
    recorderOptions.gameVersion = header.recording->gameVersion;
    recorderOptions.deliveredTable = deliveredTable;
    recording::Recorder recorder(played, recorderOptions);
    Devices recorded = recorder.devices();
    const int code = runProgram(recorded, program);
    layer.finish(code);
    // A message counts as a failure unless the program ended by the break: that is how a session
    // broken off ends, and its recording is still wanted.
    if (!layer.message().empty() && code != kBreakExitCode) {
        error = layer.message();
        return std::nullopt;
    }
    // Keeps the low byte of the exit code: -1 becomes 255.
    return recorder.finish(static_cast<uint32_t>(code & 0xFF));
}

}  // namespace zarb::server
