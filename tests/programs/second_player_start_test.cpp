// What --join and --watch are given, read as the host said it or as the web page links it.
#include <gtest/gtest.h>

#include "programs/second_player_start.h"

namespace zarb {
namespace {

// Each text goes through parseJoinTarget, and the accepted ones must come out in one form: the
// host without its brackets, the code in lower case without hyphens, so K7QX-M2PD-9WTR gives
// k7qxm2pd9wtr.
TEST(SecondPlayerStart, JoinTargetsAsTheHostSaysThemOrAsThePageLinksThem) {
    struct Case {
        std::string text;
        std::optional<JoinTarget> target;
    };
    // With no port in the text, as for example.org, 8765 is expected. The last two rows are
    // refused for a port above 65535 and for an empty host.
    const Case cases[] = {
        {"192.168.1.5:8765/k7qx-m2pd-9wtr", JoinTarget{"192.168.1.5", 8765, "k7qxm2pd9wtr"}},
        {"ws://[::1]:9000/K7QX-M2PD-9WTR", JoinTarget{"::1", 9000, "k7qxm2pd9wtr"}},
        {"example.org/k7qxm2pd9wtr", JoinTarget{"example.org", 8765, "k7qxm2pd9wtr"}},
        {"http://10.0.0.2:8765/index.html#join=k7qx-m2pd-9wtr", JoinTarget{"10.0.0.2", 8765, "k7qxm2pd9wtr"}},
        {"192.168.1.5:8765", std::nullopt},             // no code
        {"192.168.1.5:8765/k7qx-m2pd", std::nullopt},   // too short a code
        {"192.168.1.5:8765/k7qx-m2pd-9wti", std::nullopt},  // a letter the codes leave out
        {"host:99999/k7qx-m2pd-9wtr", std::nullopt},
        {"/k7qx-m2pd-9wtr", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<JoinTarget> got = parseJoinTarget(c.text);
        // ASSERT leaves the test on a mismatch, so past this line both optionals are filled or
        // both are empty, and c.target is safe to dereference once got holds a value.
        ASSERT_EQ(got.has_value(), c.target.has_value());
        if (!got) continue;
        EXPECT_EQ(got->host, c.target->host);
        EXPECT_EQ(got->port, c.target->port);
        EXPECT_EQ(got->code, c.target->code);
    }
}

TEST(SecondPlayerStart, TheHostSaysTheCommandForEachAddressAndThePagesLinkWhenItIsServed) {
    // Addresses keep their order and brackets, and the code its hyphens.
    EXPECT_EQ(joinLines({"10.0.0.2:8765", "[fd00::2]:8765"}, "k7qx-m2pd-9wtr", false),
              (std::vector<std::string>{"zarb --join 10.0.0.2:8765/k7qx-m2pd-9wtr",
                                        "zarb --join [fd00::2]:8765/k7qx-m2pd-9wtr"}));
    // With true, the link follows its address's command.
    EXPECT_EQ(joinLines({"s:1"}, "k7qx-m2pd-9wtr", true),
              (std::vector<std::string>{"zarb --join s:1/k7qx-m2pd-9wtr", "http://s:1/index.html#join=k7qx-m2pd-9wtr"}));
}

}  // namespace
}  // namespace zarb
