#include "content/missing_files.h"

#include <cerrno>

#include "console/console.h"
#include "console/file_system.h"
#include "console/record_file.h"
#include "content/game_files.h"
#include "content/settings.h"

namespace zarb {
namespace {

// Where the error stop says a failed file write happened: the close, where a record file's
// new content takes its place.
constexpr uint16_t kAtClose = 0x0050;

// 1 when something is at `path` (a link that leads nowhere too), 0 when nothing is, or -errno.
int present(FileSystem& files, const std::string& path) {
    const int r = files.permissions(path);
    if (r >= 0) return 1;
    if (r != -ENOENT) return r;
    std::string target;
    return files.readLink(path, target) == 0 ? 1 : 0;
}

// Writes `bytes` as the new file `path`: whole under a hidden name first, then put in place,
// so that nobody ever finds half a file. Returns 0 or -errno.
int addFile(FileSystem& files, const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = newFileNameFor(path);
    files.remove(temp);  // one of this process id, left by a killed run
    const int handle = files.createExclusive(temp, 0644);
    if (handle < 0) return handle;
    int r = 0;
    for (std::size_t put = 0; put < bytes.size() && r == 0;) {
        const long n = files.write(handle, bytes.data() + put, bytes.size() - put);
        if (n < 0) r = static_cast<int>(n);
        else if (n == 0) r = -ENOSPC;
        else put += static_cast<std::size_t>(n);
    }
    if (r == 0) r = files.sync(handle);
    if (const int closed = files.close(handle); r == 0) r = closed;
    // Another program that added the file meanwhile keeps its own: the new file goes in place
    // only where nothing is, in the same step as the look.
    if (r == 0) {
        r = files.renameNoReplace(temp, path);
        if (r == -EEXIST) r = 1;
    }
    if (r == 0) files.syncFolderOf(path);
    else files.remove(temp);
    return r > 0 ? 0 : r;
}

}  // namespace

ProvideResult provideMissingFiles(FileSystem& files, const DeliveredTable& deliveredTable,
                                  const std::string& folder) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";

    const std::string table = prefix + kHighScoreFileName;
    int there = present(files, table);
    if (there < 0) return {-there, false};
    if (there == 0) {
        std::vector<uint8_t> bytes;
        if (int r = deliveredTable(bytes); r < 0) return {-r, true};
        if (int r = addFile(files, table, bytes); r < 0) return {-r, false};
    }

    const std::string settings = prefix + kSettingsFileName;
    there = present(files, settings);
    if (there < 0) return {-there, false};
    if (there == 0) {
        const SettingsRecord record = encodeSettings(kDesignedDelayUnit);
        if (int r = addFile(files, settings, {record.begin(), record.end()}); r < 0) return {-r, false};
    }
    return {};
}

ProvideResult provideMissingFiles(FileSystem& files, const std::vector<uint8_t>& deliveredTable,
                                  const std::string& folder) {
    return provideMissingFiles(
        files,
        [&](std::vector<uint8_t>& bytes) {
            bytes = deliveredTable;
            return 0;
        },
        folder);
}

void provideMissingFiles(Console& console, const std::vector<uint8_t>& deliveredTable) {
    const ProvideResult result = provideMissingFiles(console.files(), deliveredTable);
    if (result.error != 0) console.runtimeError(errorCodeForErrno(result.error), kAtClose);
}

}  // namespace zarb
