/*
 * Moves a session's stored files between three forms: the program's files, a plain list, and a
 * file system held in memory. Reading goes through the fixed list of names, so the result has one
 * entry for each name in that order, with either its bytes or its open error. The pace and the
 * in-memory files are then taken from such a list by name, whether it was read or built from the
 * delivered contents.
 */
#include "session/start_files.h"

#include <cerrno>

#include "console/file_system.h"
#include "content/game_files.h"
#include "content/settings.h"

namespace zarb::recording {

const std::vector<std::string>& storedFileNames() {
    static const std::vector<std::string> names{kSettingsFileName, kHighScoreFileName};
    return names;
}

const std::vector<uint8_t>& deliveredSettings() {
    // Built at the first call and kept, so the reference handed out stays valid for the rest of
    // the run.
    static const std::vector<uint8_t> bytes = [] {
        const SettingsRecord record = encodeSettings(kDesignedDelayUnit);
        return std::vector<uint8_t>(record.begin(), record.end());
    }();
    return bytes;
}

std::vector<StoredFile> deliveredFiles(const std::vector<uint8_t>& table) {
    return {{kSettingsFileName, 0, deliveredSettings()}, {kHighScoreFileName, 0, table}};
}

std::vector<StoredFile> readStoredFiles(FileSystem& files) {
    std::vector<StoredFile> stored;
    for (const std::string& name : storedFileNames()) {
        StoredFile f{name, 0, {}};
        const int handle = files.openReadWrite(name);
        if (handle < 0) {
            f.openError = handle;
        } else {
            uint8_t buffer[4096];
            for (;;) {
                const long n = files.read(handle, buffer, sizeof buffer);
                // The size is tested before a block is added, so the bytes kept can pass
                // kLargestRecording by one block of 4096 at most.
                if (n <= 0 || f.bytes.size() > kLargestRecording) break;
                f.bytes.insert(f.bytes.end(), buffer, buffer + n);
            }
            files.close(handle);
        }
        stored.push_back(std::move(f));
    }
    return stored;
}

int16_t paceOf(const std::vector<StoredFile>& files) {
    // Bytes 0x64 0x00 give 100, and 0xFF 0xFF give -1 because the cast makes the value signed.
    for (const StoredFile& f : files)
        if (f.name == kSettingsFileName && f.openError == 0 && f.bytes.size() >= 2)
            return static_cast<int16_t>(f.bytes[0] | (f.bytes[1] << 8));
    return 0;
}

MemoryFileSystem filesInMemory(const std::vector<StoredFile>& files) {
    MemoryFileSystem memory;
    for (const StoredFile& f : files) {
        if (f.openError == -ENOENT) continue;
        memory.put(f.name, std::string(f.bytes.begin(), f.bytes.end()));
        if (f.openError != 0) memory.failOpening(f.name, f.openError);
    }
    return memory;
}

}  // namespace zarb::recording
