#include "console/console.h"
#include "console/exit_codes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace zarb {

namespace {

constexpr std::size_t kLineLimit = 126;  // characters a line can take

constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kCtrlS = 19;

// Every Console's number for its display's RowWrites, never the same twice in a process.
uint64_t newConsoleNumber() {
    static std::atomic<uint64_t> consoles{0};
    return ++consoles;
}

static_assert(Console::isControl(7) && Console::isControl(8) && Console::isControl(10) && Console::isControl(13) &&
              !Console::isControl(0) && !Console::isControl(9) && !Console::isControl(12) && !Console::isControl(14));

}  // namespace

Console::Console(Display& display, Keyboard& keyboard, Speaker& speaker, Clock& clock,
                 RandomSource& random, FileSystem& files, TextAttribute startAttribute)
    : display_(display),
      keyboard_(keyboard),
      speaker_(speaker),
      clock_(clock),
      random_(random),
      files_(files),
      events_(noEvents()),
      startAttribute_(static_cast<TextAttribute>(startAttribute & ~kBlinkBit)),
      attribute_(startAttribute_) {
    rowWrites_.console = newConsoleNumber();
}

Console::Console(const Devices& devices, TextAttribute startAttribute)
    : display_(devices.display),
      keyboard_(devices.keyboard),
      speaker_(devices.speaker),
      clock_(devices.clock),
      random_(devices.random),
      files_(devices.files),
      events_(devices.events),
      startAttribute_(static_cast<TextAttribute>(startAttribute & ~kBlinkBit)),
      attribute_(startAttribute_) {
    rowWrites_.console = newConsoleNumber();
}

uint8_t Console::cellGlyph(int column, int row) const {
    return ScreenGrid::inside(column, row) ? grid_.at(column, row).glyph : 0;
}

TextAttribute Console::cellAttribute(int column, int row) const {
    return ScreenGrid::inside(column, row) ? grid_.at(column, row).attribute : 0;
}

void Console::wroteAllRows() {
    ++changes_;
    for (uint32_t& row : rowWrites_.rows) ++row;
}

void Console::setTextMode(TextMode mode) {
    mode_ = mode;
    wroteAllRows();
    grid_.fill(Cell{kGlyphSpace, 7});
    cursorColumn_ = 1;
    cursorRow_ = 1;
    attribute_ = startAttribute_;
}

void Console::clearScreen() {
    wroteAllRows();
    grid_.fill(Cell{kGlyphSpace, attribute_});
    cursorColumn_ = 1;
    cursorRow_ = 1;
}

void Console::moveCursor(int column, int row) {
    if (!ScreenGrid::inside(column, row)) return;
    ++changes_;
    cursorColumn_ = column;
    cursorRow_ = row;
}

void Console::setTextColour(int value) {
    uint8_t blink = value > 15 ? kBlinkBit : 0;
    // The mask keeps only the background, so a value of 15 or less also clears an earlier blink.
    // On attribute 0x17, value 20 keeps background 1, sets foreground 4 and turns blink on.
    attribute_ = static_cast<TextAttribute>((attribute_ & 0x70) | (value & 0x0F) | blink);
}

void Console::setBackColour(int value) {
    // Bit 7 and the foreground survive: on attribute 0x17, value 12 gives 12 & 7 = 4 and so 0x47.
    attribute_ = static_cast<TextAttribute>((attribute_ & 0x8F) | ((value & 0x07) << 4));
}

void Console::checkBreak() {
    if (ending_ || !keyboard_.breakPressed()) return;
    ending_ = true;
    writeText("^C");
    newLine();
    present();
    throw ProgramEnd{kBreakExitCode};
}

void Console::lineFeed() {
    if (cursorRow_ < kRows) {
        ++cursorRow_;
    } else {
        grid_.scrollUp(Cell{kGlyphSpace, attribute_});
        wroteAllRows();
    }
}

void Console::putGlyph(uint8_t code) {
    ++changes_;
    switch (code) {
        case 7:  // the bell: the programs never write it, and a click would need a pause
            return;
        case 8:
            if (cursorColumn_ > 1) --cursorColumn_;
            return;
        case 10:
            lineFeed();
            return;
        case 13:
            cursorColumn_ = 1;
            return;
        default:
            break;
    }
    grid_.at(cursorColumn_, cursorRow_) = Cell{code, attribute_};
    ++rowWrites_.rows[static_cast<std::size_t>(cursorRow_ - 1)];
    if (++cursorColumn_ > kColumns) {
        cursorColumn_ = 1;
        lineFeed();
    }
}

void Console::writeText(std::string_view text) {
    checkBreak();
    // The side panels write their texts at every step: a run of plain characters that ends
    // within the row goes straight into it, as putGlyph would put each.
    std::size_t at = 0;
    while (at < text.size()) {
        if (isControl(static_cast<uint8_t>(text[at]))) {
            putGlyph(static_cast<uint8_t>(text[at++]));
            continue;
        }
        wroteRow(cursorRow_);
        const std::size_t from = at;
        const std::size_t end = std::min(text.size(), at + static_cast<std::size_t>(kColumns - cursorColumn_ + 1));
        Cell* cell = &grid_.at(cursorColumn_, cursorRow_);
        const TextAttribute attribute = attribute_;
        do {
            *cell++ = Cell{static_cast<uint8_t>(text[at++]), attribute};
        } while (at < end && !isControl(static_cast<uint8_t>(text[at])));
        cursorColumn_ += static_cast<int>(at - from);
        if (cursorColumn_ > kColumns) {
            cursorColumn_ = 1;
            lineFeed();
        }
    }
}

void Console::writeGlyph(uint8_t code) {
    checkBreak();
    putGlyph(code);
}

void Console::writeNumber(long value) {
    // The side panels write numbers at every step: no formatting library for that.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest long, whose
    // negation would overflow as a signed value.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits are filled in from the end of the array backwards; the body runs at least once, so 0
    // comes out as "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) *--p = '-';
    writeText(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void Console::newLine() {
    checkBreak();
    ++changes_;
    cursorColumn_ = 1;
    lineFeed();
}

std::string Console::readLine(std::size_t capacity) {
    // The buffer keeps what it held: its first `longest` bytes are what Ctrl+D and Ctrl+F
    // bring back, starting with the line entered last time.
    std::string& buffer = lineMemory_;
    std::size_t longest = buffer.size();
    std::size_t length = 0;
    buffer.resize(kLineLimit);

    auto eraseOne = [&] {
        if (length == 0) return;
        --length;
        ++changes_;
        if (cursorColumn_ > 1) {
            --cursorColumn_;
            grid_.at(cursorColumn_, cursorRow_) = Cell{kGlyphSpace, attribute_};
            wroteRow(cursorRow_);
        }
    };
    auto bringBack = [&] {
        if (length >= longest) return false;
        putGlyph(static_cast<uint8_t>(buffer[length++]));
        return true;
    };

    // A scan code left over from an earlier extended key belongs to no line.
    pendingScanCode_.reset();
    for (;;) {
        checkBreak();
        presentBeforeWait();
        KeyEvent event = keyboard_.next();
        checkBreak();
        if (event.extended) continue;
        uint8_t key = event.code;
        if (key == kKeyEnter) break;
        switch (key) {
            case kKeyBackspace:
            case kCtrlS:
                eraseOne();
                break;
            case kKeyEsc:
            case kCtrlA:
                while (length > 0) eraseOne();
                break;
            case kCtrlD:
                bringBack();
                break;
            case kCtrlF:
                while (bringBack()) {
                }
                break;
            default:
                if (key < 32 || length >= kLineLimit) break;  // other controls, a full line
                buffer[length++] = static_cast<char>(key);
                longest = std::max(longest, length);
                putGlyph(key);
                break;
        }
    }
    newLine();
    buffer.resize(length);
    return buffer.substr(0, std::min(capacity, length));
}

uint8_t Console::readKey() {
    checkBreak();
    // The second half of an extended key is handed out before any present or wait, since its event
    // was already taken.
    if (pendingScanCode_) {
        uint8_t code = *pendingScanCode_;
        pendingScanCode_.reset();
        return code;
    }
    presentBeforeWait();
    KeyEvent event = keyboard_.next();
    checkBreak();
    if (event.extended) {
        pendingScanCode_ = event.code;
        return kKeyExtended;
    }
    return event.code;
}

bool Console::keyWaiting() {
    checkBreak();
    if (pendingScanCode_) return true;
    // Showing the grid here lets a loop that only polls for keys still display what it draws.
    presentBeforeWait();
    return keyboard_.ready();
}

void Console::startTone(int hz) {
    // The tone generator divides 1193181 by hz; below 19 the divisor does not fit 16 bits.
    if (hz <= 18) return;
    // What was drawn is on the screen when the tone begins, as on the machine the game was
    // made for, so the tone lasts its pause and no more.
    if (!toneFrameShown()) {
        present();
        // Set after present(), which clears toneFrameValid_. A further tone with no change in
        // between finds the frame still valid and does not present again.
        toneFrame_ = changes_;
        toneFrameValid_ = true;
    }
    speaker_.start(hz);
}

void Console::stopTone() { speaker_.stop(); }

void Console::pause(uint32_t ticks) {
    // The grid is shown even for 0 ticks; only the sleep is skipped.
    presentBeforeWait();
    if (ticks == 0) return;
    clock_.sleep(ticks);
}

void Console::seedRandom() { random_.seed(clock_.timeOfDay()); }

int Console::randomBelow(int n) {
    // below() requires at least 1, and a negative n would become a huge unsigned number.
    if (n < 1) return 0;
    return static_cast<int>(random_.below(static_cast<uint32_t>(n)));
}

void Console::endProgram(int exitCode) {
    ending_ = true;
    speaker_.stop();
    present();
    throw ProgramEnd{exitCode};
}

void Console::runtimeError(int code, uint16_t location) {
    // Set first so that a pending Ctrl+Break cannot replace this error's message and exit code.
    ending_ = true;
    char message[64];
    // Code 5 at location 0x1A2 reads "Runtime error 005 at 0000:01A2."
    std::snprintf(message, sizeof message, "Runtime error %03d at 0000:%04X.", code % 1000, location);
    writeText(message);
    newLine();
    speaker_.stop();
    display_.setExitMessage(message);
    present();
    throw ProgramEnd{code};
}

void Console::present() {
    toneFrameValid_ = false;
    display_.rowsWritten(rowWrites_);
    display_.present(grid_, cursorColumn_, cursorRow_, mode_);
}

void Console::presentBeforeWait() {
    // The frame a tone has just shown, unchanged since, stands for this wait's frame.
    if (toneFrameShown()) {
        // The tone's frame replaces one wait's frame only; the next wait presents again even if
        // nothing changed.
        toneFrameValid_ = false;
        return;
    }
    present();
}

}  // namespace zarb
