// The frames two machines and the server exchange to play one session: each WebSocket binary
// message is one frame, a kind byte and its fields. docs/network.md describes every frame and
// the limits below; this is its one encoder and decoder, portable C++ for the native programs,
// the server and the web page alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/devices.h"

namespace zarb::net {

constexpr uint32_t kProtocolVersion = 1;

// The largest frame either side accepts: the session's start (two stored files of a few
// kilobytes) fits many times over, and a frame of keys holds at most kMostKeysInFrame.
constexpr std::size_t kLargestFrame = 65536;
constexpr std::size_t kMostKeysInFrame = 4096;
constexpr std::size_t kMostChecksInFrame = 4096;
// A frame speaks of at most this many ticks at once (about five hours of idle ticks).
constexpr uint32_t kMostTicksInFrame = 1u << 20;
// Ticks are counted from 1; a session never reaches this many.
constexpr uint32_t kLastTick = 1u << 30;
constexpr std::size_t kSecretSize = 16;
constexpr std::size_t kCodeLength = 12;
// A Hello may carry a code as it was typed: in groups, in either case.
constexpr std::size_t kLongestWrittenCode = 2 * kCodeLength;
constexpr std::size_t kLongestMessage = 240;
constexpr std::size_t kLongestVersion = 64;

enum class Role : uint8_t { kHost = 1, kGuest = 2, kSpectator = 3 };
// Player one is the host, player two the guest.
constexpr uint8_t kPlayerOne = 0;
constexpr uint8_t kPlayerTwo = 1;
constexpr uint8_t kNoPlayer = 255;

using Secret = std::array<uint8_t, kSecretSize>;

// One key pressed by a player, for the tick at which both machines take it in.
struct TickKey {
    uint32_t tick = 0;
    KeyEvent key;
    bool operator==(const TickKey&) const = default;
};

// A player's keys for the ticks from..through (through = from - 1: no tick), in the order
// pressed; ticks without a key have none.
struct KeyRun {
    uint32_t from = 1;
    uint32_t through = 0;
    std::vector<TickKey> keys;
    bool operator==(const KeyRun&) const = default;
};

// The check values of a player's screen at the ticks from, from + 1, ...
struct CheckRun {
    uint32_t from = 1;
    std::vector<uint32_t> hashes;
    bool operator==(const CheckRun&) const = default;
};

// How a session starts, from the host: the seed its random numbers come from, and a
// recording's header (the game's version, the pace, the stored files) with no events.
struct SessionStart {
    uint32_t seed = 0;
    std::vector<uint8_t> header;
    bool operator==(const SessionStart&) const = default;
};

// --- client to server ------------------------------------------------------------------------

// The first frame on every connection. A host with no code makes a session (and brings its
// start); a host with a code and its secret comes back as player one; a guest takes the free
// seat of player two or comes back to it; a spectator watches. Further connections of the same
// player repeat the Hello with the same secret.
struct Hello {
    uint32_t version = kProtocolVersion;
    Role role = Role::kHost;
    std::string code;
    Secret secret{};
    std::optional<SessionStart> start;
    bool operator==(const Hello&) const = default;
};

// A player's keys and check values not yet acknowledged, and how far it has the other
// player's keys.
struct ClientKeys {
    uint32_t ackPeer = 0;
    KeyRun keys;
    CheckRun checks;
    bool operator==(const ClientKeys&) const = default;
};

// The player's program has ended: with this exit code, after answering `lastTick`.
struct Bye {
    uint32_t exitCode = 0;
    uint32_t lastTick = 0;
    bool operator==(const Bye&) const = default;
};

// --- both ways -------------------------------------------------------------------------------

struct Ping {
    uint32_t seq = 0;
    uint32_t rttMs = 0;  // the sender's round trip to the server, 0 unknown
    bool operator==(const Ping&) const = default;
};
struct Pong {
    uint32_t seq = 0;
    uint32_t peerRttMs = 0;  // from the server: the other player's round trip, 0 unknown
    bool operator==(const Pong&) const = default;
};

// --- server to client ------------------------------------------------------------------------

enum class Presence : uint8_t {
    kAbsent = 0,   // never joined
    kPresent = 1,  // connected
    kDropped = 2,  // lost; its seat is kept for a while
    kGone = 3,     // did not come back in time: no more keys from it
    kLeft = 4,     // its program ended
};

struct PlayerState {
    Presence presence = Presence::kAbsent;
    uint32_t keysThrough = 0;  // the server has its keys through this tick
    bool operator==(const PlayerState&) const = default;
};

// The answer to a Hello. Everyone but the host that has just made the session gets the start;
// a player also learns how far the server has its own keys and checks (the keys themselves
// follow), so that one who comes back can catch up.
struct Welcome {
    std::string code;
    Role role = Role::kHost;
    uint8_t player = kNoPlayer;
    std::optional<SessionStart> start;
    std::array<PlayerState, 2> players{};
    uint32_t checksThrough = 0;
    bool operator==(const Welcome&) const = default;
};

// A player's keys (for a player: usually the other one's, and its own when it catches up),
// with how far the server has the receiver's own keys and checks.
struct ServerKeys {
    uint8_t player = kPlayerOne;
    uint32_t ackKeys = 0;
    uint32_t ackChecks = 0;
    KeyRun keys;
    bool operator==(const ServerKeys&) const = default;
};

// What became of a player. `waitMs`: how long a dropped player's seat is still kept;
// `lastTick`: the last tick of its keys once gone or left.
struct PeerStatus {
    uint8_t player = kPlayerOne;
    Presence presence = Presence::kPresent;
    uint32_t waitMs = 0;
    uint32_t lastTick = 0;
    uint32_t exitCode = 0;
    bool operator==(const PeerStatus&) const = default;
};

// The two screens differed first at this tick: the session is over.
struct Desync {
    uint32_t tick = 0;
    std::array<uint32_t, 2> hashes{};
    bool operator==(const Desync&) const = default;
};

enum class ErrorKind : uint8_t {
    kBadFrame = 1,       // too large, cut off, of an unknown kind or with a bad field
    kOutOfOrder = 2,     // a frame that does not belong where it came
    kNoSession = 3,      // no session has this code
    kSessionFull = 4,    // both seats are taken
    kNotYours = 5,       // keys for the other player, or keys player two has no use for
    kFlood = 6,          // too many frames
    kTooManyJoins = 7,   // too many connections from one address
    kSilent = 8,         // nothing came for too long
    kVersion = 9,        // another protocol version
    kWrongSecret = 10,   // player one's seat belongs to another secret
    kServerFull = 11,
    kSessionOver = 12,
    kTooFarAhead = 13,
    kSeatLost = 14,      // a player came back after its seat was given up
};
constexpr uint8_t kLastErrorKind = 14;

// Why the server closes this connection, in words for the player.
struct Error {
    ErrorKind kind = ErrorKind::kBadFrame;
    std::string message;
    bool operator==(const Error&) const = default;
};

// The session is over: both players' programs have ended (or the one left has).
struct End {
    uint32_t lastTick = 0;
    uint32_t exitCode = 0;
    bool operator==(const End&) const = default;
};

using Frame = std::variant<Hello, ClientKeys, Bye, Ping, Pong, Welcome, ServerKeys, PeerStatus, Desync, Error, End>;

// The kind bytes, as docs/network.md lists them.
enum class Kind : uint8_t {
    kHello = 1,
    kClientKeys = 2,
    kBye = 3,
    kWelcome = 16,
    kServerKeys = 17,
    kPeerStatus = 18,
    kDesync = 19,
    kError = 20,
    kEnd = 21,
    kPing = 32,
    kPong = 33,
};
Kind kindOf(const Frame& frame);
const char* kindName(Kind kind);

std::vector<uint8_t> encode(const Frame& frame);

// A frame, or why the bytes are none (one line, for the Error frame that answers them).
struct Decoded {
    std::optional<Frame> frame;
    std::string error;
};
Decoded decode(const uint8_t* data, std::size_t size);
inline Decoded decode(const std::vector<uint8_t>& bytes) { return decode(bytes.data(), bytes.size()); }

// A session's code: kCodeLength characters of a 32-letter alphabet without look-alikes,
// written in groups of four ("k7qx-m2pd-9wtr"). Reading takes either case and leaves out the
// dashes; anything else is no code.
std::string codeFromRandom(const std::array<uint8_t, 8>& random);
std::optional<std::string> readCode(const std::string& text);
std::string writtenCode(const std::string& code);

}  // namespace zarb::net
