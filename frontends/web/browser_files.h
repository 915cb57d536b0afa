// The game's files in a browser: the page's storage keeps whole files under their names,
// and this layer gives the game the file operations it already uses. Files live in memory
// while the program runs; a file reaches the storage only whole, when it takes its place
// (the rename that ends every rewrite) or when a stored file written in place is closed.
// Each such step is one storage transaction, so a closed tab leaves the old content or the
// new one, never a part. Pure code over a FileStore, so that it is tested natively.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.h"

namespace zarb::web {

using Bytes = std::vector<uint8_t>;

// One change of a transaction: a file's new content, or (no content) its removal.
struct StoreChange {
    std::string name;
    std::optional<Bytes> content;
    bool operator==(const StoreChange&) const = default;
};

class FileStore {
public:
    virtual ~FileStore() = default;
    // Applies all changes in one transaction: all of them or none. 0, or -EACCES when there
    // is no storage (blocked, private mode), -ENOSPC when it is full.
    virtual int commit(const std::vector<StoreChange>& changes) = 0;

    // What lock() found: the handle for unlock (>= 0) or -errno (-ETIMEDOUT when another page
    // held the lock too long), and the file as the storage holds it now, when it could be read
    // (`read`; no content: no such file).
    struct Locked {
        int handle = 0;
        bool read = false;
        std::optional<Bytes> content;
    };
    // Takes the lock that every page of the site shares for the file `name`, waiting at most
    // `waitMs`, and reads the file afresh: another page may have rewritten it since this one
    // opened. A store that only this page uses has nothing to lock or to read again.
    virtual Locked lock(const std::string& name, int waitMs) {
        (void)name;
        (void)waitMs;
        return {};
    }
    virtual void unlock(int handle) { (void)handle; }
};

class BrowserFileSystem final : public FileSystem {
public:
    // `stored` is what the storage held when the page opened.
    BrowserFileSystem(FileStore& store, std::map<std::string, Bytes> stored);

    int openReadWrite(const std::string& path) override;
    int openInPlace(const std::string& path) override { return openReadWrite(path); }
    int checkWritable(const std::string& path) override;
    int createExclusive(const std::string& path, unsigned mode) override;
    int permissions(const std::string& path) override;
    // The storage is one flat folder of plain files: no links, no folders.
    int readLink(const std::string&, std::string&) override { return -EINVAL; }
    int listFolder(const std::string& folder, std::vector<std::string>& names) override;
    long read(int handle, void* data, std::size_t n) override;
    long write(int handle, const void* data, std::size_t n) override;
    int truncate(int handle, std::size_t length) override;
    int sync(int handle) override;
    int close(int handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int syncFolderOf(const std::string&) override { return 0; }
    int makeFolder(const std::string&, unsigned) override { return -ENOTSUP; }
    // The store's lock; the file is then what the storage holds now, so that a rewrite builds
    // on what another tab may have stored meanwhile.
    int lock(const std::string& path, int waitMs) override;
    int unlock(int handle) override;

    bool exists(const std::string& path) const { return files_.count(path) != 0; }
    const Bytes* content(const std::string& path) const;

private:
    struct File {
        Bytes bytes;
        bool stored = false;  // the storage holds this name
        bool dirty = false;   // written since it was stored
    };
    struct Open {
        std::string name;
        std::size_t position = 0;
    };
    Open* handleOf(int handle);
    int storeIfDirty(const std::string& name);

    FileStore& store_;
    std::map<std::string, File> files_;
    std::map<int, Open> open_;
    int nextHandle_ = 3;
};

}  // namespace zarb::web
