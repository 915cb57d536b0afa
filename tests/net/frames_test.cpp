/*
 * Checks the wire frames and session codes without a connection. One set of sample frames feeds
 * two tests: each sample must come back equal after encode and decode, and each shortened copy
 * must be refused. Hand-written byte strings then pin the limits decode enforces and the wording
 * of its errors. A last test takes a code made from fixed numbers through its written form and
 * back.
 */
#include "net/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarb::net {
namespace {

std::vector<Frame> everyKindOfFrame() {
    Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(i * 17);
    // Two keys share tick 5 and the last falls on tick 9, the run's end, so repeated ticks and the
    // closing bound are both covered.
    KeyRun keys{5, 9, {{5, {77, true}}, {5, {'w', false}}, {9, {27, false}}}};
    return {
        Hello{kProtocolVersion, Role::kHost, "", secret, SessionStart{0xDEADBEEF, {1, 2, 3, 250}}},
        Hello{kProtocolVersion, Role::kSpectator, "0123456789ab", secret, std::nullopt},
        Hello{kProtocolVersion, Role::kHost, "", secret, SessionStart{7, {}}},  // a start of no bytes
        ClientKeys{4, keys, CheckRun{3, {1, 0xFFFFFFFF, 7}}},
        ClientKeys{0, KeyRun{1, 0, {}}, CheckRun{1, {}}},
        Bye{255, 1234},
        Ping{7, 150},
        Pong{7, 20},
        Welcome{"0123456789ab", Role::kGuest, kPlayerTwo, SessionStart{1, {9}},
                {PlayerState{Presence::kPresent, 40}, PlayerState{Presence::kDropped, 38}}, 37},
        ServerKeys{kPlayerOne, 3, 2, keys},
        PeerStatus{kPlayerTwo, Presence::kDropped, 59000, 0, 0},
        Desync{88, {0x12345678, 0x9ABCDEF0}},
        Error{ErrorKind::kNoSession, "no session has the code x"},
        End{500, 0},
    };
}

TEST(Frames, EveryKindReadsBackAsWritten) {
    for (const Frame& frame : everyKindOfFrame()) {
        const std::vector<uint8_t> bytes = encode(frame);
        const Decoded decoded = decode(bytes);
        ASSERT_TRUE(decoded.frame) << kindName(kindOf(frame)) << ": " << decoded.error;
        EXPECT_EQ(*decoded.frame, frame) << kindName(kindOf(frame));
    }
}

TEST(Frames, EveryCutOfAFrameIsRefusedWithTheFieldItEndsIn) {
    for (const Frame& frame : everyKindOfFrame()) {
        const std::vector<uint8_t> bytes = encode(frame);
        // Starts at 1 because zero bytes are refused as "empty", not as "cut off", and stops one
        // short of the whole frame, which would decode.
        for (std::size_t n = 1; n < bytes.size(); ++n) {
            const Decoded decoded = decode(bytes.data(), n);
            EXPECT_FALSE(decoded.frame) << kindName(kindOf(frame)) << " cut to " << n;
            EXPECT_NE(decoded.error.find("cut off"), std::string::npos) << decoded.error;
        }
    }
}

struct BadFrame {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
};

TEST(Frames, BadFramesAreRefusedWithAReason) {
    std::vector<uint8_t> tooLarge(kLargestFrame + 1, 0);
    // A known kind in the first byte leaves the size as the reason for refusal.
    tooLarge[0] = static_cast<uint8_t>(Kind::kPing);
    std::vector<uint8_t> trailing = encode(Ping{1, 2});
    trailing.push_back(0);
    // Numbers over 127 are written seven bits at a time, lowest first, with the high bit set on
    // all bytes but the last. So 0x80, 0x04 is 0 + 4 * 128 = 512, one over the largest key value,
    // and 0x81, 0x20 is 1 + 32 * 128 = 4097, one key too many.
    const BadFrame cases[] = {
        {"empty", {}, "empty"},
        {"unknown kind", {99, 0, 0}, "kind 99 is unknown"},
        {"kind zero", {0}, "unknown"},
        {"too large", tooLarge, "larger than 65536"},
        {"bytes after the end", trailing, "bytes after its end"},
        {"a varint that never ends", {32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0}, "too long"},
        {"a role of nobody", {1, 1, 9, 0}, "role 9"},
        {"a code too long", {1, 1, 1, 25}, "the code is 25"},
        {"a start mark of 2", [] { auto b = encode(Hello{}); b.back() = 2; return b; }(), "mark"},
        {"keys from tick 0", {2, 0, 0, 0, 0, 1, 0}, "tick is 0"},
        {"keys ending before they begin", {2, 0, 5, 3, 0, 1, 0}, "comes before"},
        {"a key after the last tick", {2, 0, 1, 1, 1, 3, 77, 1, 0}, "after the keys' last tick"},
        {"a key value over 511", {2, 0, 1, 1, 1, 0, 0x80, 0x04, 1, 0}, "a key is 512"},
        {"too many keys", {2, 0, 1, 1, 0x81, 0x20, 0}, "more than 4096"},
        {"a span of too many ticks", {2, 0, 1, 0x81, 0x80, 0x40, 0, 1, 0}, "too many ticks"},
        {"a tick beyond any session", {2, 0, 1, 0x81, 0x80, 0x80, 0x80, 0x04, 0}, "more than"},
        {"player three", {17, 2, 0, 0, 1, 0, 0}, "player 2"},
        {"an error of no kind", {20, 0, 0}, "kind 0"},
        {"an exit code over 256", {3, 0x81, 0x02, 0}, "more than 256"},
        {"presence 7", {18, 0, 7, 0, 0, 0}, "presence 7"},
    };
    for (const BadFrame& c : cases) {
        const Decoded decoded = decode(c.bytes);
        EXPECT_FALSE(decoded.frame) << c.what;
        // Matching part of the reason shows that the intended check refused the bytes, not an
        // earlier one.
        EXPECT_NE(decoded.error.find(c.says), std::string::npos) << c.what << ": " << decoded.error;
    }
}

TEST(Frames, CodesAreTwelveLettersWrittenInGroupsAndReadInEitherCase) {
    const std::string code = codeFromRandom({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(code.size(), kCodeLength);
    EXPECT_EQ(code.find_first_of("ilou"), std::string::npos);
    const std::string written = writtenCode(code);
    // The two extra characters are the separators: twelve letters become fourteen.
    EXPECT_EQ(written.size(), kCodeLength + 2);
    EXPECT_EQ(written[4], '-');
    std::string upper = written;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(readCode(upper), code);
    EXPECT_EQ(readCode(code), code);
    // The first three have 0, 11 and 13 characters. The others have the right twelve, so only a
    // character outside the code's alphabet can get them refused: an i, a space, or dots and
    // slashes.
    for (const char* bad : {"", "0123456789a", "0123456789abc", "0123456789ai", "0123 456789a", "../../etc/pw"})
        EXPECT_FALSE(readCode(bad)) << bad;
}

}  // namespace
}  // namespace zarb::net
