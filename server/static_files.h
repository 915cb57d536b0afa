// The web page's static files, served from one folder: a request's path is decoded and checked
// before any file is looked at, nothing outside the folder is reached (no "..", no hidden
// names, no link that leads out), a folder is never listed, only regular files are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarb::server {

struct StaticFile {
    std::string contentType;
    std::vector<uint8_t> bytes;
};

struct StaticAnswer {
    int status = 404;  // 200, 400, 404
    std::optional<StaticFile> file;
};

class StaticSite {
public:
    // `folder` must exist; its real path is taken once.
    static std::optional<StaticSite> open(const std::string& folder, std::string& error);

    // The file a request's target ("/", "/zarb.wasm?v=2") stands for.
    StaticAnswer find(const std::string& target) const;

    // The largest file served.
    static constexpr std::size_t kLargestFile = 64u << 20;

private:
    explicit StaticSite(std::string root) : root_(std::move(root)) {}
    std::string root_;
};

// The content type of a file name, by its ending.
std::string contentTypeOf(const std::string& name);

// The path of a request target, percent-decoded, or nothing when it is malformed or names
// something no site serves (a NUL, a backslash, a "." or ".." or hidden segment).
std::optional<std::string> sitePath(const std::string& target);

}  // namespace zarb::server
