/*
 * Turns finished sessions into recordings on one thread of its own, so that add() returns without
 * waiting for a replay. Sessions are taken in the order they came, replayed with the lock
 * released, written to the folder when there is one, and kept in memory for recording() to find by
 * code. One condition variable tells of both new work and finished work, so it is notified with
 * notify_all.
 */
#include "server/recording_keeper.h"

#include <cstring>

#include "console/posix/real_file_system.h"
#include "server/session_replay.h"
#include "session/save_recording.h"

namespace zarb::server {

// The worker starts inside the initialiser list, so the members it reads must be declared ahead of
// it in the class.
RecordingKeeper::RecordingKeeper(std::function<void(Console&)> program, const std::vector<uint8_t>* deliveredTable,
                                 std::optional<std::string> folder, std::function<void(const std::string&)> say)
    : program_(std::move(program)),
      deliveredTable_(deliveredTable),
      folder_(std::move(folder)),
      say_(std::move(say)),
      worker_([this] { work(); }) {}

RecordingKeeper::~RecordingKeeper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void RecordingKeeper::add(FinishedSession session) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(session));
    }
    changed_.notify_all();
}

std::optional<std::vector<uint8_t>> RecordingKeeper::recording(const std::string& code) {
    std::lock_guard lock(mutex_);
    for (const auto& [c, bytes] : kept_)
        if (c == code) return bytes;
    return std::nullopt;
}

void RecordingKeeper::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void RecordingKeeper::work() {
    for (;;) {
        FinishedSession session;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Stopping alone does not end the loop: sessions still waiting are worked off first.
            if (waiting_.empty()) return;
            session = std::move(waiting_.front());
            waiting_.pop_front();
            // Set under the lock that empties the queue, so drain() cannot find it empty while its
            // last session is still being replayed.
            busy_ = true;
        }
        std::string error;
        const std::optional<recording::Recording> rec = replaySession(session, program_, deliveredTable_, error);
        const std::string name = net::writtenCode(session.code);
        std::string said = "session " + name + " is over";
        if (session.desync) said += " (the two screens differed at tick " + std::to_string(session.desync->tick) + ")";
        if (rec) {
            std::vector<uint8_t> bytes = recording::encode(*rec);
            if (folder_) {
                // Under a name of its own made anew and renamed into place, as every recording
                // is saved: no half-written file is seen, and nothing planted beside it is followed.
                const std::string path = *folder_ + "/" + name + ".rec";
                // The result is 0 or a negative errno value; after a failed write the recording is
                // still kept in memory.
                const int failed = saveRecording(realFileSystem(), path, *rec);
                said += failed == 0 ? ": recorded in " + path
                                    : ": " + path + " could not be written: " + std::strerror(-failed);
            }
            std::lock_guard lock(mutex_);
            kept_.emplace_back(session.code, std::move(bytes));
            if (kept_.size() > kKeptInMemory) kept_.pop_front();
        } else {
            said += ": no recording (" + error + ")";
        }
        if (say_) say_(said);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace zarb::server
