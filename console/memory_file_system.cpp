/*
 * Keeps a small file system in memory: one table leads from a cleaned path to a node (a file, a
 * folder or a link), a second from a handle to an open file with its position. Opening, listing
 * and asking for permissions follow links, while rename, remove and readLink act on the link
 * itself. A file's bytes are shared between its node and its handles, so a handle goes on working
 * after its name is renamed, replaced or removed.
 */
#include "console/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarb {

// Gives the spelling used as key in nodes_: "./a/" becomes "a", and "." becomes the empty name,
// which stands for the top folder. A lone "/" is kept; ".." is not worked out.
std::string MemoryFileSystem::clean(const std::string& path) {
    std::string p = path;
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == ".") p.clear();
    return p;
}

// "a/b" gives "a", "/a" gives "/", and a name without a slash gives the empty top folder.
std::string MemoryFileSystem::folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

const MemoryFileSystem::Node* MemoryFileSystem::find(const std::string& path) const {
    auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Success does not mean that the name exists: a link to nothing resolves to the missing name, and
// the caller has to look it up. The limit ends link cycles: a chain of 39 links still resolves,
// one of 40 gives -ELOOP.
int MemoryFileSystem::resolve(const std::string& path, std::string& resolved) const {
    resolved = clean(path);
    for (int hops = 0; hops < 40; ++hops) {
        const Node* node = find(resolved);
        if (node == nullptr || node->kind != Kind::Link) return 0;
        const std::string& target = node->target;
        const std::string folder = folderOf(resolved);
        // A relative target counts from the folder of the link, not from the top: link "a/l" with
        // target "f" leads to "a/f".
        resolved = clean(!target.empty() && target[0] == '/' ? target : folder.empty() ? target : folder + "/" + target);
    }
    return -ELOOP;
}

// The top folder and "/" count as present without a node, so top-level names need no setup.
int MemoryFileSystem::folderThere(const std::string& path) const {
    const std::string folder = folderOf(path);
    if (folder.empty() || folder == "/") return 0;
    std::string resolved;
    if (int r = resolve(folder, resolved); r < 0) return r;
    const Node* node = find(resolved);
    if (node == nullptr) return -ENOENT;
    return node->kind == Kind::Folder ? 0 : -ENOTDIR;
}

// Sets up a file without checking its folder; opening it gives -ENOENT until that folder is made.
// Whatever held the name is replaced, a link included, and handles opened before keep the old
// bytes.
void MemoryFileSystem::put(const std::string& path, const std::string& bytes, unsigned mode) {
    Node node;
    node.mode = mode & 07777;
    node.bytes = std::make_shared<Bytes>(bytes.begin(), bytes.end());
    nodes_[clean(path)] = std::move(node);
}

// The error is set on the node the links lead to, since that is where openExisting looks. A
// missing file is created empty, or opening would stop at -ENOENT first. The value is returned as
// it stands, so it must be a negative errno.
void MemoryFileSystem::failOpening(const std::string& path, int error) {
    std::string name;
    if (resolve(path, name) < 0) name = clean(path);
    if (find(name) == nullptr) put(name, {});
    nodes_[name].openError = error;
}

void MemoryFileSystem::putLink(const std::string& path, const std::string& target) {
    Node node;
    node.kind = Kind::Link;
    node.target = target;
    nodes_[clean(path)] = std::move(node);
}

std::optional<std::string> MemoryFileSystem::content(const std::string& path) const {
    std::string resolved;
    if (resolve(path, resolved) < 0) return std::nullopt;
    const Node* node = find(resolved);
    if (node == nullptr || node->kind != Kind::File) return std::nullopt;
    return std::string(node->bytes->begin(), node->bytes->end());
}

bool MemoryFileSystem::exists(const std::string& path) const { return find(clean(path)) != nullptr; }

std::vector<std::string> MemoryFileSystem::names() const {
    std::vector<std::string> all;
    for (const auto& [name, node] : nodes_) all.push_back(name);
    return all;
}

int MemoryFileSystem::openExisting(const std::string& path, bool forWriting) {
    std::string resolved;
    if (int r = resolve(path, resolved); r < 0) return r;
    if (int r = folderThere(resolved); r < 0) return r;
    const Node* node = find(resolved);
    if (node == nullptr) return -ENOENT;
    if (node->kind == Kind::Folder) return -EISDIR;
    if (node->openError != 0) return node->openError;
    // Only the owner's bits count: a file of mode 0444 cannot be opened for writing.
    if (forWriting && (node->mode & 0200) == 0) return -EACCES;
    if ((node->mode & 0400) == 0) return -EACCES;
    // The handle shares the bytes instead of copying them, so two handles on one file see each
    // other's writes but keep separate positions.
    open_[nextHandle_] = Open{node->bytes, 0, forWriting};
    return nextHandle_++;
}

int MemoryFileSystem::openReadWrite(const std::string& path) { return openExisting(path, true); }
int MemoryFileSystem::openInPlace(const std::string& path) { return openExisting(path, true); }

// Makes a real open and drops the handle, so it reports the same errors, those set by failOpening
// included.
int MemoryFileSystem::checkWritable(const std::string& path) {
    const int handle = openExisting(path, true);
    if (handle < 0) return handle;
    open_.erase(handle);
    return 0;
}

// Links are not followed, so even a link to nothing gives -EEXIST. The new handle can write
// whatever `mode` says, as the bits are checked only by later opens.
int MemoryFileSystem::createExclusive(const std::string& path, unsigned mode) {
    const std::string name = clean(path);
    if (find(name) != nullptr) return -EEXIST;
    if (int r = folderThere(name); r < 0) return r;
    put(name, {}, mode);
    open_[nextHandle_] = Open{nodes_[name].bytes, 0, true};
    return nextHandle_++;
}

int MemoryFileSystem::permissions(const std::string& path) {
    std::string resolved;
    if (int r = resolve(path, resolved); r < 0) return r;
    if (resolved.empty()) return 0755;
    const Node* node = find(resolved);
    return node == nullptr ? -ENOENT : static_cast<int>(node->mode);
}

int MemoryFileSystem::readLink(const std::string& path, std::string& target) {
    const Node* node = find(clean(path));
    if (node == nullptr) return -ENOENT;
    if (node->kind != Kind::Link) return -EINVAL;
    target = node->target;
    return 0;
}

int MemoryFileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
    std::string resolved;
    if (int r = resolve(folder, resolved); r < 0) return r;
    if (!resolved.empty()) {
        const Node* node = find(resolved);
        if (node == nullptr) return -ENOENT;
        if (node->kind != Kind::Folder) return -ENOTDIR;
    }
    // Only direct children match: in "a", the node "a/b" is given as "b" and "a/b/c" is skipped.
    // Names are added to what the vector already holds.
    for (const auto& [name, node] : nodes_) {
        if (folderOf(name) != resolved) continue;
        names.push_back(resolved.empty() ? name : name.substr(resolved.size() + 1));
    }
    return 0;
}

MemoryFileSystem::Open* MemoryFileSystem::handleOf(int handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

long MemoryFileSystem::read(int handle, void* data, std::size_t n) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    return readInMemory(*open->bytes, open->position, data, n);
}

long MemoryFileSystem::write(int handle, const void* data, std::size_t n) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    if (!open->writable) return -EBADF;
    Bytes& bytes = *open->bytes;
    // Writing goes over the old bytes and leaves the tail beyond them. A gap is filled with zeros:
    // at position 10 in a file cut to 4 bytes, writing 2 gives 12 bytes, with 4 to 9 zero.
    if (bytes.size() < open->position + n) bytes.resize(open->position + n);
    if (n > 0) std::memcpy(bytes.data() + open->position, data, n);
    open->position += n;
    return static_cast<long>(n);
}

int MemoryFileSystem::truncate(int handle, std::size_t length) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    open->bytes->resize(length);
    return 0;
}

int MemoryFileSystem::sync(int handle) { return handleOf(handle) == nullptr ? -EBADF : 0; }

int MemoryFileSystem::close(int handle) { return open_.erase(handle) == 0 ? -EBADF : 0; }

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    const std::string source = clean(from), destination = clean(to);
    const Node* node = find(source);
    if (node == nullptr) return -ENOENT;
    if (int r = folderThere(destination); r < 0) return r;
    // Must come before the move, whose last step would otherwise erase the only node.
    if (source == destination) return 0;
    if (const Node* old = find(destination); old != nullptr && old->kind == Kind::Folder) return -EISDIR;
    // Copied before the erase, because `node` points into the entry that the erase destroys.
    nodes_[destination] = *node;
    nodes_.erase(source);
    return 0;
}

int MemoryFileSystem::remove(const std::string& path) {
    auto it = nodes_.find(clean(path));
    if (it == nodes_.end()) return -ENOENT;
    if (it->second.kind == Kind::Folder) return -EISDIR;
    nodes_.erase(it);
    return 0;
}

int MemoryFileSystem::syncFolderOf(const std::string& path) { return folderThere(clean(path)); }

// Nobody is made to wait: each call gets the lock at once, and only a bad folder fails. The 0
// returned is not entered in open_, so it belongs to unlock, not to close.
int MemoryFileSystem::lock(const std::string& path, int) {
    if (int r = folderThere(clean(path)); r < 0) return r;
    return 0;
}

int MemoryFileSystem::unlock(int) { return 0; }

// Makes one level only: "a/b" gives -ENOENT until "a" exists. A link holding the name gives
// -ENOTDIR, even one that leads to a folder.
int MemoryFileSystem::makeFolder(const std::string& path, unsigned mode) {
    const std::string name = clean(path);
    if (name.empty() || name == "/") return -EEXIST;
    if (const Node* node = find(name); node != nullptr) return node->kind == Kind::Folder ? -EEXIST : -ENOTDIR;
    if (int r = folderThere(name); r < 0) return r;
    Node node;
    node.kind = Kind::Folder;
    node.mode = mode & 07777;
    nodes_[name] = std::move(node);
    return 0;
}

}  // namespace zarb
