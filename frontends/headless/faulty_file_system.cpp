/*
 * Puts planned failures between the caller and the files that inner() stands for. Calls other than
 * lock and unlock first pass alive(), which counts them and may throw Killed; the kinds listed in
 * Op then ask hit() for a fault, and only a call that gets through reaches inner(). Failures come
 * back as negative errno values. Handles and locks that inner() grants are remembered in handles_
 * and locks_, so that a kill can release them.
 */
#include "frontends/headless/faulty_file_system.h"

#include <algorithm>
#include <cerrno>

namespace zarb::headless {

// The count goes up whether or not a fault is planned, so nth counts from construction, not from
// when the fault was added: after three reads, a read fault with nth 2 no longer fires. The
// pointer leads into faults_ and holds only until that vector grows.
const FaultyFileSystem::Fault* FaultyFileSystem::hit(Op op) {
    int count = ++counts_[static_cast<int>(op)];
    for (const Fault& f : faults_) {
        if (f.op == op && f.nth == count) return &f;
    }
    return nullptr;
}

bool FaultyFileSystem::isDenied(const std::string& path) const {
    return std::find(denied_.begin(), denied_.end(), path) != denied_.end();
}

bool FaultyFileSystem::alive() {
    if (dead_) return false;
    // A killAt_ of 0 means no kill, because the count is already 1 at the first comparison.
    if (++operations_ == killAt_) {
        dead_ = true;
        // Goes straight to inner(), since this class's own close() just answers -EIO once dead_ is
        // set.
        for (int handle : handles_) inner().close(handle);
        handles_.clear();
        for (int handle : locks_) inner().unlock(handle);  // a killed program holds no lock
        locks_.clear();
        throw Killed{};
    }
    return true;
}

int FaultyFileSystem::opened(int handle) {
    if (handle >= 0) handles_.push_back(handle);
    return handle;
}

int FaultyFileSystem::openReadWrite(const std::string& path) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Open)) return -f->err;
    if (isDenied(path)) return -EACCES;
    return opened(inner().openReadWrite(path));
}

int FaultyFileSystem::openInPlace(const std::string& path) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Open)) return -f->err;
    if (isDenied(path)) return -EACCES;
    return opened(inner().openInPlace(path));
}

int FaultyFileSystem::checkWritable(const std::string& path) {
    if (!alive()) return -EIO;
    // When permissions() itself fails for a denied path, its error is passed on, so a missing file
    // is not reported as a protected one.
    if (isDenied(path)) {
        int exists = inner().permissions(path);
        return exists < 0 ? exists : -EACCES;
    }
    return inner().checkWritable(path);
}

int FaultyFileSystem::createExclusive(const std::string& path, unsigned mode) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Create)) return -f->err;
    return opened(inner().createExclusive(path, mode));
}

int FaultyFileSystem::permissions(const std::string& path) {
    if (!alive()) return -EIO;
    return inner().permissions(path);
}

int FaultyFileSystem::readLink(const std::string& path, std::string& target) {
    if (!alive()) return -EIO;
    return inner().readLink(path, target);
}

int FaultyFileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
    if (!alive()) return -EIO;
    return inner().listFolder(folder, names);
}

long FaultyFileSystem::read(int handle, void* data, std::size_t n) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Read)) return -f->err;
    return inner().read(handle, data, n);
}

long FaultyFileSystem::write(int handle, const void* data, std::size_t n) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Write)) {
        // A shortBytes of -1 marks a plain failure, 0 or more a short write: with n 100 and
        // shortBytes 30, inner() is asked to store 30 bytes.
        if (f->shortBytes < 0) return -f->err;
        long stored = inner().write(handle, data, std::min<std::size_t>(n, f->shortBytes));
        if (stored < 0) return stored;
        // The disk is full from here on.
        faults_.push_back({Op::Write, counts_[static_cast<int>(Op::Write)] + 1, ENOSPC, -1});
        // The push_back above may move the faults and leave f dangling, so f must not be read from
        // here on.
        return stored;
    }
    return inner().write(handle, data, n);
}

int FaultyFileSystem::truncate(int handle, std::size_t length) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Truncate)) return -f->err;
    return inner().truncate(handle, length);
}

int FaultyFileSystem::sync(int handle) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Sync)) return -f->err;
    return inner().sync(handle);
}

int FaultyFileSystem::close(int handle) {
    if (!alive()) return -EIO;
    // The handle is forgotten before the fault is looked up, and a failing close still closes it
    // below; a later kill therefore does not close it a second time.
    handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
    if (const Fault* f = hit(Op::Close)) {
        inner().close(handle);
        return -f->err;
    }
    return inner().close(handle);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Rename)) return -f->err;
    return inner().rename(from, to);
}

int FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    // Counts under the same Op::Rename as rename(), so nth runs across both.
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Rename)) return -f->err;
    return inner().renameNoReplace(from, to);
}

int FaultyFileSystem::remove(const std::string& path) {
    if (!alive()) return -EIO;
    return inner().remove(path);
}

int FaultyFileSystem::syncFolderOf(const std::string& path) {
    if (!alive()) return -EIO;
    return inner().syncFolderOf(path);
}

int FaultyFileSystem::makeFolder(const std::string& path, unsigned mode) {
    if (!alive()) return -EIO;
    return inner().makeFolder(path, mode);
}

int FaultyFileSystem::lock(const std::string& path, int waitMs) {
    // Tests dead_ instead of calling alive(), so a lock neither moves operations_ nor sets off a
    // kill.
    if (dead_) return -EIO;
    if (const Fault* f = hit(Op::Lock)) return -f->err;
    const int handle = inner().lock(path, waitMs);
    if (handle >= 0) locks_.push_back(handle);
    return handle;
}

int FaultyFileSystem::unlock(int handle) {
    if (dead_) return -EIO;
    locks_.erase(std::remove(locks_.begin(), locks_.end(), handle), locks_.end());
    return inner().unlock(handle);
}

}  // namespace zarb::headless
