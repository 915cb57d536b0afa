#include "frontends/terminal/key_decoder.h"

#include "console/cp437.h"

namespace zarb::terminal {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 32;  // anything longer is no key of ours

// The first parameter of a CSI sequence ("[1;5" gives 1); 0 when it has none.
int firstParameter(const std::string& sequence) {
    int value = 0;
    for (std::size_t i = 1; i < sequence.size() && sequence[i] >= '0' && sequence[i] <= '9'; ++i) {
        value = value * 10 + (sequence[i] - '0');
        if (value > 10000) return -1;
    }
    return value;
}

}  // namespace

KeyEvent KeyDecoder::take() {
    KeyEvent e = events_.front();
    events_.pop_front();
    return e;
}

void KeyDecoder::feed(std::string_view bytes, int64_t nowMs) {
    complete(nowMs, kReadGapMs);  // an Esc that has waited long enough stands alone, whatever comes now
    for (char c : bytes) {
        lastByteMs_ = nowMs;
        byte(static_cast<uint8_t>(c));
    }
}

void KeyDecoder::complete(int64_t nowMs, int64_t afterMs) {
    if (state_ == State::kIdle || nowMs - lastByteMs_ < afterMs) return;
    if (state_ == State::kUtf8) {
        reset();
        return;
    }
    // An Esc with the start of something that never became a sequence: the keys as typed.
    std::string rest = sequence_;
    reset();
    emit(kEsc);
    for (char c : rest) plain(static_cast<uint8_t>(c));
}

int64_t KeyDecoder::msUntilFlush(int64_t nowMs) const {
    if (state_ == State::kIdle) return -1;
    int64_t left = lastByteMs_ + kEscapeDelayMs - nowMs;
    return left > 0 ? left : 0;
}

void KeyDecoder::abandon(uint8_t b) {
    // A byte that cannot continue the sequence: the sequence is dropped, the byte (perhaps a
    // Ctrl+C) still counts.
    reset();
    plain(b);
}

void KeyDecoder::byte(uint8_t b) {
    switch (state_) {
        case State::kIdle:
            plain(b);
            return;
        case State::kEscape:
            if (b == '[') {
                state_ = State::kCsi;
                sequence_ = "[";
            } else if (b == 'O') {
                state_ = State::kSs3;
                sequence_ = "O";
            } else if (b == kEsc) {
                emit(kEsc);  // the first Esc stands alone; the second waits in its place
            } else {
                reset();
                emit(kEsc);
                plain(b);
            }
            return;
        case State::kCsi:
            if (sequence_ == "[" && b == '[') {
                state_ = State::kLinuxFunction;
                sequence_ += '[';
            } else if (b >= 0x20 && b <= 0x3F) {
                if (sequence_.size() >= kLongestSequence) return abandon(b);
                sequence_ += static_cast<char>(b);
            } else if (b >= 0x40 && b <= 0x7E) {
                finishCsi(b);
            } else {
                abandon(b);
            }
            return;
        case State::kSs3:
            if ((b >= '0' && b <= '9') || b == ';') {
                if (sequence_.size() >= kLongestSequence) return abandon(b);
                sequence_ += static_cast<char>(b);
            } else if (b >= 0x40 && b <= 0x7E) {
                finishSs3(b);
            } else {
                abandon(b);
            }
            return;
        case State::kLinuxFunction:
            if (b >= 'A' && b <= 'E') {
                reset();
                emitScan(static_cast<uint8_t>(kScanF1 + (b - 'A')));
            } else if (b >= 0x40 && b <= 0x7E) {
                reset();
            } else {
                abandon(b);
            }
            return;
        case State::kUtf8:
            if ((b & 0xC0) != 0x80) return abandon(b);
            utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
            if (--utf8Missing_ == 0) finishUtf8();
            return;
    }
}

void KeyDecoder::plain(uint8_t b) {
    if (b == kEsc) {
        state_ = State::kEscape;
        sequence_.clear();
    } else if (b == '\r' || b == '\n') {
        emit(13);
    } else if (b == 127 || b == 8) {
        emit(8);
    } else if (b == 0) {
        // Ctrl+Space: the value 0 would read as the start of an extended key.
    } else if (b < 0x80) {
        emit(b);
    } else if (charset_) {
        character((*charset_)[b - 0x80]);
    } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = State::kUtf8;
        utf8Length_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        utf8Missing_ = utf8Length_ - 1;
        utf8Value_ = b & (utf8Length_ == 2 ? 0x1F : utf8Length_ == 3 ? 0x0F : 0x07);
    }
    // Other bytes start no character: dropped.
}

void KeyDecoder::finishUtf8() {
    const char32_t c = utf8Value_;
    const int length = utf8Length_;
    reset();
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    character(c);
}

void KeyDecoder::character(char32_t c) {
    auto glyph = cp437::fromUnicode(c);
    // A symbol whose code is a control value (the faces, the arrows, the house) must not act
    // as Ctrl+A or Backspace: only the glyphs of the upper half can be typed this way.
    if (glyph && *glyph >= 0x80) emit(*glyph);
}

void KeyDecoder::finishCsi(uint8_t final) {
    const std::string sequence = sequence_;
    reset();
    if (sequence.size() > 1 && (sequence[1] == '<' || sequence[1] == '=' || sequence[1] == '>' ||
                                sequence[1] == '?')) {
        return;  // private sequences (mouse and the like) are no keys
    }
    const int p = firstParameter(sequence);
    const bool plainOrModified = p == 0 || p == 1;
    switch (final) {
        case 'A': if (plainOrModified) emitScan(kScanUp); return;
        case 'B': if (plainOrModified) emitScan(kScanDown); return;
        case 'C': if (plainOrModified) emitScan(kScanRight); return;
        case 'D': if (plainOrModified) emitScan(kScanLeft); return;
        case 'H': if (plainOrModified) emitScan(kScanHome); return;
        case 'F': if (plainOrModified) emitScan(kScanEnd); return;
        case 'P': case 'Q': case 'R': case 'S':
            if (plainOrModified) emitScan(static_cast<uint8_t>(kScanF1 + (final - 'P')));
            return;
        case '~':
            switch (p) {
                case 1: case 7: emitScan(kScanHome); return;
                case 2: emitScan(kScanInsert); return;
                case 3: emitScan(kScanDelete); return;
                case 4: case 8: emitScan(kScanEnd); return;
                case 5: emitScan(kScanPageUp); return;
                case 6: emitScan(kScanPageDown); return;
                default: break;
            }
            if (p >= 11 && p <= 15) emitScan(static_cast<uint8_t>(kScanF1 + (p - 11)));
            if (p >= 17 && p <= 21) emitScan(static_cast<uint8_t>(kScanF1 + 5 + (p - 17)));
            return;
        default:
            return;  // keypad 5, Shift+Tab, reports: nothing the game reads
    }
}

void KeyDecoder::finishSs3(uint8_t final) {
    reset();
    switch (final) {
        case 'A': emitScan(kScanUp); return;
        case 'B': emitScan(kScanDown); return;
        case 'C': emitScan(kScanRight); return;
        case 'D': emitScan(kScanLeft); return;
        case 'H': emitScan(kScanHome); return;
        case 'F': emitScan(kScanEnd); return;
        case 'P': case 'Q': case 'R': case 'S':
            emitScan(static_cast<uint8_t>(kScanF1 + (final - 'P')));
            return;
        case 'M': emit(13); return;  // keypad Enter
        case 'X': emit('='); return;
        default: break;
    }
    // The keypad in application mode: j..y stand for * + , - . / and the digits.
    if (final >= 'j' && final <= 'y') emit(static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
}

}  // namespace zarb::terminal
