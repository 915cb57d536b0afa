/*
 * Turns a request target into the bytes of a file under one root folder. StaticSite::open resolves
 * the root once; find takes a target through sitePath, which judges the text alone, then through
 * realPath, which follows links, and compares the outcome with the root before opening it. The
 * order matters: the comparison means something only on a resolved path. A target whose text is
 * turned down gets 400, a file that cannot be served 404.
 */
#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zarb::server {

namespace {

// Gives -1 for anything but a hex digit, which sitePath relies on to turn down a bad escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Follows links and dots to an absolute path; nothing when the path does not exist or cannot be
// resolved.
std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

bool endsWith(const std::string& s, const char* end) {
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

}  // namespace

std::string contentTypeOf(const std::string& name) {
    static const struct {
        const char* ending;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".dat", "application/octet-stream"},
    };
    // Case counts: "A.PNG" matches no ending and goes out as plain bytes.
    for (const auto& t : kTypes)
        if (endsWith(name, t.ending)) return t.type;
    return "application/octet-stream";
}

std::optional<std::string> sitePath(const std::string& target) {
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Two characters must follow the sign: in "/a%4" it stands at 2 and the size is 4, so
            // the target is refused instead of read past its end.
            if (i + 2 >= path.size()) return std::nullopt;
            const int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so that %00 and %5C are caught too. A NUL would cut the path
        // short in the C calls that find makes.
        if (c == '\0' || c == '\\') return std::nullopt;
        decoded.push_back(c);
    }
    // Every segment a plain name: none empty (but for a folder's closing slash), none that
    // starts with a dot (".", "..", hidden files).
    std::size_t start = 1;
    // Splits the decoded text, so "/%2e%2e/x" shows its ".." here and an escaped slash separates
    // like a plain one. For "/a/" the last round starts at 3, the size, and finds the one empty
    // segment that is allowed.
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string segment = decoded.substr(start, end - start);
        if (segment.empty() && end != decoded.size()) return std::nullopt;
        if (!segment.empty() && segment[0] == '.') return std::nullopt;
        start = end + 1;
    }
    return decoded;
}

std::optional<StaticSite> StaticSite::open(const std::string& folder, std::string& error) {
    const std::optional<std::string> root = realPath(folder);
    struct stat st {};
    if (!root || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + ": no such folder";
        return std::nullopt;
    }
    return StaticSite(*root);
}

StaticAnswer StaticSite::find(const std::string& target) const {
    const std::optional<std::string> path = sitePath(target);
    if (!path) return {400, std::nullopt};
    std::string name = root_ + *path;
    if (name.back() == '/') name += "index.html";
    std::optional<std::string> real = realPath(name);
    if (!real) return {404, std::nullopt};
    struct stat st {};
    // A folder asked for without its closing slash gets its index page as well. Resolving again
    // matters because index.html may itself be a link.
    if (::stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) real = realPath(*real + "/index.html");
    // A link inside the folder may lead out of it: what it leads to must lie inside.
    if (!real || real->compare(0, root_.size() + 1, root_ + "/") != 0) return {404, std::nullopt};
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW makes it fail if the last
    // name has become a link since it was resolved.
    const int fd = ::open(real->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {404, std::nullopt};
    // Asks the open descriptor, not the name, so type and size belong to the very file that is
    // read. A file of exactly kLargestFile bytes is still served.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kLargestFile) {
        ::close(fd);
        return {404, std::nullopt};
    }
    StaticFile file;
    file.contentType = contentTypeOf(*real);
    file.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that shrank after fstat ends the loop early; this cuts off the part of the buffer
    // that was not filled.
    file.bytes.resize(done);
    return {200, std::move(file)};
}

}  // namespace zarb::server
