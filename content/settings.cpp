/*
 * Turns the delay unit into its two-byte record and back and moves that record through a
 * RecordFile; the limits are applied on reading, not on writing.
 */
#include "content/settings.h"

#include "console/record_file.h"
#include "content/game_files.h"

namespace zarb {

SettingsRecord encodeSettings(int16_t delayUnit) {
    // Low byte first: 1000 is 0x03E8, stored as E8 03.
    const auto bits = static_cast<uint16_t>(delayUnit);
    return {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
}

int16_t delayUnitOf(const SettingsRecord& record) {
    // The cast restores the sign: bytes FF FF give -1, which comes back as 0.
    const auto value = static_cast<int16_t>(record[0] | (record[1] << 8));
    if (value < kLowestDelayUnit) return kLowestDelayUnit;
    if (value > kHighestDelayUnit) return kHighestDelayUnit;
    return value;
}

int16_t readDelayUnit(Console& console, RecordFile& file) {
    SettingsRecord record{};
    bindRecordFile(file, kSettingsFileName);
    openRecordFile(console, file, record.size());
    readRecord(console, file, record.data());
    closeRecordFile(console, file);
    return delayUnitOf(record);
}

// Binds no name itself, so `file` must come in already bound.
void writeDelayUnit(Console& console, RecordFile& file, int16_t delayUnit) {
    const SettingsRecord record = encodeSettings(delayUnit);
    createRecordFile(console, file, record.size());
    writeRecord(console, file, record.data());
}

}  // namespace zarb
