// The settings file zarbset.dat: one record of two bytes, the delay unit as a signed 16-bit
// little-endian value. zarbset writes it, zarb reads it at start-up, a new folder gets the
// designed pace.
#pragma once

#include <array>
#include <cstdint>

namespace zarb {

class Console;
class RecordFile;

using SettingsRecord = std::array<uint8_t, 2>;

// The four speeds zarbset offers, from the super fast computer to the slow one: a step of the
// worm lasts ten delay units, so a unit of 1000 is the fastest machine's setting.
inline constexpr std::array<int16_t, 4> kDelayUnitChoices = {1000, 100, 10, 1};

// The designed pace, the "normal computer": delay unit 10, one step of the worm 100 ms.
inline constexpr int16_t kDesignedDelayUnit = 10;

// zarbset writes only the four choices, but a hand-made file could hold anything. A negative
// unit would make pauses wrap to huge lengths; kept within 0..3276, ten units still fit in a
// signed 16-bit value wherever the games compute with it.
inline constexpr int16_t kLowestDelayUnit = 0;
inline constexpr int16_t kHighestDelayUnit = 3276;

SettingsRecord encodeSettings(int16_t delayUnit);
// The stored unit, brought within kLowestDelayUnit..kHighestDelayUnit.
int16_t delayUnitOf(const SettingsRecord& record);

// Binds `file` to the settings file and reads its delay unit (within the bounds above). Bytes
// after the first two are never read. Every failure ends the program through the run-time
// error stop.
int16_t readDelayUnit(Console& console, RecordFile& file);

// Starts the settings file's new content, the one record of `delayUnit`; it takes the old
// one's place at closeRecordFile, so a failure before then leaves the old settings there.
void writeDelayUnit(Console& console, RecordFile& file, int16_t delayUnit);

}  // namespace zarb
