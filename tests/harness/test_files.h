// A test's files whole: their bytes read and written on the real disk (the test's own folder)
// or through a FileSystem, the in-memory one say, so that a test needs no disk for them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "console/file_system.h"

namespace zarb::testing {

// The bytes of a file on the disk; empty when there is none.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts a file with these bytes on the disk, in place of any there.
inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a file through `files`; empty when it cannot be opened.
inline std::string readFile(FileSystem& files, const std::string& path) {
    const int handle = files.openReadWrite(path);
    if (handle < 0) return {};
    std::string bytes;
    char buffer[4096];
    for (long n; (n = files.read(handle, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    files.close(handle);
    return bytes;
}

// Puts a file with these bytes (permission bits 0644) in place of any there, through `files`.
inline void writeFile(FileSystem& files, const std::string& path, std::string_view bytes) {
    files.remove(path);
    const int handle = files.createExclusive(path, 0644);
    if (handle < 0) return;
    files.write(handle, bytes.data(), bytes.size());
    files.close(handle);
}

}  // namespace zarb::testing
