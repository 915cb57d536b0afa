// The settings record: two bytes little-endian, read back within the bounds a pause can use.
#include <gtest/gtest.h>

#include "content/settings.h"

namespace zarb {
namespace {

TEST(SettingsRecord, EveryChoiceAndTheDesignedPaceRoundTrip) {
    for (int16_t unit : kDelayUnitChoices) EXPECT_EQ(delayUnitOf(encodeSettings(unit)), unit);
    EXPECT_EQ(encodeSettings(kDesignedDelayUnit), (SettingsRecord{0x0A, 0x00}));
    EXPECT_EQ(encodeSettings(1000), (SettingsRecord{0xE8, 0x03}));
}

TEST(SettingsRecord, AHandMadeValueIsKeptWithinTheBounds) {
    struct Case {
        SettingsRecord record;
        int16_t unit;
    };
    for (const Case& c : {Case{{0xFF, 0xFF}, 0}, Case{{0x00, 0x80}, 0}, Case{{0xCC, 0x0C}, 3276},
                          Case{{0xCD, 0x0C}, 3276}, Case{{0xFF, 0x7F}, 3276}, Case{{0x00, 0x00}, 0}}) {
        EXPECT_EQ(delayUnitOf(c.record), c.unit) << int(c.record[0]) << " " << int(c.record[1]);
    }
}

}  // namespace
}  // namespace zarb
