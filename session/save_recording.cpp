#include "session/save_recording.h"

#include <cerrno>

#include "console/file_system.h"
#include "console/record_file.h"

namespace zarb {

int saveRecording(FileSystem& files, const std::string& path, const recording::Recording& rec) {
    const std::vector<uint8_t> bytes = recording::encode(rec);
    // A name of this process's own, made anew: whatever lies at a fixed name beside the
    // recording (a link to another file, someone else's file) is neither followed nor written.
    const std::string temp = newFileNameFor(path);
    files.remove(temp);  // ours from a save that was cut off; a link is removed, never followed
    const int handle = files.createExclusive(temp, 0644);
    if (handle < 0) return handle;
    int failure = 0;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        const long n = files.write(handle, bytes.data() + done, bytes.size() - done);
        if (n == -EINTR) continue;
        if (n <= 0) failure = n < 0 ? static_cast<int>(n) : -ENOSPC;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (failure == 0) failure = files.sync(handle);
    if (const int closed = files.close(handle); failure == 0) failure = closed;
    if (failure == 0) failure = files.rename(temp, path);
    if (failure != 0) {
        files.remove(temp);
        return failure;
    }
    files.syncFolderOf(path);
    return 0;
}

}  // namespace zarb
