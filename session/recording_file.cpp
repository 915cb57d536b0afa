/*
 * Gets a recording's raw bytes from a file or a link and hands them to the loadRecording overload
 * that takes bytes, which judges their contents. A refusal carries a message and an exit code:
 * kNoRecordingExitCode where no regular file could be opened and read, kNotARecordingExitCode
 * where the input is too large or the link yields no bytes. Messages about the contents get the
 * path or "the link" put in front here.
 */
#include "session/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/exit_codes.h"
#include "session/recording_link.h"

namespace zarb {

using recording::Program;

LoadedRecording loadRecording(const std::string& path, Program program, std::vector<uint8_t>* kept) {
    // Opened without waiting, so that a FIFO or a device under the name cannot hold us up;
    // only a regular file is read, and only when its size is that of a session.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refusedRecording(path + ": " + std::strerror(errno), kNoRecordingExitCode);
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the file that is checked is the file that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refusedRecording(path + ": not a regular file", kNoRecordingExitCode);
    }
    if (static_cast<uint64_t>(st.st_size) > recording::kLargestRecording) {
        ::close(fd);
        return refusedRecording(path + ": the file is larger than any recorded session (" + std::to_string(st.st_size) +
                           " bytes)",
                       kNotARecordingExitCode);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may set errno itself.
            const int err = errno;
            ::close(fd);
            return refusedRecording(path + ": " + std::strerror(err), kNoRecordingExitCode);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > recording::kLargestRecording) {  // it grew while we read it
            ::close(fd);
            return refusedRecording(path + ": the file is larger than any recorded session", kNotARecordingExitCode);
        }
    }
    ::close(fd);
    LoadedRecording loaded = loadRecording(bytes, program);
    if (!loaded.recording) loaded.error = path + ": " + loaded.error;
    // Moved out last, after the parse has used the bytes. The caller gets them even when the
    // contents were refused, but its vector stays untouched on the earlier returns.
    if (kept) *kept = std::move(bytes);
    return loaded;
}

LoadedRecording loadRecordingOrLink(const std::string& fileOrLink, Program program, std::vector<uint8_t>* kept) {
    if (!isRecordingLink(fileOrLink)) return loadRecording(fileOrLink, program, kept);
    std::string error;
    const std::optional<std::vector<uint8_t>> bytes = recordingFromLink(fileOrLink, error);
    if (!bytes) return refusedRecording(error, kNotARecordingExitCode);
    LoadedRecording loaded = loadRecording(*bytes, program);
    if (!loaded.recording) loaded.error = "the link: " + loaded.error;
    if (kept) *kept = *bytes;
    return loaded;
}

}  // namespace zarb
