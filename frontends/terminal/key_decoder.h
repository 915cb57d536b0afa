// Turns the bytes a terminal sends for key presses into the game's key events: the escape
// sequences of the extended keys into PC scan codes, UTF-8 characters into code page 437, and a
// lone Esc into 27 at the key check that finds nothing after it. Pure code: bytes and times in,
// events out, so it is tested without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <deque>
#include <string>
#include <string_view>

#include "console/devices.h"

namespace zarb::terminal {


class KeyDecoder {
public:
    // How long an Esc waits at a key check for the rest of a sequence. A terminal writes a
    // key's whole sequence at once, so whatever has not followed the Esc within this is not
    // coming; a longer wait would make Esc late whenever a worm's step is shorter than it.
    static constexpr int64_t kEscapeDelayMs = 2;
    // Bytes that arrive with no key check between them still join into one sequence when they
    // come this close after each other; after a longer gap an Esc stands alone.
    static constexpr int64_t kReadGapMs = 40;

    // Decodes the bytes 0x80..0xFF as this single-byte character set (cp437::upperHalfOf)
    // instead of UTF-8: what a terminal in a locale without UTF-8 sends for typed letters.
    void useCharset(const std::array<char32_t, 128>& upperHalf) { charset_ = upperHalf; }

    // Takes bytes that arrived at `nowMs` (milliseconds on any steady clock).
    void feed(std::string_view bytes, int64_t nowMs);
    // The key check: completes what has waited kEscapeDelayMs without its continuation: a
    // lone Esc gives 27, an unfinished sequence gives 27 and its bytes as ordinary keys, a
    // broken UTF-8 character is dropped.
    void flush(int64_t nowMs) { complete(nowMs, kEscapeDelayMs); }
    // Milliseconds until flush would complete something; -1 when nothing waits.
    int64_t msUntilFlush(int64_t nowMs) const;

    bool hasEvent() const { return !events_.empty(); }
    KeyEvent take();

private:
    enum class State { kIdle, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };

    void complete(int64_t nowMs, int64_t afterMs);
    void byte(uint8_t b);
    void plain(uint8_t b);
    void finishCsi(uint8_t final);
    void finishSs3(uint8_t final);
    void finishUtf8();
    void character(char32_t c);
    void abandon(uint8_t b);
    void emit(uint8_t code) { events_.push_back({code, false}); }
    void emitScan(uint8_t scan) { events_.push_back({scan, true}); }
    void reset() {
        state_ = State::kIdle;
        sequence_.clear();
    }

    State state_ = State::kIdle;
    std::string sequence_;  // bytes of the unfinished sequence, after the Esc
    int64_t lastByteMs_ = 0;
    char32_t utf8Value_ = 0;
    int utf8Missing_ = 0;
    int utf8Length_ = 0;
    std::deque<KeyEvent> events_;
    std::optional<std::array<char32_t, 128>> charset_;
};

}  // namespace zarb::terminal
