/*
 * Creates the score table and the settings file where they are missing, each as one record as long
 * as its contents, so a single write fills it.
 */
#include "content/first_visit.h"

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/file_system.h"
#include "console/record_file.h"

namespace zarb::web {
namespace {

void provide(Console& console, const std::string& name, const std::vector<uint8_t>& bytes) {
    // An existing file, or an error other than a missing file, leaves storage as it is.
    if (console.files().checkWritable(name) != -ENOENT) return;
    RecordFile file;
    bindRecordFile(file, name);
    createRecordFile(console, file, bytes.size());
    writeRecord(console, file, bytes.data());
    closeRecordFile(console, file);
}

}  // namespace

void provideFirstVisitFiles(Console& console, const std::vector<uint8_t>& deliveredTable) {
    provide(console, "zarbdata.dat", deliveredTable);
    const uint16_t unit = static_cast<uint16_t>(kDesignedDelayUnit);
    // Low byte first: 10 is stored as 10, 0.
    provide(console, "zarbset.dat", {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
}

}  // namespace zarb::web
