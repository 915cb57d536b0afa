// The terminal's key bytes as the game's key events: extended keys with their PC scan codes,
// control keys, code page 437 characters from UTF-8, and the timing of a lone Esc.
#include "frontends/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zarb::terminal {
namespace {

KeyEvent key(uint8_t code) { return {code, false}; }
KeyEvent scan(uint8_t code) { return {code, true}; }

std::vector<KeyEvent> drain(KeyDecoder& d) {
    std::vector<KeyEvent> events;
    while (d.hasEvent()) events.push_back(d.take());
    return events;
}

// Feeds the bytes at time 0 and lets any escape delay run out.
std::vector<KeyEvent> decode(const std::string& bytes) {
    KeyDecoder d;
    d.feed(bytes, 0);
    d.flush(1000);
    return drain(d);
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<KeyEvent> events;
};

class Decodes : public ::testing::TestWithParam<Case> {};

TEST_P(Decodes, BytesToEvents) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().events) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    TerminalBytes, Decodes,
    ::testing::Values(
        Case{"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {scan(72), scan(80), scan(75), scan(77)}},
        Case{"arrows in application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {scan(72), scan(80), scan(75), scan(77)}},
        Case{"arrow with Ctrl held", "\x1b[1;5A", {scan(72)}},
        Case{"Home and End, every spelling", "\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[F\x1bOF\x1b[4~\x1b[8~",
             {scan(71), scan(71), scan(71), scan(71), scan(79), scan(79), scan(79), scan(79)}},
        Case{"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {scan(73), scan(81), scan(82), scan(83)}},
        Case{"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {scan(59), scan(60), scan(61), scan(62)}},
        Case{"F1-F4 as CSI", "\x1b[11~\x1b[14~\x1b[1;2P", {scan(59), scan(62), scan(59)}},
        Case{"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
             {scan(63), scan(64), scan(65), scan(66), scan(67), scan(68)}},
        Case{"F1 and F5 of the Linux console", "\x1b[[A\x1b[[E", {scan(59), scan(63)}},
        Case{"Enter as CR, LF and keypad Enter", "\r\n\x1bOM", {key(13), key(13), key(13)}},
        Case{"Backspace as DEL and BS", "\x7f\x08", {key(8), key(8)}},
        Case{"Ctrl+letters", "\x01\x04\x06\x13\x11\x1a", {key(1), key(4), key(6), key(19), key(17), key(26)}},
        Case{"capital H is 72 but no arrow", "HPKM", {key(72), key(80), key(75), key(77)}},
        Case{"printable ASCII", "a1 ~", {key('a'), key('1'), key(' '), key('~')}},
        Case{"Ctrl+Space would read as an extended key: dropped", std::string("\0", 1), {}},
        Case{"UTF-8 letters in code page 437", "\xc3\xa4\xc3\xa9\xc3\x87", {key(132), key(130), key(128)}},
        Case{"UTF-8 block and box piece", "\xe2\x96\x88\xe2\x94\x80", {key(219), key(196)}},
        Case{"characters code page 437 lacks are dropped", "\xe2\x82\xac" "\xf0\x9f\x98\x80" "x",
             {key('x')}},
        Case{"a typed smiley must not act as Ctrl+A", "\xe2\x98\xba", {}},
        Case{"broken and overlong UTF-8 is dropped", "\xff\xc3" "a" "\xe0\x80\x80" "\xed\xa0\x80",
             {key('a')}},
        Case{"sequences among characters", "a\x1b[Ab", {key('a'), scan(72), key('b')}},
        Case{"reports, mouse and paste marks are no keys", "\x1b[24;80R\x1b[<0;1;1M\x1b[200~\x1b[Z",
             {}},
        Case{"Ctrl+C inside a broken sequence still counts", "\x1b[1\x03", {key(3)}},
        Case{"Esc then a letter (Alt+x)", "\x1bx", {key(27), key('x')}},
        Case{"two Escs", "\x1b\x1b", {key(27), key(27)}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(KeyDecoder, LoneEscWaitsForTheDelayThenGives27) {
    KeyDecoder d;
    d.feed("\x1b", 100);
    EXPECT_FALSE(d.hasEvent());
    EXPECT_EQ(d.msUntilFlush(100), KeyDecoder::kEscapeDelayMs);
    EXPECT_EQ(d.msUntilFlush(101), KeyDecoder::kEscapeDelayMs - 1);
    d.flush(100 + KeyDecoder::kEscapeDelayMs - 1);
    EXPECT_FALSE(d.hasEvent());
    d.flush(100 + KeyDecoder::kEscapeDelayMs);
    EXPECT_EQ(drain(d), std::vector<KeyEvent>{key(27)});
    EXPECT_EQ(d.msUntilFlush(1000), -1);
    EXPECT_LT(KeyDecoder::kEscapeDelayMs, 100) << "Esc must feel immediate";
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheDelayIsOneKey) {
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("[", 10);
    d.feed("A", 20);
    d.feed("\xc3", 30);
    d.feed("\xa4", 35);
    EXPECT_EQ(drain(d), (std::vector<KeyEvent>{scan(72), key(132)}));
}

TEST(KeyDecoder, BytesArrivingAfterTheDelayFollowAStandaloneEsc) {
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("[A", 500);  // no flush in between: the late bytes are keys of their own
    EXPECT_EQ(drain(d), (std::vector<KeyEvent>{key(27), key('['), key('A')}));
}

TEST(KeyDecoder, UnfinishedSequenceGivesEscAndItsBytesAfterTheDelay) {
    KeyDecoder d;
    d.feed("\x1b[1", 0);
    d.flush(KeyDecoder::kEscapeDelayMs);
    EXPECT_EQ(drain(d), (std::vector<KeyEvent>{key(27), key('['), key('1')}));
}

// What the game gets at a key check when the bytes were read as they arrived during the pause
// before it: the Esc delay runs from each byte's arrival, not from the check, and it is only a
// couple of milliseconds, so an Esc pressed anywhere in a short step's pause is Esc at its check.
TEST(KeyDecoder, BytesTakenInDuringAPauseAreDecodedByTheirArrivalTimes) {
    struct Arrival {
        int64_t ms;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;  // during a pause from 0 to 100
        int64_t checkMs;                // the key check after it
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {"Esc alone, 60 ms before the check", {{40, "\x1b"}}, 100, {key(27)}},
        {"Esc alone, just 40 ms before", {{60, "\x1b"}}, 100, {key(27)}},
        {"Esc alone, 30 ms before (a step at delay unit 3)", {{70, "\x1b"}}, 100, {key(27)}},
        {"Esc alone, 5 ms before (a step at delay unit 1)", {{95, "\x1b"}}, 100, {key(27)}},
        {"Esc alone, just arrived: waits for the rest", {{99, "\x1b"}}, 100, {}},
        {"Esc then [A a millisecond apart each", {{97, "\x1b"}, {98, "["}, {99, "A"}}, 100, {scan(72)}},
        {"Esc and the rest of F1 a millisecond apart", {{98, "\x1bO"}, {99, "P"}}, 100, {scan(59)}},
        {"Esc then [A split across reads", {{20, "\x1b"}, {25, "["}, {30, "A"}}, 100, {scan(72)}},
        {"Esc and [ in one read, A 10 ms later", {{20, "\x1b["}, {30, "A"}}, 100, {scan(72)}},
        {"Esc, then a letter 10 ms later", {{20, "\x1b"}, {30, "a"}}, 100, {key(27), key('a')}},
        {"a letter, then Esc", {{10, "x"}, {20, "\x1b"}}, 100, {key('x'), key(27)}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        for (const Arrival& a : c.arrivals) d.feed(a.bytes, a.ms);
        d.flush(c.checkMs);
        EXPECT_EQ(drain(d), c.events) << c.what;
    }
}

// A check that comes between an Esc and the rest of its sequence waits for the rest only as
// long as a terminal can take to write it: then the sequence is still its key, and an Esc with
// nothing after it is Esc.
TEST(KeyDecoder, ACheckRightAfterAnEscWaitsOnlyAMomentForTheRest) {
    struct Case {
        const char* what;
        std::string rest;  // what follows the Esc, 1 ms after the check
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {"the rest of an arrow", "[A", {scan(72)}},
        {"the rest of a long sequence", "[1;5D", {scan(75)}},
        {"nothing: Esc", "", {key(27)}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        d.feed("\x1b", 500);
        d.flush(501);
        EXPECT_FALSE(d.hasEvent()) << c.what;
        EXPECT_EQ(d.msUntilFlush(501), 1) << c.what;
        if (!c.rest.empty()) d.feed(c.rest, 502);
        d.flush(502);
        EXPECT_EQ(drain(d), c.events) << c.what;
        EXPECT_EQ(d.msUntilFlush(502), -1) << c.what;
    }
}

TEST(KeyDecoder, ACharsetOfTheLocaleDecodesItsUpperHalfIntoCodePage437) {
    std::array<char32_t, 128> latin2{};
    latin2[0xE1 - 0x80] = U'\u00E1';  // a with acute: glyph 160
    latin2[0xE9 - 0x80] = U'\u00E9';  // e with acute: 130
    latin2[0xE8 - 0x80] = U'\u010D';  // c with caron: not in code page 437
    KeyDecoder d;
    d.useCharset(latin2);
    d.feed("\xe1\xe9\xe8z\x1b[A\xc3\xa1", 0);  // the last two: UTF-8's a with acute, no letters here
    d.flush(1000);
    EXPECT_EQ(drain(d), (std::vector<KeyEvent>{key(160), key(130), key('z'), scan(72)}));
}

}  // namespace
}  // namespace zarb::terminal
