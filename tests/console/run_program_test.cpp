// The one run skeleton: every way a program ends gives its exit code, the last screen is on
// the display and the speaker is silent afterwards.
#include <gtest/gtest.h>

#include <string>

#include "frontends/headless/headless.h"

namespace zarb {
namespace {

using headless::HeadlessRig;

struct Ending {
    const char* what;
    std::function<void(Console&)> program;
    int exitCode;
    std::string exitMessage;
};

TEST(RunProgram, EveryEndGivesItsCodeShowsTheLastScreenAndSilencesTheSpeaker) {
    const Ending endings[] = {
        {"returns", [](Console& c) { c.writeText("HOTOVO"); }, 0, ""},
        {"endProgram", [](Console& c) { c.writeText("HOTOVO"); c.endProgram(3); }, 3, ""},
        {"run-time error",
         [](Console& c) { c.writeText("HOTOVO"); c.newLine(); c.runtimeError(2, 0x1A); },
         2, "Runtime error 002 at 0000:001A."},
        {"Ctrl+Break", [](Console& c) { c.writeText("HOTOVO"); c.pause(10); c.readKey(); }, 255, ""},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        HeadlessRig rig;
        if (e.exitCode == 255) rig.keys.pressBreak(5);  // during the pause
        const auto program = [&](Console& c) {
            c.startTone(440);  // still sounding when the program ends
            e.program(c);
        };
        EXPECT_EQ(rig.run(program), e.exitCode);
        ASSERT_GE(rig.display.presents, 1u);
        EXPECT_EQ(rig.display.lastGrid.at(1, 1).glyph, 'H');
        EXPECT_EQ(rig.display.lastGrid.at(6, 1).glyph, 'O');
        EXPECT_EQ(rig.display.exitMessage, e.exitMessage);
        ASSERT_FALSE(rig.tones.entries().empty());
        EXPECT_EQ(rig.tones.entries().back().hz, 0);
    }
}

TEST(RunProgram, AScriptThatEndsWhileTheProgramWaitsLeavesItsScreenAsItWas) {
    HeadlessRig rig;
    rig.keys.type("A");
    EXPECT_EQ(rig.run([](Console& c) {
        c.writeGlyph(c.readKey());
        c.readKey();
    }),
              std::nullopt);
    EXPECT_EQ(rig.display.lastGrid.at(1, 1).glyph, 'A');
}

}  // namespace
}  // namespace zarb
