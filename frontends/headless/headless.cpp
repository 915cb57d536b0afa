#include "frontends/headless/headless.h"

#include "console/posix/real_file_system.h"

#include <algorithm>
#include <cerrno>

namespace zarb::headless {

void VirtualClock::sleep(uint32_t ticks) {
    now_ += ticks;
    sleeps_.push_back(ticks);
}

ScriptedKeyboard& ScriptedKeyboard::key(uint8_t code, std::optional<uint64_t> atTick) {
    queue_.push_back({KeyEvent{code, false}, atTick});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::extended(uint8_t scanCode, std::optional<uint64_t> atTick) {
    queue_.push_back({KeyEvent{scanCode, true}, atTick});
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::type(std::string_view text) {
    for (char c : text) key(static_cast<uint8_t>(c));
    return *this;
}

bool ScriptedKeyboard::ready() {
    return !queue_.empty() && (!queue_.front().atTick || *queue_.front().atTick <= clock_.now());
}

KeyEvent ScriptedKeyboard::next() {
    if (!ready()) {
        ++waits_;
        if (onWait_) onWait_();
        if (queue_.empty()) throw ScriptEnded{};
        // The program waits until the key is pressed.
        if (queue_.front().atTick) clock_.advanceTo(*queue_.front().atTick);
    }
    KeyEvent event = queue_.front().event;
    queue_.pop_front();
    return event;
}

bool ScriptedKeyboard::breakPressed() { return breakAt_ && *breakAt_ <= clock_.now(); }

std::vector<int> ToneLog::starts() const {
    std::vector<int> hz;
    for (const Entry& e : entries_) {
        if (e.hz != 0) hz.push_back(e.hz);
    }
    return hz;
}

void RecordingDisplay::present(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    ++presents;
    lastGrid = grid;
    lastCursorColumn = cursorColumn;
    lastCursorRow = cursorRow;
    lastMode = mode;
}

uint32_t FixedRandom::below(uint32_t n) {
    if (values_.empty()) return fallback_.below(n);
    uint32_t v = values_.front();
    values_.pop_front();
    return v % n;
}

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
    if (++operations_ == killAt_) {
        dead_ = true;
        for (int handle : handles_) realFileSystem().close(handle);
        handles_.clear();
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
    return opened(realFileSystem().openReadWrite(path));
}

int FaultyFileSystem::openInPlace(const std::string& path) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Open)) return -f->err;
    if (isDenied(path)) return -EACCES;
    return opened(realFileSystem().openInPlace(path));
}

int FaultyFileSystem::checkWritable(const std::string& path) {
    if (!alive()) return -EIO;
    if (isDenied(path)) {
        int exists = realFileSystem().permissions(path);
        return exists < 0 ? exists : -EACCES;
    }
    return realFileSystem().checkWritable(path);
}

int FaultyFileSystem::createExclusive(const std::string& path, unsigned mode) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Create)) return -f->err;
    return opened(realFileSystem().createExclusive(path, mode));
}

int FaultyFileSystem::permissions(const std::string& path) {
    if (!alive()) return -EIO;
    return realFileSystem().permissions(path);
}

int FaultyFileSystem::readLink(const std::string& path, std::string& target) {
    if (!alive()) return -EIO;
    return realFileSystem().readLink(path, target);
}

int FaultyFileSystem::listFolder(const std::string& folder, std::vector<std::string>& names) {
    if (!alive()) return -EIO;
    return realFileSystem().listFolder(folder, names);
}

long FaultyFileSystem::read(int handle, void* data, std::size_t n) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Read)) return -f->err;
    return realFileSystem().read(handle, data, n);
}

long FaultyFileSystem::write(int handle, const void* data, std::size_t n) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Write)) {
        if (f->shortBytes < 0) return -f->err;
        long stored = realFileSystem().write(handle, data, std::min<std::size_t>(n, f->shortBytes));
        if (stored < 0) return stored;
        // The disk is full from here on.
        faults_.push_back({Op::Write, counts_[static_cast<int>(Op::Write)] + 1, ENOSPC, -1});
        return stored;
    }
    return realFileSystem().write(handle, data, n);
}

int FaultyFileSystem::truncate(int handle, std::size_t length) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Truncate)) return -f->err;
    return realFileSystem().truncate(handle, length);
}

int FaultyFileSystem::sync(int handle) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Sync)) return -f->err;
    return realFileSystem().sync(handle);
}

int FaultyFileSystem::close(int handle) {
    if (!alive()) return -EIO;
    handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
    if (const Fault* f = hit(Op::Close)) {
        realFileSystem().close(handle);
        return -f->err;
    }
    return realFileSystem().close(handle);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    if (!alive()) return -EIO;
    if (const Fault* f = hit(Op::Rename)) return -f->err;
    return realFileSystem().rename(from, to);
}

int FaultyFileSystem::remove(const std::string& path) {
    if (!alive()) return -EIO;
    return realFileSystem().remove(path);
}

int FaultyFileSystem::syncFolderOf(const std::string& path) {
    if (!alive()) return -EIO;
    return realFileSystem().syncFolderOf(path);
}

int FaultyFileSystem::makeFolder(const std::string& path, unsigned mode) {
    if (!alive()) return -EIO;
    return realFileSystem().makeFolder(path, mode);
}

std::string HeadlessRig::rowText(int row, int fromColumn, int toColumn) const {
    std::string text;
    for (int c = fromColumn; c <= toColumn; ++c) text.push_back(static_cast<char>(console.cellGlyph(c, row)));
    return text;
}

std::optional<int> HeadlessRig::run(const std::function<void(Console&)>& program) {
    Devices rig = devices();
    try {
        return runProgram(rig, program);
    } catch (const ScriptEnded&) {
        return std::nullopt;
    }
}

std::optional<int> runUntilEnd(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end.exitCode;
    } catch (const ScriptEnded&) {
    }
    return std::nullopt;
}

}  // namespace zarb::headless
