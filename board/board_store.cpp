/*
 * Keeps ranked runs in an SQL database and works out where each one stands. openBoardStore
 * connects, brings the schema up to date and hands that first connection to the store's pool. Each
 * call on the store then runs inside retried, borrows a connection through a Lease and gives it
 * back as the lambda ends. Submitting adds a Transaction, so an entry and its recording are
 * written together or not at all. Places are not stored but counted from scores and ids when asked
 * for.
 */
#include "board/board_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "board/schema.h"
#include "board/session_hash.h"
#include "board/sql.h"
#include "content/high_score_table.h"

namespace zarb::board {

namespace {

using sql::Value;

// The connections of one store: lent to one call at a time, made when none is free and fewer
// than the most are open, dropped when they broke.
class Pool {
public:
    Pool(std::function<std::unique_ptr<sql::Connection>()> make, int most, std::unique_ptr<sql::Connection> first)
        : make_(std::move(make)), most_(std::max(most, 1)) {
        idle_.push_back(std::move(first));
        open_ = 1;
    }

    // Holds one connection and hands it back in the destructor, also when the call throws. It must
    // not outlive the pool it refers to.
    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<sql::Connection> c) : pool_(pool), c_(std::move(c)) {}
        Lease(const Lease&) = delete;
        ~Lease() { pool_.giveBack(std::move(c_)); }
        sql::Connection& operator*() { return *c_; }
        sql::Connection* operator->() { return c_.get(); }

    private:
        Pool& pool_;
        std::unique_ptr<sql::Connection> c_;
    };

    Lease borrow() {
        std::unique_lock lock(mutex_);
        // Wakes for an idle connection or for room to open another; a broken one given back makes
        // room without adding to idle_.
        freed_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
        if (!idle_.empty()) {
            std::unique_ptr<sql::Connection> c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(c));
        }
        ++open_;  // counted now, made outside the lock: connecting takes a round trip or more
        lock.unlock();
        try {
            return Lease(*this, make_());
        } catch (...) {
            // The slot counted above is given up again and one waiter woken to try in its place;
            // otherwise each failed connect would shrink the pool for good.
            lock.lock();
            --open_;
            freed_.notify_one();
            throw;
        }
    }

private:
    void giveBack(std::unique_ptr<sql::Connection> c) {
        std::lock_guard lock(mutex_);
        if (c->broken()) {
            --open_;
        } else {
            idle_.push_back(std::move(c));
        }
        freed_.notify_one();
    }

    // Called without the mutex held, so several threads may be in it at once.
    std::function<std::unique_ptr<sql::Connection>()> make_;
    const int most_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<sql::Connection>> idle_;
    // Connections idle, lent or being made. Raised before connecting, so that it never passes
    // most_.
    int open_ = 0;
};

// A write transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sql::Connection& c) : c_(c) { c_.beginWrite(); }
    ~Transaction() {
        // Covers early returns, exceptions and a commit that failed, as done_ is set only after
        // the commit.
        if (!done_) c_.rollback();
    }
    void commit() {
        c_.commit();
        done_ = true;
    }

private:
    sql::Connection& c_;
    bool done_ = false;
};

// Runs `work` again when the database asks for it, a few times, each after a short random
// wait so that the transactions that met do not meet again.
template <typename Work>
auto retried(Work work) {
    // The eighth failure goes to the caller. The work must start afresh on each call, as whatever
    // it borrowed or began is released when the exception leaves it.
    constexpr int kTries = 8;
    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const sql::RetryLater&) {
            if (attempt == kTries) throw;
            // The bound doubles each time: below 2,000 microseconds after the first try (1000 <<
            // 1), below 128,000 after the seventh.
            std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (1000u << attempt)));
        }
    }
}

// The statements, the only SQL the store runs. Of equal scores the earlier entry stands
// higher: ids are given in the order the database took the submissions, which every server
// sharing it agrees on, where the servers' clocks need not.
const std::string kInsertEntry =
    "INSERT INTO board_entries (bytes_hash, session_hash, name, level, score, pace, submitted_at, day)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING RETURNING id";
const std::string kInsertRecording = "INSERT INTO board_recordings (entry_id, bytes) VALUES ($1, $2)";
const std::string kEntryByBytes = "SELECT id, score, day FROM board_entries WHERE bytes_hash = $1";
const std::string kEntryBySession = "SELECT id, score, day FROM board_entries WHERE session_hash = $1";
// Counts the entries above one of score $1 and id $2. With scores 900, 700 and 700 for ids 5, 2
// and 8, entry 8 has one above it by score and one by smaller id, so it stands third.
const std::string kAboveInWorld =
    "SELECT (SELECT count(*) FROM board_entries WHERE score > $1)"
    " + (SELECT count(*) FROM board_entries WHERE score = $1 AND id < $2)";
const std::string kAboveInDay =
    "SELECT (SELECT count(*) FROM board_entries WHERE day = $3 AND score > $1)"
    " + (SELECT count(*) FROM board_entries WHERE day = $3 AND score = $1 AND id < $2)";
const std::string kWorldBoard =
    "SELECT id, name, level, score, pace, submitted_at, day FROM board_entries"
    " ORDER BY score DESC, id LIMIT $1 OFFSET $2";
const std::string kDayBoard =
    "SELECT id, name, level, score, pace, submitted_at, day FROM board_entries WHERE day = $3"
    " ORDER BY score DESC, id LIMIT $1 OFFSET $2";
const std::string kRecording = "SELECT bytes FROM board_recordings WHERE entry_id = $1";
const std::string kDaySeed = "SELECT seed FROM board_daily_seeds WHERE day = $1";
const std::string kNewDaySeed = "INSERT INTO board_daily_seeds (day, seed) VALUES ($1, $2) ON CONFLICT (day) DO NOTHING";

Value bytesOf(const Hash& h) { return sql::Bytes(h.begin(), h.end()); }

int16_t asInt16(const Value& v) { return static_cast<int16_t>(sql::asInt(v)); }

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class SqlBoardStore final : public BoardStore {
public:
    SqlBoardStore(std::function<std::unique_ptr<sql::Connection>()> make, int connections,
                  std::unique_ptr<sql::Connection> first)
        : pool_(std::move(make), connections, std::move(first)) {}

    Placing submit(const Submission& s) override {
        if (s.name.size() > kMaxScoreNameLength)
            throw std::invalid_argument("a name is at most 255 bytes long, this one " + std::to_string(s.name.size()));
        // Hashed once, ahead of the retries, as the bytes do not change between them; unreadable
        // ones never reach the database.
        const std::optional<RecordingHashes> hashes = hashesOf(s.recording);
        if (!hashes) return {Verdict::kNotARecording};
        return retried([&] {
            // Declared before the transaction and so destroyed after it: the rollback is over
            // before another call can get the connection.
            Pool::Lease c = pool_.borrow();
            Transaction t(*c);
            if (s.day) {
                // A day whose seed nobody has asked for has no row, and the submission is refused;
                // the seed is not made here.
                const sql::Rows seed = c->run(kDaySeed, {int64_t{s.day->number}});
                if (seed.empty() || sql::asInt(seed[0][0]) != int64_t{s.seed}) return Placing{Verdict::kNotTheDaysSeed};
            }
            // Gives the new id, or no row when either hash is already stored. The insert itself
            // settles races, where a look beforehand could miss an entry another server is adding.
            const sql::Rows added =
                c->run(kInsertEntry, {bytesOf(hashes->bytes), bytesOf(hashes->session), sql::bytesOf(s.name),
                                      int64_t{s.level}, int64_t{s.score}, int64_t{s.pace}, nowMs(),
                                      s.day ? Value{int64_t{s.day->number}} : Value{sql::Null{}}});
            if (added.empty()) {
                // One of the two keys was taken: say which, and where that entry stands.
                Verdict verdict = Verdict::kSameRecording;
                sql::Rows before = c->run(kEntryByBytes, {bytesOf(hashes->bytes)});
                if (before.empty()) {
                    verdict = Verdict::kSameSession;
                    before = c->run(kEntryBySession, {bytesOf(hashes->session)});
                }
                // Entries are never taken away, so the one in the way is there to see.
                if (before.empty()) throw sql::RetryLater("an entry in the way of a submission could not be seen");
                const sql::Row& e = before[0];
                const int64_t id = sql::asInt(e[0]);
                // The places come from the stored score and day, not the submitted ones. Leaving
                // without a commit rolls back, but this path has written nothing.
                return placing(*c, verdict, id, sql::asInt(e[1]), !sql::isNull(e[2]), sql::isNull(e[2]) ? 0 : sql::asInt(e[2]));
            }
            const int64_t id = sql::asInt(added[0][0]);
            c->run(kInsertRecording, {id, sql::Bytes(s.recording)});
            // Counted before the commit: the transaction sees its own new row, but the strict id
            // comparison keeps the entry from counting as above itself.
            const Placing p = placing(*c, Verdict::kRanked, id, s.score, s.day.has_value(), s.day ? s.day->number : 0);
            t.commit();
            return p;
        });
    }

    std::vector<BoardRow> board(std::optional<Day> day, int64_t limit, int64_t offset) override {
        limit = std::max<int64_t>(limit, 0);
        offset = std::max<int64_t>(offset, 0);
        const bool ofDay = day.has_value();
        const int64_t dayNumber = ofDay ? day->number : 0;
        const sql::Rows rows = retried([&] {
            Pool::Lease c = pool_.borrow();
            return ofDay ? c->run(kDayBoard, {limit, offset, dayNumber}) : c->run(kWorldBoard, {limit, offset});
        });
        std::vector<BoardRow> board;
        board.reserve(rows.size());
        for (const sql::Row& r : rows) {
            BoardRow b;
            // board.size() is the number of rows already built: with offset 100 the first row gets
            // 101, the next 102.
            b.place = offset + static_cast<int64_t>(board.size()) + 1;
            b.entry = sql::asInt(r[0]);
            const sql::Bytes& name = sql::asBytes(r[1]);
            b.name.assign(name.begin(), name.end());
            b.level = asInt16(r[2]);
            b.score = asInt16(r[3]);
            b.pace = asInt16(r[4]);
            b.submittedAt = sql::asInt(r[5]);
            if (!sql::isNull(r[6])) b.day = Day{static_cast<int32_t>(sql::asInt(r[6]))};
            board.push_back(std::move(b));
        }
        return board;
    }

    std::optional<std::vector<uint8_t>> recording(int64_t entry) override {
        sql::Rows rows = retried([&] {
            Pool::Lease c = pool_.borrow();
            return c->run(kRecording, {entry});
        });
        if (rows.empty()) return std::nullopt;
        return std::get<sql::Bytes>(std::move(rows[0][0]));
    }

    uint32_t dailySeed(Day day) override {
        // No transaction is opened: each statement stands on its own, so the second read finds the
        // row whichever caller's insert won.
        return retried([&] {
            Pool::Lease c = pool_.borrow();
            sql::Rows rows = c->run(kDaySeed, {int64_t{day.number}});
            if (rows.empty()) {
                // The first to ask makes one; of several at once, one insert wins and all read it.
                const uint32_t fresh = std::random_device{}();
                c->run(kNewDaySeed, {int64_t{day.number}, int64_t{fresh}});
                rows = c->run(kDaySeed, {int64_t{day.number}});
                if (rows.empty()) throw StoreError("the day's seed was made but cannot be read back");
            }
            return static_cast<uint32_t>(sql::asInt(rows[0][0]));
        });
    }

private:
    // Where an entry stands: one more than the entries above it.
    Placing placing(sql::Connection& c, Verdict verdict, int64_t id, int64_t score, bool ofDay, int64_t day) {
        Placing p{verdict, id};
        // count(*) gives one row even when nothing matches, so at(0) finds a 0 and the best entry
        // gets place 1.
        p.place = sql::asInt(c.run(kAboveInWorld, {score, id}).at(0).at(0)) + 1;
        if (ofDay) p.dayPlace = sql::asInt(c.run(kAboveInDay, {score, id, day}).at(0).at(0)) + 1;
        return p;
    }

    Pool pool_;
};

}  // namespace

std::unique_ptr<BoardStore> openBoardStore(const std::string& location, StoreOptions options) {
    // Holds its own copy of the location, since the pool calls it long after this function has
    // returned.
    auto make = [location] { return sql::connect(location); };
    std::unique_ptr<sql::Connection> first = make();
    retried([&] { migrate(*first); });
    return std::make_unique<SqlBoardStore>(std::move(make), options.connections, std::move(first));
}

}  // namespace zarb::board
