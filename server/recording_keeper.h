// What the server keeps of the sessions that are over: each replayed into one recording on a
// worker thread of its own (so that the relay never waits for a replay), the latest kept in
// memory, and each written into a folder when one is given. The names are the server's own
// (the session's code); nothing a client sends names a file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "server/relay.h"

namespace zarb::server {

class RecordingKeeper {
public:
    static constexpr std::size_t kKeptInMemory = 100;

    RecordingKeeper(std::function<void(Console&)> program, const std::vector<uint8_t>* deliveredTable,
                    std::optional<std::string> folder, std::function<void(const std::string&)> say);
    ~RecordingKeeper();  // replays what is left, then stops

    // From the server's thread.
    void add(FinishedSession session);
    // The recording of the session with this code, if it is kept.
    std::optional<std::vector<uint8_t>> recording(const std::string& code);
    // Waits until every session added so far is replayed (for tests).
    void drain();

private:
    void work();

    std::function<void(Console&)> program_;
    const std::vector<uint8_t>* deliveredTable_;
    std::optional<std::string> folder_;
    std::function<void(const std::string&)> say_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FinishedSession> waiting_;
    std::deque<std::pair<std::string, std::vector<uint8_t>>> kept_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zarb::server
