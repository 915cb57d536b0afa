// A libFuzzer target for the terminal's key decoder. Any bytes, fed in any pieces at one time,
// decode to the same keys as fed whole, and only to keys the game knows; and keys a terminal
// sends the way xterm does, one at a key check each, decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "frontends/terminal/key_decoder.h"

namespace {

using zarb::KeyEvent;
using zarb::terminal::KeyDecoder;

// The extended keys and what xterm sends for each.
struct Sequence {
    uint8_t scan;
    const char* bytes;
};
constexpr Sequence kSequences[] = {
    {zarb::kScanUp, "\x1b[A"},      {zarb::kScanDown, "\x1b[B"},     {zarb::kScanRight, "\x1b[C"},
    {zarb::kScanLeft, "\x1b[D"},    {zarb::kScanHome, "\x1b[H"},     {zarb::kScanEnd, "\x1b[F"},
    {zarb::kScanPageUp, "\x1b[5~"}, {zarb::kScanPageDown, "\x1b[6~"}, {zarb::kScanInsert, "\x1b[2~"},
    {zarb::kScanDelete, "\x1b[3~"}, {zarb::kScanF1, "\x1bOP"},       {zarb::kScanF1 + 1, "\x1bOQ"},
    {zarb::kScanF1 + 2, "\x1bOR"},  {zarb::kScanF1 + 3, "\x1bOS"},   {zarb::kScanF1 + 4, "\x1b[15~"},
    {zarb::kScanF1 + 5, "\x1b[17~"}, {zarb::kScanF1 + 6, "\x1b[18~"}, {zarb::kScanF1 + 7, "\x1b[19~"},
    {zarb::kScanF1 + 8, "\x1b[20~"}, {zarb::kScanF1 + 9, "\x1b[21~"},
};

bool known(const KeyEvent& e) {
    if (!e.extended) return e.code != 0 && e.code != 10 && e.code != 127;  // these arrive as 13, 8 or not at all
    for (const Sequence& s : kSequences)
        if (s.scan == e.code) return true;
    return false;
}

std::vector<KeyEvent> takeAll(KeyDecoder& d) {
    std::vector<KeyEvent> events;
    while (d.hasEvent()) events.push_back(d.take());
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Whole, and in pieces whose lengths come from the first byte, all at the same moment.
    KeyDecoder whole, pieces;
    whole.feed(bytes, 1000);
    const std::size_t piece = 1 + data[0] % 7;
    for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.feed(bytes.substr(at, piece), 1000);
    for (KeyDecoder* d : {&whole, &pieces}) d->flush(1000 + KeyDecoder::kEscapeDelayMs);
    const std::vector<KeyEvent> events = takeAll(whole);
    if (events != takeAll(pieces)) std::abort();
    for (const KeyEvent& e : events)
        if (!known(e)) std::abort();
    if (whole.msUntilFlush(1000 + KeyDecoder::kEscapeDelayMs) != -1) std::abort();  // nothing left waiting

    // The bytes as keys, two bytes a key: an extended key or a typed character, each sent as a
    // terminal sends it and taken at a key check of its own.
    KeyDecoder typed;
    int64_t now = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const bool extended = (bytes[i] & 1) != 0;
        const auto value = static_cast<uint8_t>(bytes[i + 1]);
        std::string sent;
        KeyEvent want{};
        if (extended) {
            const Sequence& s = kSequences[value % std::size(kSequences)];
            sent = s.bytes;
            want = {s.scan, true};
        } else {
            want = {value, false};
            if (!known(want)) continue;
            if (value < 0x80)
                sent = std::string(1, static_cast<char>(value));
            else
                zarb::cp437::appendUtf8(sent, zarb::cp437::toUnicode(value));
        }
        typed.feed(sent, now);
        typed.flush(now + KeyDecoder::kEscapeDelayMs);
        const std::vector<KeyEvent> got = takeAll(typed);
        if (got.size() != 1 || got[0] != want) std::abort();
        now += KeyDecoder::kReadGapMs + KeyDecoder::kEscapeDelayMs + 1;
    }
    return 0;
}
