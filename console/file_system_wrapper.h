// A forwarding base for a file layer over another FileSystem: every call goes on to the files
// it wraps, so that a layer (one that fails on demand, one that counts) overrides only what it
// changes.
#pragma once

#include <string>
#include <vector>

#include "console/file_system.h"

namespace zarb {

// Paths, handles, counts and -errno values pass through unchanged. A handle got here is the
// wrapped object's own number, so a layer that gives out other numbers from its opens must
// translate them back in read, write, truncate, sync and close too.
class FileSystemWrapper : public FileSystem {
public:
    // The wrapped files are held by address and not owned, so they must outlive this object.
    explicit FileSystemWrapper(FileSystem& inner) : inner_(&inner) {}

    // The files underneath.
    FileSystem& inner() { return *inner_; }

    int openReadWrite(const std::string& path) override { return inner_->openReadWrite(path); }
    int openInPlace(const std::string& path) override { return inner_->openInPlace(path); }
    int checkWritable(const std::string& path) override { return inner_->checkWritable(path); }
    int createExclusive(const std::string& path, unsigned mode) override { return inner_->createExclusive(path, mode); }
    int permissions(const std::string& path) override { return inner_->permissions(path); }
    int readLink(const std::string& path, std::string& target) override { return inner_->readLink(path, target); }
    int listFolder(const std::string& folder, std::vector<std::string>& names) override {
        return inner_->listFolder(folder, names);
    }
    long read(int handle, void* data, std::size_t n) override { return inner_->read(handle, data, n); }
    long write(int handle, const void* data, std::size_t n) override { return inner_->write(handle, data, n); }
    int truncate(int handle, std::size_t length) override { return inner_->truncate(handle, length); }
    int sync(int handle) override { return inner_->sync(handle); }
    int close(int handle) override { return inner_->close(handle); }
    int rename(const std::string& from, const std::string& to) override { return inner_->rename(from, to); }
    // The base class has a body for this, built from permissions, readLink and rename. Forwarding
    // the call keeps the wrapped files' own version, which may do the look and the move in one
    // step. It also means that a layer overriding rename alone does not see these moves.
    int renameNoReplace(const std::string& from, const std::string& to) override {
        return inner_->renameNoReplace(from, to);
    }
    int remove(const std::string& path) override { return inner_->remove(path); }
    int syncFolderOf(const std::string& path) override { return inner_->syncFolderOf(path); }
    int makeFolder(const std::string& path, unsigned mode) override { return inner_->makeFolder(path, mode); }
    int lock(const std::string& path, int waitMs) override { return inner_->lock(path, waitMs); }
    int unlock(int handle) override { return inner_->unlock(handle); }

private:
    // Never null, as it is set from a reference; a copied wrapper works on the same files.
    FileSystem* inner_;
};

}  // namespace zarb
