/*
 * Serves file calls from two maps: one holds each file's bytes under its name, the other ties a
 * handle to a name and a position. Handles on the same name therefore share bytes but move
 * separately. Writes change memory and mark the file dirty; sync and close then commit it if the
 * storage already knows the name, while a new file goes out through rename. Failures come back as
 * negative errno values.
 */
#include "frontends/web/browser_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarb::web {

namespace {
// At most this many files open at once, as a small DOS game would have had.
constexpr std::size_t kMaxOpen = 16;
}  // namespace

BrowserFileSystem::BrowserFileSystem(FileStore& store, std::map<std::string, Bytes> stored)
    : store_(store) {
    for (auto& [name, bytes] : stored) files_[name] = File{std::move(bytes), true, false};
}

// Points at the live entry, so later writes show through it; it dangles once the file is removed
// or renamed away.
const Bytes* BrowserFileSystem::content(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second.bytes;
}

BrowserFileSystem::Open* BrowserFileSystem::handleOf(int handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

int BrowserFileSystem::openReadWrite(const std::string& path) {
    if (!exists(path)) return -ENOENT;
    if (open_.size() >= kMaxOpen) return -EMFILE;
    // Numbers only count up, so a closed handle gives -EBADF instead of reaching a file opened
    // later.
    open_[nextHandle_] = Open{path, 0};
    return nextHandle_++;
}

int BrowserFileSystem::checkWritable(const std::string& path) { return exists(path) ? 0 : -ENOENT; }

int BrowserFileSystem::createExclusive(const std::string& path, unsigned) {
    if (exists(path)) return -EEXIST;
    if (open_.size() >= kMaxOpen) return -EMFILE;
    // The entry starts with `stored` false, so closing it commits nothing.
    files_[path] = File{};
    open_[nextHandle_] = Open{path, 0};
    return nextHandle_++;
}

int BrowserFileSystem::permissions(const std::string& path) { return exists(path) ? 0644 : -ENOENT; }

long BrowserFileSystem::read(int handle, void* data, std::size_t n) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    return readInMemory(files_[open->name].bytes, open->position, data, n);
}

long BrowserFileSystem::write(int handle, const void* data, std::size_t n) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    File& file = files_[open->name];
    // Grows the file only when the write passes its end: 10 bytes, position 8 and n = 5 give 13. A
    // position left past the end by truncate makes resize fill the gap with zeros.
    if (file.bytes.size() < open->position + n) file.bytes.resize(open->position + n);
    std::memcpy(file.bytes.data() + open->position, data, n);
    open->position += n;
    file.dirty = true;
    return static_cast<long>(n);
}

int BrowserFileSystem::truncate(int handle, std::size_t length) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    File& file = files_[open->name];
    file.bytes.resize(length);
    file.dirty = true;
    return 0;
}

int BrowserFileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
    if (!folder.empty() && folder != "." && folder != "./") return -ENOENT;
    names.clear();
    for (const auto& entry : files_) names.push_back(entry.first);
    return 0;
}

int BrowserFileSystem::storeIfDirty(const std::string& name) {
    File& file = files_[name];
    if (!file.stored || !file.dirty) return 0;  // a new file is stored when it takes its place
    // On failure the file stays dirty, so a later sync or close tries again.
    if (int r = store_.commit({StoreChange{name, file.bytes}}); r < 0) return r;
    file.dirty = false;
    return 0;
}

int BrowserFileSystem::sync(int handle) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    return storeIfDirty(open->name);
}

int BrowserFileSystem::close(int handle) {
    Open* open = handleOf(handle);
    if (open == nullptr) return -EBADF;
    // Copied because erase destroys the entry that holds it. The handle is gone even when the
    // commit then fails.
    std::string name = open->name;
    open_.erase(handle);
    return storeIfDirty(name);
}

int BrowserFileSystem::rename(const std::string& from, const std::string& to) {
    auto source = files_.find(from);
    if (source == files_.end()) return -ENOENT;
    // Without this return, the code below would commit the content and then its removal under one
    // name.
    if (from == to) return 0;
    // The new content and the end of its old name go to the storage together; until that
    // transaction is done, the old file stays as it was, in memory as in the storage.
    std::vector<StoreChange> changes{StoreChange{to, source->second.bytes}};
    if (source->second.stored) changes.push_back(StoreChange{from, std::nullopt});
    if (int r = store_.commit(changes); r < 0) return r;
    files_[to] = File{std::move(source->second.bytes), true, false};
    files_.erase(from);
    // Handles find their file by name, so those on the old name must follow it to keep reading and
    // writing the same bytes.
    for (auto& [handle, open] : open_) {
        if (open.name == from) open.name = to;
    }
    return 0;
}

int BrowserFileSystem::lock(const std::string& path, int waitMs) {
    FileStore::Locked locked = store_.lock(path, waitMs);
    if (locked.handle < 0 || !locked.read) return locked.handle;
    // An open file keeps its bytes in memory, since replacing them would discard writes not yet
    // committed.
    const bool open = std::any_of(open_.begin(), open_.end(), [&](const auto& o) { return o.second.name == path; });
    if (!open) {
        if (locked.content) {
            files_[path] = File{std::move(*locked.content), true, false};
        } else {
            files_.erase(path);
        }
    }
    return locked.handle;
}

int BrowserFileSystem::unlock(int handle) {
    store_.unlock(handle);
    return 0;
}

int BrowserFileSystem::remove(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end()) return -ENOENT;
    if (it->second.stored) {
        if (int r = store_.commit({StoreChange{path, std::nullopt}}); r < 0) return r;
    }
    files_.erase(it);
    return 0;
}

}  // namespace zarb::web
