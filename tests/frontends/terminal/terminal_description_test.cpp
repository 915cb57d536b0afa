// The padding marks of old hardware terminals dropped from the entries' strings.
#include "frontends/terminal/terminal_description.h"

#include <gtest/gtest.h>

namespace zarb::terminal {
namespace {

TEST(TerminalDescription, PaddingMarksAreDroppedAndAnythingElseKept) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"$<5*/>x$<1.5>", "x"},
        {"cost $5", "cost $5"},
        {"$<x>", "$<x>"},
        {"\x1b[1m$<2", "\x1b[1m$<2"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutPadding(c.text), c.kept) << c.text;
}

}  // namespace
}  // namespace zarb::terminal
