// The console services as the game relies on them: cursor, colours, text writes with wrap and
// scroll, the key pair of an extended key, the line editor, tones, pauses and the endings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"

namespace zarb {
namespace {

using headless::HeadlessRig;
using headless::runUntilEnd;

// Drives the console with devices that are scripted or recorded, so the cases need neither a
// screen nor real time. Keys are queued first, then the console is called, and the grid, cursor,
// clock and logs show what it did. Time is virtual and moves when the console pauses or waits for
// a key. The fixture sets the 80x50 mode first, because the wrap and scroll cases count on 50
// rows. The line editor's cases build on it with a table of key sequences. Where the order of
// frames and tones matters, a second rig records both in one list.
struct ConsoleTest : ::testing::Test {
    ConsoleTest() { con.setTextMode(TextMode::Text80x50); }
    HeadlessRig rig;
    // Refers into rig, so it must be declared after it: members are made in this order.
    Console& con = rig.console;
};

TEST_F(ConsoleTest, CursorMovesOutsideTheGridAreIgnored) {
    con.moveCursor(7, 9);
    // One step past each edge: left, right, below and above. The move is dropped whole, so the
    // valid half of {5, 51} does not change the column either.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 51}, {5, 0}}) {
        con.moveCursor(c, r);
        EXPECT_EQ(con.cursorColumn(), 7);
        EXPECT_EQ(con.cursorRow(), 9);
    }
    con.writeText("x");
    EXPECT_EQ(con.cellGlyph(7, 9), 'x');
}

TEST_F(ConsoleTest, ColourValuesFollowTheAttributeBits) {
    // The low four bits hold the text colour, the next three the background and the top one
    // blinking. Text 20 is 16 + 4, so it gives colour 4 with the top bit: 0x84. Background 15
    // keeps only its low three bits, 7, and leaves blinking alone: 0x04 becomes 0x74. Text 14 is
    // below 16 and clears the top bit of 0x84.
    struct Case {
        TextAttribute before;
        int text;  // -1: not set
        int back;
        TextAttribute after;
    };
    for (Case c : {Case{0x07, 128, 128, 0x80}, Case{0x04, -1, 15, 0x74}, Case{0x07, 20, -1, 0x84},
                   Case{0x84, 14, -1, 0x0E}, Case{0x2A, -1, 0, 0x0A}}) {
        con.setTextColour(c.before & 0x0F);
        con.setBackColour(c.before >> 4);
        // The top bit is reached only through a text colour of 16 or more. For 0x84 the background
        // call gets 8, which leaves background 0, and then 4 + 16 sets the bit.
        if (c.before & 0x80) con.setTextColour((c.before & 0x0F) + 16);
        ASSERT_EQ(con.currentAttribute(), c.before);
        if (c.text >= 0) con.setTextColour(c.text);
        if (c.back >= 0) con.setBackColour(c.back);
        EXPECT_EQ(con.currentAttribute(), c.after) << int(c.before);
    }
}

TEST_F(ConsoleTest, WritesWrapAtColumn80AndScrollBelowRow50) {
    con.moveCursor(80, 10);
    con.writeGlyph('a');
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 11);

    con.moveCursor(3, 50);
    // "top" on the last row and "gone" on the first mark what one scroll moves up and what it
    // loses.
    con.writeText("top");
    con.moveCursor(1, 1);
    con.writeText("gone");
    con.setTextColour(kYellow);
    con.setBackColour(kBlue);
    con.moveCursor(80, 50);
    con.writeGlyph('z');  // the last cell scrolls the whole grid
    EXPECT_EQ(rig.rowText(49, 3, 5), "top");
    EXPECT_EQ(con.cellGlyph(80, 49), 'z');
    EXPECT_EQ(rig.rowText(1, 1, 4), "    ");
    // The new row is filled with the colours current at the scroll, yellow (14) on blue (1), which
    // makes 0x1E.
    EXPECT_EQ(con.cellAttribute(1, 50), 0x1E);
    EXPECT_EQ(con.cellGlyph(1, 50), ' ');
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 50);

    // A text that runs past column 80 of the last row goes on in a new row after the scroll.
    con.moveCursor(78, 50);
    // a, b and c fill columns 78 to 80 and cause the scroll, d and e start the new row, and the
    // return goes back to column 1, where f replaces d. That leaves "fe" with the cursor in column
    // 2.
    con.writeText("abcde\rf");
    EXPECT_EQ(rig.rowText(49, 78, 80), "abc");
    EXPECT_EQ(rig.rowText(50, 1, 3), "fe ");
    EXPECT_EQ(con.cellAttribute(2, 50), 0x1E);
    EXPECT_EQ(con.cursorColumn(), 2);
}

TEST_F(ConsoleTest, EightyGlyphsAndANewLineLeaveOneRowUntouched) {
    con.moveCursor(1, 3);
    con.writeText(std::string(80, '#'));
    // The 80th glyph has already moved the cursor to row 4, so the new line goes on to row 5.
    // Wrapping is not put off until the next glyph.
    con.newLine();
    con.writeText("x");
    EXPECT_EQ(rig.rowText(4), std::string(80, ' '));
    EXPECT_EQ(con.cellGlyph(1, 5), 'x');
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorWithoutWriting) {
    con.moveCursor(10, 10);
    // Two backspaces go from column 12 to 10 without erasing, so X replaces a and b stays. The
    // return leads to column 1 for y. The line feed goes down but keeps the column, so z lands in
    // column 2 of row 11.
    con.writeText("ab\b\bX\ry\nz\a");
    EXPECT_EQ(rig.rowText(10, 1, 12), "y        Xb ");
    EXPECT_EQ(con.cellGlyph(2, 11), 'z');
    con.moveCursor(1, 12);
    con.writeText("\b");
    // A backspace in column 1 stays there and does not climb to the row above.
    EXPECT_EQ(con.cursorColumn(), 1);
}

TEST_F(ConsoleTest, NumbersAreWrittenWithoutPadding) {
    con.writeNumber(-32768);
    con.writeNumber(0);
    con.writeNumber(990);
    // The three numbers stand directly behind one another, from the smallest 16-bit value on.
    EXPECT_EQ(rig.rowText(1, 1, 11), "-327680990 ");
}

TEST_F(ConsoleTest, SetTextModeAndClearScreenResetTheGrid) {
    con.setTextColour(kRed);
    con.setBackColour(kGreen);
    con.writeText("abc");
    con.clearScreen();
    // Clearing fills the grid with the current colours, red (4) on green (2), while setting a mode
    // below goes back to 7.
    EXPECT_EQ(con.cellAttribute(40, 25), 0x24);
    EXPECT_EQ(con.cellGlyph(1, 1), ' ');
    con.moveCursor(5, 5);
    con.setTextMode(TextMode::Text80x25);
    EXPECT_EQ(con.cellAttribute(40, 25), 7);
    EXPECT_EQ(con.currentAttribute(), 7);
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.textMode(), TextMode::Text80x25);
}

TEST_F(ConsoleTest, DirectCellAccessTouchesOneByteOnly) {
    con.moveCursor(9, 9);
    con.setCellGlyph(4, 4, kGlyphFace);
    con.setCellAttribute(4, 4, 5);
    con.setCellAttribute(0, 4, 5);  // outside: ignored
    EXPECT_EQ(con.cellGlyph(4, 4), kGlyphFace);
    EXPECT_EQ(con.cellAttribute(4, 4), 5);
    // Reading outside the grid gives 0, and writing there, as above, does nothing.
    EXPECT_EQ(con.cellGlyph(81, 1), 0);
    EXPECT_EQ(con.cursorColumn(), 9);
    EXPECT_EQ(con.currentAttribute(), 7);
}

TEST_F(ConsoleTest, AnExtendedKeyGivesZeroThenItsScanCodeWithoutWaiting) {
    // The up key's scan code is 72, the same number as capital H. Only the 0 in front tells the
    // two apart, so a reader must take both values of a pair.
    rig.keys.up().key('H');
    EXPECT_EQ(con.readKey(), 0);
    EXPECT_TRUE(con.keyWaiting());
    EXPECT_EQ(con.readKey(), kKeyUp);
    EXPECT_EQ(con.readKey(), 72);  // capital H: one value
    EXPECT_FALSE(con.keyWaiting());
}

TEST_F(ConsoleTest, KeysStampedInVirtualTimeWaitForIt) {
    rig.keys.key('a', 500);
    EXPECT_FALSE(con.keyWaiting());
    // The key is stamped 500: after 499 ticks it is not there yet, and one more brings it.
    con.pause(499);
    EXPECT_FALSE(con.keyWaiting());
    con.pause(1);
    EXPECT_TRUE(con.keyWaiting());
    rig.keys.key('b', 2000);
    // The waiting a is taken at once at 500. The next read moves the clock on to 2000, when b is
    // pressed.
    EXPECT_EQ(con.readKey(), 'a');
    EXPECT_EQ(con.readKey(), 'b');  // waits until it is pressed
    EXPECT_EQ(rig.clock.now(), 2000u);
}

TEST_F(ConsoleTest, AFloodOfKeysIsReadOneValueAtATime) {
    std::string expected;
    for (int i = 0; i < 600; ++i) {
        // Every third key is extended and gives two values, so 600 keys make 800 values. None may
        // be lost or split from its pair.
        if (i % 3 == 0) {
            rig.keys.down();
            expected += '\0';
            expected += char(kKeyDown);
        } else {
            rig.keys.key(uint8_t('a' + i % 26));
            expected += char('a' + i % 26);
        }
    }
    std::string got;
    while (con.keyWaiting()) got += char(con.readKey());
    EXPECT_EQ(got, expected);
}

TEST_F(ConsoleTest, TheScreenIsShownBeforeEveryWait) {
    rig.keys.key('k');
    con.writeText("shown");
    con.readKey();
    // The key was already waiting, and still the read showed the screen first.
    EXPECT_EQ(rig.display.lastGrid.at(1, 1).glyph, 's');
    uint64_t before = rig.display.presents;
    con.pause(10);
    EXPECT_GT(rig.display.presents, before);
}

TEST_F(ConsoleTest, TonesBelow19HertzChangeNothing) {
    con.startTone(18);
    con.startTone(19);
    con.stopTone();
    // The tone of 18 left no entry, and the stop is logged as 0.
    EXPECT_EQ(rig.tones.entries(), (std::vector<headless::ToneLog::Entry>{{0, 19}, {0, 0}}));
}

TEST_F(ConsoleTest, PausesBlockForTheirTicksAndZeroReturnsAtOnce) {
    con.pause(0);
    con.pause(100000);
    // Only one sleep is logged, so a pause of 0 does not reach the clock at all.
    EXPECT_EQ(rig.clock.sleeps(), std::vector<uint32_t>{100000});
    EXPECT_EQ(rig.clock.now(), 100000u);
}

TEST_F(ConsoleTest, RandomNumbersStayBelowTheirBoundAndSeedFromTheTimeOfDay) {
    rig.clock.setTimeOfDay(4242);
    con.seedRandom();
    EXPECT_EQ(rig.random.seeds, std::vector<uint32_t>{4242});
    bool sawTop = false;
    for (int i = 0; i < 5000; ++i) {
        int v = con.randomBelow(48);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 48);
        // A bound one too small would pass both range checks, so the highest value, 47, must turn
        // up at least once.
        sawTop |= v == 47;
    }
    EXPECT_TRUE(sawTop);
}

TEST_F(ConsoleTest, CtrlBreakEndsTheProgramAtTheNextKeyReadOrWrite) {
    con.moveCursor(1, 10);
    rig.keys.pressBreak(1000);
    con.pause(999);
    con.writeText("ok");
    // The break falls due during this pause, but a pause does not end the program. The write after
    // it does.
    con.pause(1);
    auto code = runUntilEnd([&] { con.writeText("never"); });
    EXPECT_EQ(code, 255);
    // The break's mark is written where the text would have gone, and nothing of "never" appears.
    EXPECT_EQ(rig.rowText(10, 1, 6), "ok^C  ");
    EXPECT_EQ(con.cursorRow(), 11);
}

TEST_F(ConsoleTest, CtrlBreakIsSeenByAKeyReadEvenWithKeysQueued) {
    rig.keys.type("abc");
    rig.keys.pressBreak();
    // The break goes ahead of the three keys queued before it.
    EXPECT_EQ(runUntilEnd([&] { con.readKey(); }), 255);
    EXPECT_EQ(rig.rowText(1, 1, 2), "^C");
}

TEST_F(ConsoleTest, TheRuntimeErrorStopWritesItsMessageAndEndsWithTheCode) {
    con.moveCursor(1, 1);
    auto code = runUntilEnd([&] { con.runtimeError(2, 0x10); });
    EXPECT_EQ(code, 2);
    // The code is written with three digits and the address in hexadecimal with four, so 2 and
    // 0x10 become 002 and 0010.
    EXPECT_EQ(rig.rowText(1, 1, 31), "Runtime error 002 at 0000:0010.");
    EXPECT_EQ(con.cursorRow(), 2);
    EXPECT_EQ(rig.display.exitMessage, "Runtime error 002 at 0000:0010.");
    EXPECT_EQ(rig.display.lastMode, TextMode::Text80x50);
    // The message must be on the display as well as in the grid, as no later wait would show it.
    EXPECT_EQ(rig.display.lastGrid.at(1, 1).glyph, 'R');
}

TEST_F(ConsoleTest, EndProgramShowsTheLastScreenAndEndsWithItsCode) {
    // Written without a wait after it, so only the ending itself can bring it to the display.
    con.writeText("bye");
    EXPECT_EQ(runUntilEnd([&] { con.endProgram(0); }), 0);
    EXPECT_EQ(rig.display.lastGrid.at(1, 1).glyph, 'b');
}

// --- the line editor ------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::vector<KeyEvent> keys;  // Enter is added
    std::string result;
    std::string echo;  // row 5 from column 10, 12 columns
};

// An ordinary key. Those with a scan code are written out as KeyEvent with true.
KeyEvent k(uint8_t code) { return {code, false}; }
// Control characters in the string become keys as well, so "\b" is a press of backspace.
std::vector<KeyEvent> text(const std::string& s) {
    std::vector<KeyEvent> v;
    for (char c : s) v.push_back(k(uint8_t(c)));
    return v;
}
// The first operand is a copy to which the second is added, so the table can chain pieces without
// changing them.
std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LineEditorTest : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEditorTest, EditsAndEchoesTheLine) {
    const LineCase& c = GetParam();
    // Starts away from column 1, so erasing must stop where the line began and not at the screen's
    // edge.
    con.moveCursor(10, 5);
    for (auto e : c.keys) e.extended ? rig.keys.extended(e.code) : rig.keys.key(e.code);
    rig.keys.enter();
    EXPECT_EQ(con.readLine(), c.result);
    EXPECT_EQ(rig.rowText(5, 10, 21), c.echo);
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 6);
}

// The editor remembers erased characters. In CtrlDBringsBackOne three of "abcd" are erased, and
// code 4 brings back the next one, b. In OverTypedMemory code 1 clears the line, X takes a's place
// in the memory, and code 6 brings back the rest: "Xbcd".
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorTest,
    ::testing::Values(
        LineCase{"Plain", text("Zarb 1"), "Zarb 1", "Zarb 1      "},
        LineCase{"Empty", {}, "", "            "},
        LineCase{"Backspace", text("abc") + text("\b") + text("d"), "abd", "abd         "},
        LineCase{"CtrlS", text("abc") + std::vector{k(19), k(19)}, "a", "a           "},
        LineCase{"EscClearsAll", text("abc") + std::vector{k(27)} + text("x"), "x", "x           "},
        LineCase{"CtrlAClearsAll", text("abc") + std::vector{k(1)}, "", "            "},
        LineCase{"CtrlDBringsBackOne", text("abcd") + text("\b\b\b") + std::vector{k(4)}, "ab", "ab          "},
        LineCase{"CtrlFBringsBackTheRest", text("abcd") + std::vector{k(1), k(6)}, "abcd", "abcd        "},
        LineCase{"OverTypedMemory", text("abcd") + std::vector{k(1)} + text("X") + std::vector{k(6)}, "Xbcd", "Xbcd        "},
        LineCase{"IgnoredKeys", text("a") + std::vector{k(26), k(3), k(9), KeyEvent{kKeyUp, true}} + text("b"), "ab", "ab          "},
        LineCase{"BackspaceOnEmpty", text("\b\b") + text("q"), "q", "q           "},
        LineCase{"Cp437Characters", std::vector{k(160), k(130)}, "\xA0\x82", "\xA0\x82          "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEditorTest, CtrlFBringsBackThePreviousLine) {
    rig.keys.type("HELLO").enter().type("J").key(6).enter();
    EXPECT_EQ(con.readLine(), "HELLO");
    // The memory outlives a call: J takes the place of H, and code 6 adds the rest of the line
    // before.
    EXPECT_EQ(con.readLine(), "JELLO");
}

TEST_F(LineEditorTest, TakesAt126CharactersAndCutsToTheCapacity) {
    con.moveCursor(1, 1);
    rig.keys.type(std::string(130, 'n')).enter();
    std::string line = con.readLine();
    // Further keys are dropped, but Enter is still accepted. 80 characters fill row 1 and the
    // other 46 end in column 46 of row 2.
    EXPECT_EQ(line.size(), 126u);
    EXPECT_EQ(rig.rowText(2, 46, 48), "n  ");  // 80 + 46 echoed, then nothing
    rig.keys.type("abcdef").enter();
    // The capacity shortens what is returned.
    EXPECT_EQ(con.readLine(3), "abc");
}

TEST_F(LineEditorTest, ErasingStopsAtColumnOneAfterAWrap) {
    con.moveCursor(79, 1);
    // a and b fill row 1, and c wraps to row 2. Three erasures empty the line, but on screen only
    // c goes, because the cursor cannot go back above column 1.
    rig.keys.type("abc\b\b\b").enter();
    EXPECT_EQ(con.readLine(), "");
    EXPECT_EQ(rig.rowText(1, 79, 80), "ab");  // the wrapped line is not erased above
    EXPECT_EQ(con.cellGlyph(1, 2), ' ');
}

TEST_F(LineEditorTest, ALeftoverScanCodeIsNoPartOfTheLine) {
    rig.keys.up().type("ok").enter();
    // Takes only the 0 and leaves 72 pending. If the editor took that as a key, the line would be
    // "Hok".
    EXPECT_EQ(con.readKey(), 0);
    EXPECT_EQ(con.readLine(), "ok");
}

// Frames and tones in the order the devices got them.
struct OrderRig {
    // One object is both display and speaker, so a single list holds their calls in order.
    struct Log final : Display, Speaker {
        std::vector<std::string> events;
        void present(const ScreenGrid& grid, int, int, TextMode) override {
            // A frame is known by its top left glyph, so the cases draw there.
            events.push_back(std::string("frame ") + static_cast<char>(grid.at(1, 1).glyph));
        }
        void start(int hz) override { events.push_back("tone " + std::to_string(hz)); }
        void stop() override { events.push_back("stop"); }
    };
    // The keyboard is built on the clock and the console on all the others, so the order of these
    // members matters.
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    Log log;
    headless::FixedRandom random;
    headless::FaultyFileSystem files;
    Console con{log, keys, log, clock, random, files};
};

TEST(ConsoleOrder, EachToneStartsWithItsFrameShownAndTheFrameIsNotShownTwice) {
    using Events = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void(Console&)> run;
        Events events;
    };
    // A tone shows a changed screen first, and the next wait then does not show it again. This
    // holds for one wait only: in the third case the first pause adds no frame, and the second
    // does. Drawing after the tone makes the frame due again, as the second case shows with b.
    const Case cases[] = {
        {"a step: draw, tone, pause",
         [](Console& c) { c.writeText("a"); c.startTone(440); c.pause(10); c.stopTone(); c.keyWaiting(); },
         {"frame a", "tone 440", "stop", "frame a"}},
        {"drawn between the tone and its pause",
         [](Console& c) { c.writeText("a"); c.startTone(440); c.moveCursor(1, 1); c.writeText("b"); c.pause(10); },
         {"frame a", "tone 440", "frame b"}},
        {"a change of pitch without drawing",
         [](Console& c) { c.writeText("a"); c.startTone(440); c.startTone(880); c.pause(10); c.pause(10); },
         {"frame a", "tone 440", "tone 880", "frame a"}},
        {"a tone below 19 Hz shows nothing",
         [](Console& c) { c.writeText("a"); c.startTone(18); c.pause(10); },
         {"frame a"}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so its events start empty and nothing drawn earlier remains.
        OrderRig rig;
        rig.con.setTextMode(TextMode::Text80x50);
        c.run(rig.con);
        EXPECT_EQ(rig.log.events, c.events) << c.what;
    }
}

}  // namespace
}  // namespace zarb
