/*
 * Turns frames into bytes and back, and makes, reads and prints session codes. An encoded frame is
 * one byte for its kind followed by its fields without names or tags, so the write and read of
 * each type must handle the same fields in the same order. encode picks the write by the frame's
 * type; decode picks the read by the first byte and runs it over a Reader that remembers the first
 * fault. A frame comes out only if there was no fault and no byte is left over; otherwise decode
 * gives the reason as text.
 */
#include "net/frames.h"

#include <cstring>
#include <type_traits>

namespace zarb::net {

namespace {

class Writer {
public:
    void byte(uint8_t b) { out.push_back(b); }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02, and values below 128 take one byte.
    void varint(uint64_t v) {
        while (v >= 0x80) {
            byte(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<uint8_t>(v));
    }
    // Four bytes, lowest first, whatever the machine's byte order. Seeds and hashes use this
    // because large values would take five bytes as a varint.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void bytes(const uint8_t* data, std::size_t n) { out.insert(out.end(), data, data + n); }
    // The length goes first, in bytes, so the text needs no terminator.
    void text(const std::string& s) {
        varint(s.size());
        bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    std::vector<uint8_t> out;
};

// Reads fields from a frame's bytes; the first fault is kept (with the field it was in) and
// every later read gives zeros.
class Reader {
public:
    // The bytes are not copied and must outlive the Reader.
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool atEnd() const { return at_ >= size_; }

    // An empty error_ means no fault, so the reason must never be empty. Later faults are mostly
    // consequences of the first and are dropped.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    uint8_t byte(const char* field) {
        if (!ok()) return 0;
        if (at_ >= size_) return cut(field), 0;
        return data_[at_++];
    }
    // Takes at most ten bytes; a tenth that still announces another is a fault, so a run of set
    // top bits cannot keep the loop going.
    uint64_t varint(const char* field) {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!ok()) return 0;
            if (at_ >= size_) return cut(field), 0;
            const uint8_t b = data_[at_++];
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
        fail(std::string("the number in ") + field + " is too long");
        return 0;
    }
    // The bound is tested on the full 64 bits before narrowing, so a huge number cannot wrap into
    // range. The bound itself has to fit in 32 bits.
    uint32_t upTo(uint64_t most, const char* field) {
        const uint64_t v = varint(field);
        if (v > most) {
            fail(std::string(field) + " is " + std::to_string(v) + ", more than " + std::to_string(most));
            return 0;
        }
        return static_cast<uint32_t>(v);
    }
    uint32_t u32(const char* field) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte(field)) << (8 * i);
        return v;
    }
    void bytes(uint8_t* into, std::size_t n, const char* field) {
        if (!ok()) return;
        // Compared with what is left, not as at_ + n, which could overflow. The subtraction cannot
        // wrap because at_ never passes size_.
        if (n > size_ - at_) {
            cut(field);
            return;
        }
        if (n == 0) return;  // an empty field has no storage to copy into
        std::memcpy(into, data_ + at_, n);
        at_ += n;
    }
    // The length is held to the longest allowed before storage is made for it, then bytes checks
    // that the frame really has that many.
    std::string text(std::size_t longest, const char* field) {
        const uint32_t n = upTo(longest, field);
        std::string s(ok() ? n : 0, '\0');
        bytes(reinterpret_cast<uint8_t*>(s.data()), s.size(), field);
        return s;
    }

private:
    void cut(const char* field) { fail(std::string("the frame is cut off in ") + field); }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::string error_;
};

// --- fields shared by several frames ----------------------------------------------------------

void writeKeys(Writer& w, const KeyRun& run) {
    w.varint(run.from);
    w.varint(run.through);
    w.varint(run.keys.size());
    uint32_t tick = run.from;
    for (const TickKey& k : run.keys) {
        w.varint(k.tick - tick);
        tick = k.tick;
        // Bit 8 carries the extended flag above the code, so an extended 0x48 is sent as 0x148.
        w.varint(k.key.code | (k.key.extended ? 0x100u : 0u));
    }
}

// Undoes writeKeys and checks what it relies on. Steps cannot be negative, so the keys come out in
// tick order and within the run.
KeyRun readKeys(Reader& r) {
    KeyRun run;
    run.from = r.upTo(kLastTick, "the keys' first tick");
    run.through = r.upTo(kLastTick, "the keys' last tick");
    if (r.ok() && run.from == 0) r.fail("the keys' first tick is 0 (ticks count from 1)");
    // A last tick just one before the first is allowed and means an empty run, such as from 11
    // through 10; anything lower is a fault.
    if (r.ok() && run.through + 1 < run.from) r.fail("the keys' last tick comes before their first");
    if (r.ok() && run.through + 1 - run.from > kMostTicksInFrame) r.fail("the keys span too many ticks");
    const uint32_t count = r.upTo(kMostKeysInFrame, "the count of keys");
    // An empty run has no tick that a key could belong to.
    if (r.ok() && count > 0 && run.through < run.from) r.fail("keys for no tick");
    uint32_t tick = run.from;
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t step = r.upTo(kMostTicksInFrame, "a key's tick");
        const uint32_t value = r.upTo(0x1FF, "a key");
        if (!r.ok()) break;
        // Several keys may share a tick, so a step of 0 is valid.
        tick += step;
        if (tick > run.through) {
            r.fail("a key's tick lies after the keys' last tick");
            break;
        }
        run.keys.push_back({tick, KeyEvent{static_cast<uint8_t>(value & 0xFF), (value & 0x100) != 0}});
    }
    return run;
}

// Only the first tick is written; a hash's place in the list is all that ties it to a tick.
void writeChecks(Writer& w, const CheckRun& run) {
    w.varint(run.from);
    w.varint(run.hashes.size());
    for (uint32_t h : run.hashes) w.u32(h);
}

CheckRun readChecks(Reader& r) {
    CheckRun run;
    run.from = r.upTo(kLastTick, "the checks' first tick");
    // This holds for an empty run too, so a sender without checks still has to give a first tick
    // of at least 1.
    if (r.ok() && run.from == 0) r.fail("the checks' first tick is 0 (ticks count from 1)");
    const uint32_t count = r.upTo(kMostChecksInFrame, "the count of checks");
    for (uint32_t i = 0; i < count && r.ok(); ++i) run.hashes.push_back(r.u32("a check value"));
    return run;
}

// A mark of 1 or 0 tells whether a start follows, so an absent one costs a single byte.
void writeStart(Writer& w, const std::optional<SessionStart>& start) {
    w.byte(start ? 1 : 0);
    if (!start) return;
    w.u32(start->seed);
    w.varint(start->header.size());
    w.bytes(start->header.data(), start->header.size());
}

// The result is empty both for an absent start and for a fault; only the Reader's ok tells them
// apart.
std::optional<SessionStart> readStart(Reader& r) {
    const uint8_t present = r.byte("the start's mark");
    if (!r.ok()) return std::nullopt;
    if (present > 1) {
        r.fail("the start's mark is neither 0 nor 1");
        return std::nullopt;
    }
    if (present == 0) return std::nullopt;
    SessionStart start;
    start.seed = r.u32("the seed");
    const uint32_t n = r.upTo(kLargestFrame, "the header's length");
    // After a fault nothing is allocated. A length within the bound but beyond the frame's end is
    // caught by the read below.
    start.header.resize(r.ok() ? n : 0);
    r.bytes(start.header.data(), start.header.size(), "the header");
    return start;
}

// The size is fixed by the type, so no length is written.
void writeSecret(Writer& w, const Secret& s) { w.bytes(s.data(), s.size()); }
Secret readSecret(Reader& r) {
    Secret s{};
    r.bytes(s.data(), s.size(), "the secret");
    return s;
}

Role readRole(Reader& r) {
    const uint8_t v = r.byte("the role");
    if (r.ok() && (v < 1 || v > 3)) r.fail("the role " + std::to_string(v) + " is none of host, guest, spectator");
    // The role after a fault is only a filler that keeps the enum valid; decodeAs throws the frame
    // away.
    return r.ok() ? static_cast<Role>(v) : Role::kHost;
}

// Only a Welcome may name no player; key frames and status frames always concern one of the two.
uint8_t readPlayer(Reader& r, bool noneAllowed) {
    const uint8_t v = r.byte("the player");
    if (r.ok() && v != kPlayerOne && v != kPlayerTwo && !(noneAllowed && v == kNoPlayer))
        r.fail("the player " + std::to_string(v) + " is neither one nor two");
    return v;
}

Presence readPresence(Reader& r) {
    const uint8_t v = r.byte("the presence");
    // kLeft serves as the highest value accepted, so a presence numbered above it would be refused
    // here until this bound moves.
    if (r.ok() && v > static_cast<uint8_t>(Presence::kLeft)) r.fail("the presence " + std::to_string(v) + " is unknown");
    return r.ok() ? static_cast<Presence>(v) : Presence::kAbsent;
}

// --- each frame ------------------------------------------------------------------------------

void write(Writer& w, const Hello& f) {
    w.varint(f.version);
    w.byte(static_cast<uint8_t>(f.role));
    w.text(f.code);
    writeSecret(w, f.secret);
    writeStart(w, f.start);
}
void read(Reader& r, Hello& f) {
    f.version = r.upTo(UINT32_MAX, "the version");
    f.role = readRole(r);
    // Only the length of the code is checked here, not its characters.
    f.code = r.text(kLongestWrittenCode, "the code");
    f.secret = readSecret(r);
    f.start = readStart(r);
}

void write(Writer& w, const ClientKeys& f) {
    w.varint(f.ackPeer);
    writeKeys(w, f.keys);
    writeChecks(w, f.checks);
}
void read(Reader& r, ClientKeys& f) {
    // An acknowledgement may be 0, unlike the first ticks of the runs that follow.
    f.ackPeer = r.upTo(kLastTick, "the acknowledgement");
    f.keys = readKeys(r);
    f.checks = readChecks(r);
}

void write(Writer& w, const Bye& f) {
    w.varint(f.exitCode);
    w.varint(f.lastTick);
}
void read(Reader& r, Bye& f) {
    f.exitCode = r.upTo(256, "the exit code");
    f.lastTick = r.upTo(kLastTick, "the last tick");
}

// The receiver of a Ping learns the sender's own round trip from it; ClientConnections puts 0
// there until it has measured one.
void write(Writer& w, const Ping& f) {
    w.varint(f.seq);
    w.varint(f.rttMs);
}
void read(Reader& r, Ping& f) {
    f.seq = r.upTo(UINT32_MAX, "the sequence number");
    f.rttMs = r.upTo(UINT32_MAX, "the round trip");
}

void write(Writer& w, const Pong& f) {
    w.varint(f.seq);
    w.varint(f.peerRttMs);
}
void read(Reader& r, Pong& f) {
    f.seq = r.upTo(UINT32_MAX, "the sequence number");
    f.peerRttMs = r.upTo(UINT32_MAX, "the round trip");
}

void write(Writer& w, const Welcome& f) {
    w.text(f.code);
    w.byte(static_cast<uint8_t>(f.role));
    w.byte(f.player);
    writeStart(w, f.start);
    // The number of players is fixed by the array, so no count is sent.
    for (const PlayerState& p : f.players) {
        w.byte(static_cast<uint8_t>(p.presence));
        w.varint(p.keysThrough);
    }
    w.varint(f.checksThrough);
}
void read(Reader& r, Welcome& f) {
    f.code = r.text(kCodeLength, "the code");
    f.role = readRole(r);
    f.player = readPlayer(r, true);
    f.start = readStart(r);
    for (PlayerState& p : f.players) {
        p.presence = readPresence(r);
        p.keysThrough = r.upTo(kLastTick, "a player's last tick");
    }
    f.checksThrough = r.upTo(kLastTick, "the checks' last tick");
}

// ClientConnections recognises copies by hashing these bytes. A field that differed between
// connections would give every copy its own hash, and late ones would no longer be noticed.
void write(Writer& w, const ServerKeys& f) {
    w.byte(f.player);
    w.varint(f.ackKeys);
    w.varint(f.ackChecks);
    writeKeys(w, f.keys);
}
void read(Reader& r, ServerKeys& f) {
    f.player = readPlayer(r, false);
    f.ackKeys = r.upTo(kLastTick, "the keys' acknowledgement");
    f.ackChecks = r.upTo(kLastTick, "the checks' acknowledgement");
    f.keys = readKeys(r);
}

void write(Writer& w, const PeerStatus& f) {
    w.byte(f.player);
    w.byte(static_cast<uint8_t>(f.presence));
    w.varint(f.waitMs);
    w.varint(f.lastTick);
    w.varint(f.exitCode);
}
void read(Reader& r, PeerStatus& f) {
    f.player = readPlayer(r, false);
    f.presence = readPresence(r);
    f.waitMs = r.upTo(UINT32_MAX, "the wait");
    f.lastTick = r.upTo(kLastTick, "the last tick");
    f.exitCode = r.upTo(256, "the exit code");
}

// The order of the two hashes tells whose they are: player one's first.
void write(Writer& w, const Desync& f) {
    w.varint(f.tick);
    w.u32(f.hashes[0]);
    w.u32(f.hashes[1]);
}
void read(Reader& r, Desync& f) {
    f.tick = r.upTo(kLastTick, "the tick");
    f.hashes[0] = r.u32("player one's check value");
    f.hashes[1] = r.u32("player two's check value");
}

void write(Writer& w, const Error& f) {
    w.byte(static_cast<uint8_t>(f.kind));
    // Cut to the length that read accepts, counted in bytes, so a long message arrives shortened
    // instead of spoiling the frame.
    w.text(f.message.substr(0, kLongestMessage));
}
void read(Reader& r, Error& f) {
    const uint8_t kind = r.byte("the error's kind");
    // 0 is no valid kind, so a zeroed byte is not mistaken for an error of some sort.
    if (r.ok() && (kind == 0 || kind > kLastErrorKind)) r.fail("the error's kind " + std::to_string(kind) + " is unknown");
    f.kind = static_cast<ErrorKind>(kind);
    f.message = r.text(kLongestMessage, "the message");
}

// The last tick comes before the exit code here, the reverse of Bye.
void write(Writer& w, const End& f) {
    w.varint(f.lastTick);
    w.varint(f.exitCode);
}
void read(Reader& r, End& f) {
    f.lastTick = r.upTo(kLastTick, "the last tick");
    f.exitCode = r.upTo(256, "the exit code");
}

// Faults are tested first, since a read that stopped early also leaves bytes over. Refusing
// leftovers means that a frame with an added field is rejected by a reader that does not know it.
template <typename T>
Decoded decodeAs(Reader& r) {
    T frame;
    read(r, frame);
    Decoded d;
    if (!r.ok()) {
        d.error = r.error();
    } else if (!r.atEnd()) {
        d.error = "the frame has bytes after its end";
    } else {
        d.frame = std::move(frame);
    }
    return d;
}

// Crockford's alphabet in small letters: no i, l, o or u to mistake.
constexpr char kAlphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";

}  // namespace

// A frame type without a line here does not compile: its branch would return nothing while the
// others return a Kind, and std::visit needs one return type.
Kind kindOf(const Frame& frame) {
    return std::visit(
        [](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, Hello>) return Kind::kHello;
            if constexpr (std::is_same_v<T, ClientKeys>) return Kind::kClientKeys;
            if constexpr (std::is_same_v<T, Bye>) return Kind::kBye;
            if constexpr (std::is_same_v<T, Ping>) return Kind::kPing;
            if constexpr (std::is_same_v<T, Pong>) return Kind::kPong;
            if constexpr (std::is_same_v<T, Welcome>) return Kind::kWelcome;
            if constexpr (std::is_same_v<T, ServerKeys>) return Kind::kServerKeys;
            if constexpr (std::is_same_v<T, PeerStatus>) return Kind::kPeerStatus;
            if constexpr (std::is_same_v<T, Desync>) return Kind::kDesync;
            if constexpr (std::is_same_v<T, Error>) return Kind::kError;
            if constexpr (std::is_same_v<T, End>) return Kind::kEnd;
        },
        frame);
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::kHello: return "Hello";
        case Kind::kClientKeys: return "ClientKeys";
        case Kind::kBye: return "Bye";
        case Kind::kWelcome: return "Welcome";
        case Kind::kServerKeys: return "ServerKeys";
        case Kind::kPeerStatus: return "PeerStatus";
        case Kind::kDesync: return "Desync";
        case Kind::kError: return "Error";
        case Kind::kEnd: return "End";
        case Kind::kPing: return "Ping";
        case Kind::kPong: return "Pong";
    }
    // Reached only by a value that is no listed kind, such as a raw byte cast to Kind.
    return "?";
}

std::vector<uint8_t> encode(const Frame& frame) {
    Writer w;
    w.byte(static_cast<uint8_t>(kindOf(frame)));
    std::visit([&w](const auto& f) { write(w, f); }, frame);
    // The move is needed because a member of a local object is otherwise copied on return.
    return std::move(w.out);
}

// The size is tested before the first byte is looked at, and the Reader starts after that byte.
// Any byte may be cast to Kind; one that matches no case falls through to the message at the end.
Decoded decode(const uint8_t* data, std::size_t size) {
    if (size == 0) return {std::nullopt, "the frame is empty"};
    if (size > kLargestFrame)
        return {std::nullopt, "the frame of " + std::to_string(size) + " bytes is larger than " +
                                  std::to_string(kLargestFrame)};
    Reader r(data + 1, size - 1);
    switch (static_cast<Kind>(data[0])) {
        case Kind::kHello: return decodeAs<Hello>(r);
        case Kind::kClientKeys: return decodeAs<ClientKeys>(r);
        case Kind::kBye: return decodeAs<Bye>(r);
        case Kind::kPing: return decodeAs<Ping>(r);
        case Kind::kPong: return decodeAs<Pong>(r);
        case Kind::kWelcome: return decodeAs<Welcome>(r);
        case Kind::kServerKeys: return decodeAs<ServerKeys>(r);
        case Kind::kPeerStatus: return decodeAs<PeerStatus>(r);
        case Kind::kDesync: return decodeAs<Desync>(r);
        case Kind::kError: return decodeAs<Error>(r);
        case Kind::kEnd: return decodeAs<End>(r);
    }
    return {std::nullopt, "the frame's kind " + std::to_string(data[0]) + " is unknown"};
}

// The eight bytes form one number, the first byte highest, and each character uses up its lowest
// five bits. If the last byte is 0x25 and the rest are 0, the code starts with 5, then 1, then
// zeros. Sixty-four bits give twelve characters five bits each.
std::string codeFromRandom(const std::array<uint8_t, 8>& random) {
    uint64_t bits = 0;
    for (uint8_t b : random) bits = (bits << 8) | b;
    std::string code;
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        code.push_back(kAlphabet[bits & 31]);
        bits >>= 5;
    }
    return code;
}

// Accepts a code as people type it, with capitals and with hyphens anywhere: AB-7K adds ab7k.
// Other characters, spaces included, make the whole text invalid, as does a wrong count of
// characters.
std::optional<std::string> readCode(const std::string& text) {
    // Leaves room for as many hyphens as characters and turns down long input before the loop.
    if (text.size() > 2 * kCodeLength) return std::nullopt;
    std::string code;
    for (char c : text) {
        if (c == '-') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // strchr also finds the terminator of the alphabet, so a zero byte needs its own test.
        if (std::strchr(kAlphabet, c) == nullptr || c == '\0') return std::nullopt;
        code.push_back(c);
    }
    if (code.size() != kCodeLength) return std::nullopt;
    return code;
}

// Puts a hyphen between groups of four and none at the end: abcdefgh becomes abcd-efgh. readCode
// removes them again.
std::string writtenCode(const std::string& code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 4 == 0) out.push_back('-');
        out.push_back(code[i]);
    }
    return out;
}

}  // namespace zarb::net
