// The world's table's storage, the same cases on SQLite and on a PostgreSQL server of the
// test's own: ranking and places, the days' boards and seeds, each run stored once, names
// kept byte for byte, the schema's upgrade and its refusal, and several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <sstream>
#include <set>
#include <thread>

#include "board/board_store.h"
#include "board/schema.h"
#include "board/session_hash.h"
#include "board/sql.h"
#include "tests/board/runs.h"
#include "tests/harness/postgres_server.h"

namespace zarb::board {
namespace {

using testing::runBytes;

// Runs one set of storage cases against two databases, the test parameter choosing which, and
// speaks to both through the same BoardStore interface. SetUp turns the parameter into a location,
// and a case opens as many stores there as it needs, so what one store wrote can be read back
// through another. Submissions are built from numbered runs: one number stands for one game
// session, while score and name are free for the case to set. The schema cases go beneath the
// store with a plain SQL connection. The racing cases fork processes, which hand their results
// back as text for the parent to compare.
enum class Backend { kSqlite, kPostgres };

// One PostgreSQL server for all of a run's cases, started at the first that needs it and
// stopped after the last, whatever their outcome.
std::unique_ptr<harness::PostgresServer> postgres;
// Why the server could not be started. Text here also marks that a start was tried and failed, so
// later cases skip at once instead of trying again.
std::string postgresMissing;
// Resetting the pointer here ends the server while the test program is still in its normal run,
// not during the destruction of globals.
class StopPostgres : public ::testing::Environment {
    void TearDown() override { postgres.reset(); }
};
// googletest takes ownership of the environment and deletes it, so nothing here does. The variable
// exists only to make the registration happen before main.
[[maybe_unused]] ::testing::Environment* const kStopPostgres = ::testing::AddGlobalTestEnvironment(new StopPostgres);

// Where PostgreSQL is missing its cases are skipped, but not in CI, where it must be there.
bool postgresRequired() {
    // getenv gives null when the variable is unset, so that is tested before a string is made of
    // it. Only the exact text "true" counts: CI=1 still skips.
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Each case runs once per backend with a fixture of its own. Only the PostgreSQL server outlives a
// case.
class Store : public ::testing::TestWithParam<Backend> {
protected:
    // FAIL and GTEST_SKIP both return from SetUp, and googletest then leaves the case's body out,
    // so no body runs with an empty location_.
    void SetUp() override {
        if (GetParam() == Backend::kSqlite) {
            // The cases compare whole boards and exact places, so they count on no board.db lying
            // in the working directory from an earlier case.
            location_ = (std::filesystem::current_path() / "board.db").string();
            return;
        }
        // A start is tried only while there is neither a server nor a reason for having none. The
        // reason must be filled in on failure, or each later case would try again.
        if (!postgres && postgresMissing.empty()) postgres = harness::PostgresServer::start(postgresMissing);
        if (!postgres) {
            if (postgresRequired()) FAIL() << postgresMissing;
            GTEST_SKIP() << postgresMissing;
        }
        // The server is shared, so rows left by the case before would shift the places and counts
        // expected in this one.
        postgres->empty();
        location_ = postgres->location();
    }

    // Every call makes a separate store on the same data, which lets a case check that something
    // is in the database and not just in one store's memory.
    std::unique_ptr<BoardStore> open(StoreOptions options = {}) { return openBoardStore(location_, options); }

    // The seed picks the recording, so two results with the same seed are the same run and the
    // second is not ranked. Day and day's seed stay unset, which makes it an ordinary run without
    // a day's place.
    static Submission result(uint32_t seed, int16_t score, std::string name = "HRAC 1", int16_t level = 3) {
        Submission s;
        s.recording = runBytes(seed);
        s.name = std::move(name);
        s.score = score;
        s.level = level;
        s.pace = 10;
        return s;
    }

    std::string location_;
};

// Keeps the order of the rows, so one comparison checks order, count and names together.
std::vector<std::string> namesOf(const std::vector<BoardRow>& rows) {
    std::vector<std::string> names;
    for (const BoardRow& r : rows) names.push_back(r.name);
    return names;
}

TEST_P(Store, RanksByScoreWithTheEarlierOfEqualScoresFirst) {
    auto store = open();
    // Traced: b passes a and takes 1; c equals a but came later, so it stands behind b and a at 3;
    // d is last at 4; e beats only d and takes that 4; f equals b and stands right behind it at 2;
    // g, the largest 16-bit score, takes 1.
    const struct {
        const char* name;
        int16_t score;
        int64_t place;  // where it stands when it comes in
    } arrivals[] = {
        {"a", 500, 1}, {"b", 900, 1}, {"c", 500, 3}, {"d", -5, 4}, {"e", 0, 4}, {"f", 900, 2}, {"g", 32767, 1},
    };
    uint32_t seed = 1;
    for (const auto& a : arrivals) {
        // Each arrival needs a seed of its own, since a repeated run would be answered as a
        // duplicate and get no place.
        const Placing p = store->submit(result(seed++, a.score, a.name));
        EXPECT_EQ(p.verdict, Verdict::kRanked) << a.name;
        EXPECT_EQ(p.place, a.place) << a.name;
        // A day's place of 0 means the run belongs to no day.
        EXPECT_EQ(p.dayPlace, 0) << a.name;
    }
    const std::vector<BoardRow> rows = store->board(std::nullopt, 100);
    EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"g", "b", "f", "a", "c", "e", "d"}));
    // Places count rows, not distinct scores: b and f both have 900 and still stand at 2 and 3.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].place, static_cast<int64_t>(i + 1));
    EXPECT_EQ(rows[0].score, 32767);
    EXPECT_EQ(rows[6].score, -5);
    EXPECT_EQ(rows[0].level, 3);
    EXPECT_EQ(rows[0].pace, 10);
    EXPECT_FALSE(rows[0].day);
    // Taken after the submissions, so no stored time may be later. The lower bound of an hour is
    // generous to a slow run, yet a time stored in seconds instead of milliseconds would fall far
    // below it.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(rows[0].submittedAt, now);
    EXPECT_GT(rows[0].submittedAt, now - 3'600'000);

    // A stretch of the board keeps the places of the whole.
    const std::vector<BoardRow> middle = store->board(std::nullopt, 2, 3);
    // An ASSERT, because the next lines index into the result.
    ASSERT_EQ(middle.size(), 2u);
    // An offset of 3 skips g, b and f, so the stretch starts with a, whose place must be 4 and not
    // 1.
    EXPECT_EQ(middle[0], rows[3]);
    EXPECT_EQ(middle[1], rows[4]);
    // Asking for no rows, or starting exactly behind the last of the seven, gives an empty board
    // and no error.
    EXPECT_TRUE(store->board(std::nullopt, 0).empty());
    EXPECT_TRUE(store->board(std::nullopt, 5, 7).empty());
}

TEST_P(Store, KeepsABoardForEachDayAndRefusesAnotherSeed) {
    auto store = open();
    const Day may1 = *parseDay("2024-05-01"), may2 = *parseDay("2024-05-02");
    const uint32_t seed1 = store->dailySeed(may1), seed2 = store->dailySeed(may2);
    EXPECT_EQ(store->dailySeed(may1), seed1);
    // A second store, opened while the first is still open, must find the stored seed and not draw
    // another.
    EXPECT_EQ(open()->dailySeed(may1), seed1);  // kept in the database, not the server

    // A daily run differs from an ordinary one only in carrying the day and the seed it claims to
    // have been played with.
    const auto daily = [](uint32_t run, int16_t score, const char* name, Day day, uint32_t seed) {
        Submission s = result(run, score, name);
        s.day = day;
        s.seed = seed;
        return s;
    };
    EXPECT_EQ(store->submit(result(1, 800, "open")).place, 1);
    Placing p = store->submit(daily(2, 300, "may1 low", may1, seed1));
    EXPECT_EQ(p.verdict, Verdict::kRanked);
    // 300 is below the open run's 800, so it is second in the world, but it is the first run of
    // its day.
    EXPECT_EQ(p.place, 2);
    EXPECT_EQ(p.dayPlace, 1);
    p = store->submit(daily(3, 900, "may1 high", may1, seed1));
    EXPECT_EQ(p.place, 1);
    EXPECT_EQ(p.dayPlace, 1);
    p = store->submit(daily(4, 100, "may2", may2, seed2));
    // The world already holds 900, 800 and 300, so 100 comes fourth there, while the board of may2
    // was empty until now.
    EXPECT_EQ(p.place, 4);
    EXPECT_EQ(p.dayPlace, 1);

    // Each row breaks one thing: a real seed on the wrong day, a seed one bit off, and a real seed
    // for a day that has none stored. The last also shows that a submission does not create a
    // day's seed.
    const struct {
        const char* what;
        Submission submission;
    } refused[] = {
        {"the other day's seed", daily(5, 1000, "x", may1, seed2)},
        {"a seed of no day", daily(6, 1000, "x", may1, seed1 ^ 1)},
        {"a day nobody asked the seed of", daily(7, 1000, "x", *parseDay("2024-05-03"), seed1)},
    };
    for (const auto& r : refused) {
        const Placing no = store->submit(r.submission);
        EXPECT_EQ(no.verdict, Verdict::kNotTheDaysSeed) << r.what;
        // Entry 0 says that nothing was stored.
        EXPECT_EQ(no.entry, 0) << r.what;
    }

    EXPECT_EQ(namesOf(store->board(may1, 10)), (std::vector<std::string>{"may1 high", "may1 low"}));
    EXPECT_EQ(namesOf(store->board(may2, 10)), (std::vector<std::string>{"may2"}));
    EXPECT_TRUE(store->board(*parseDay("2024-05-03"), 10).empty());
    const std::vector<BoardRow> world = store->board(std::nullopt, 10);
    // The refused runs had 1000 points and would lead this list if one of them had slipped in.
    EXPECT_EQ(namesOf(world), (std::vector<std::string>{"may1 high", "open", "may1 low", "may2"}));
    EXPECT_EQ(world[0].day, may1);
    EXPECT_FALSE(world[1].day);
}

TEST_P(Store, RanksEachRunOnceWhateverBytesItCameIn) {
    auto store = open();
    const Placing first = store->submit(result(1, 500, "first"));
    store->submit(result(2, 700, "above"));
    ASSERT_EQ(first.verdict, Verdict::kRanked);

    // Identical bytes are told apart from the same session in other bytes. Each of the last three
    // changes what is written in the recording but not the game played, so the bytes differ and
    // the session is still recognised.
    const struct {
        const char* what;
        std::vector<uint8_t> recording;
        Verdict verdict;
    } again[] = {
        {"the same bytes", runBytes(1), Verdict::kSameRecording},
        {"another game version", runBytes(1, {.gameVersion = "2.0"}), Verdict::kSameSession},
        {"the waits noted", runBytes(1, {.waitMs = 250}), Verdict::kSameSession},
        {"check values", runBytes(1, {.checks = true}), Verdict::kSameSession},
    };
    for (const auto& a : again) {
        // The recording of run 0 is replaced just below. The score of 32000 would put this entry
        // at the top if a duplicate were stored or allowed to raise the first one's score.
        Submission s = result(0, 32000, "someone else");
        s.recording = a.recording;
        const Placing p = store->submit(s);
        EXPECT_EQ(p.verdict, a.verdict) << a.what;
        EXPECT_EQ(p.entry, first.entry) << a.what;
        EXPECT_EQ(p.place, 2) << a.what << ": where the first stands now";
    }
    // A daily run sent again is answered with its day's place too.
    const Day day = *parseDay("2030-01-01");
    Submission daily = result(3, 100, "daily");
    daily.day = day;
    daily.seed = store->dailySeed(day);
    EXPECT_EQ(store->submit(daily).verdict, Verdict::kRanked);
    const Placing dup = store->submit(daily);
    EXPECT_EQ(dup.verdict, Verdict::kSameRecording);
    // 700 and 500 stand above its 100 in the world, but it is alone on its day.
    EXPECT_EQ(dup.place, 3);
    EXPECT_EQ(dup.dayPlace, 1);

    EXPECT_EQ(namesOf(store->board(std::nullopt, 10)), (std::vector<std::string>{"above", "first", "daily"}));
    // The bytes of the first submission are kept, and the re-recorded ones that came later do not
    // replace them.
    EXPECT_EQ(store->recording(first.entry), runBytes(1));

    Submission junk = result(4, 100);
    // Name and score are in order here, so the verdict can come only from the recording's content.
    junk.recording = {'j', 'u', 'n', 'k'};
    EXPECT_EQ(store->submit(junk).verdict, Verdict::kNotARecording);
    EXPECT_EQ(store->board(std::nullopt, 10).size(), 3u);
}

TEST_P(Store, KeepsNamesAndRecordingsByteForByte) {
    auto store = open();
    // Counts down so that the name starts with 0xFF, a byte no UTF-8 text contains. Storage that
    // treats names as text would refuse or change it. At 255 bytes it is also the longest name
    // taken.
    std::string every;
    for (int b = 255; b >= 1; --b) every += static_cast<char>(b);
    // The name with zeros is built with an explicit length, because a string made from the plain
    // literal would end at its first zero and be empty.
    const std::vector<std::string> names = {
        every,                          // 255 bytes, every byte but 0
        std::string("\0\0A\0", 4),      // zeros, even first
        "",                             // the empty name the selection screen allows
        "\xDB\xB0\xB1\xB2 \x01\x02",    // blocks and faces
        "HRAC 1",
    };
    // All the names get the same score, so rows are matched by the entry number that submit
    // returned. A row with an unknown entry makes at() throw.
    std::map<int64_t, std::string> byEntry;
    uint32_t seed = 1;
    for (const std::string& name : names) byEntry[store->submit(result(seed++, 100, name)).entry] = name;
    for (const BoardRow& row : store->board(std::nullopt, 10)) EXPECT_EQ(row.name, byEntry.at(row.entry));
    // The loop above would pass on an empty board, so the count is checked as well.
    EXPECT_EQ(store->board(std::nullopt, 10).size(), names.size());

    // One byte over the limit throws instead of being cut, since a cut name would no longer be the
    // one sent.
    EXPECT_THROW(store->submit(result(99, 100, std::string(256, 'x'))), std::invalid_argument);

    // A recording of every byte value, much larger than a campaign's.
    Submission big = result(100, 5);
    testing::RunOptions o;
    o.gameVersion.assign(255, '\xFF');
    big.recording = runBytes(100, o);
    // Each pass puts two bytes in front of the last two, so the recording's end stays in place
    // while 600,000 bytes are added. The cast wraps i, which takes the second byte through 0 to
    // 255 again and again.
    for (int i = 0; i < 300'000; ++i) big.recording.insert(big.recording.end() - 2, {0x03, static_cast<uint8_t>(i)});
    const Placing p = store->submit(big);
    ASSERT_EQ(p.verdict, Verdict::kRanked);
    EXPECT_EQ(store->recording(p.entry), big.recording);
    // An entry that does not exist gives no value rather than an empty recording.
    EXPECT_FALSE(store->recording(p.entry + 1000));
}

TEST_P(Store, UpgradesADatabaseOfTheFirstSchema) {
    // A database as the first version made it, with two entries (their recordings in the
    // entries' own rows then).
    {
        // The old rows are written with plain SQL, as the store would upgrade the database on
        // opening. The block closes this connection before that happens.
        std::unique_ptr<sql::Connection> c = sql::connect(location_);
        migrate(*c, 1);
        ASSERT_EQ(schemaVersion(*c), 1);
        for (uint32_t seed : {1u, 2u}) {
            const std::vector<uint8_t> bytes = runBytes(seed);
            // Real hashes are needed: the store recognises a repeated run by them, and the "again"
            // submission below depends on it.
            const RecordingHashes h = *hashesOf(bytes);
            // The column list is that of schema 1. Names go in as bytes, and a null day marks a
            // run of no day.
            c->run("INSERT INTO board_entries (bytes_hash, session_hash, recording, name, level, score, pace,"
                   " submitted_at, day) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                   {sql::Bytes(h.bytes.begin(), h.bytes.end()), sql::Bytes(h.session.begin(), h.session.end()),
                    sql::Bytes(bytes), sql::bytesOf("old " + std::to_string(seed)), int64_t{4}, int64_t{100 * seed},
                    int64_t{10}, int64_t{1'700'000'000'000}, sql::Null{}});
        }
        // If the upgrade lost this row, dailySeed would have to draw a new seed and 4242 would not
        // come back.
        c->run("INSERT INTO board_daily_seeds (day, seed) VALUES ($1, $2)", {int64_t{19000}, int64_t{4242}});
    }
    auto store = open();
    EXPECT_EQ(schemaVersion(*sql::connect(location_)), kSchemaVersion);

    const std::vector<BoardRow> rows = store->board(std::nullopt, 10);
    ASSERT_EQ(namesOf(rows), (std::vector<std::string>{"old 2", "old 1"}));
    EXPECT_EQ(rows[0].submittedAt, 1'700'000'000'000);
    // The two recordings differ, so a move to their new place that mixed up the entries would show
    // here.
    EXPECT_EQ(store->recording(rows[0].entry), runBytes(2));
    EXPECT_EQ(store->recording(rows[1].entry), runBytes(1));
    EXPECT_EQ(store->dailySeed(Day{19000}), 4242u);
    // The old entries still keep their runs from being ranked again, and new ones follow them.
    EXPECT_EQ(store->submit(result(1, 900, "again")).verdict, Verdict::kSameRecording);
    const Placing p = store->submit(result(3, 150, "new"));
    EXPECT_EQ(p.verdict, Verdict::kRanked);
    // 150 falls between the old 200 and 100, so old and new rows are ranked as one board.
    EXPECT_EQ(p.place, 2);
    // Of equal scores the lower entry ranks first, so new entries must be numbered above the old
    // ones or they would pass earlier runs. rows[0] is "old 2", the later of the two inserted.
    EXPECT_GT(p.entry, rows[0].entry);

    // Opening again finds nothing to do.
    store.reset();
    // Two old entries and "new": the repeated run added none, and a second opening neither loses
    // nor doubles rows.
    EXPECT_EQ(open()->board(std::nullopt, 10).size(), 3u);
}

TEST_P(Store, RefusesADatabaseOfANewerSchemaAndLeavesItAlone) {
    // The store is a temporary and is gone at the end of this statement, before the version is
    // changed beneath it.
    open()->submit(result(1, 100));
    {
        std::unique_ptr<sql::Connection> c = sql::connect(location_);
        c->run("UPDATE board_schema SET version = $1", {int64_t{kSchemaVersion + 1}});
    }
    try {
        open();
        // Reached only if open returns. An exception of another type is not caught here and fails
        // the case too.
        FAIL() << "a newer database was opened";
    } catch (const SchemaTooNew& e) {
        EXPECT_STREQ(e.what(), ("the database is of schema version " + std::to_string(kSchemaVersion + 1) +
                                ", newer than this server reads (" + std::to_string(kSchemaVersion) + ")")
                                   .c_str());
    }
    // Read with a plain connection, as a store can no longer be opened. Version and row count must
    // be as they were before the refusal.
    std::unique_ptr<sql::Connection> c = sql::connect(location_);
    EXPECT_EQ(schemaVersion(*c), kSchemaVersion + 1);
    EXPECT_EQ(sql::asInt(c->run("SELECT count(*) FROM board_entries").at(0).at(0)), 1);
}

// Threads of a child process: an exception in one is kept and thrown again once all are joined,
// so that it is told instead of ending the process.
class Threads {
public:
    // The thread's lambda holds `this`, so the object must stay where it is until join. Destroying
    // it with threads still unjoined would end the process, as std::thread demands.
    void start(std::function<void()> work) {
        threads_.emplace_back([this, work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                // Only the first failure is kept, as those after it are often its consequences.
                if (failure_.empty()) failure_ = e.what();
            }
        });
    }
    // All threads are joined before the throw, so none is left using the caller's variables while
    // the stack unwinds. By then nobody else touches failure_, and it is read without the lock.
    void join() {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        if (!failure_.empty()) throw std::runtime_error(failure_);
    }

private:
    std::vector<std::thread> threads_;
    // Guards failure_ while the threads run.
    std::mutex mutex_;
    std::string failure_;
};

// Runs `work` in `count` child processes released at one moment; each writes its answers to
// a pipe, which the parent reads whole before it waits for the children.
std::vector<std::string> inProcesses(int count, const std::function<std::string(int)>& work) {
    // Nothing is ever written to this pipe. A read on it blocks while any process holds the write
    // end, and closing the last one wakes all the children together.
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < count; ++i) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // The child has its own copy of the write end. If it kept it, its read below would
            // never see the end and would wait forever.
            close(gate[1]);
            close(out[0]);
            char go;
            if (read(gate[0], &go, 1) != 0) _exit(3);  // released when the parent closes the gate
            std::string answer;
            int code = 0;
            try {
                answer = work(i);
            } catch (const std::exception& e) {
                // The message goes to the parent as the answer, and the exit code of 1 makes the
                // parent report it.
                answer = std::string("failed: ") + e.what();
                code = 1;
            }
            // A write to a pipe may take fewer bytes than offered, so it goes on from where the
            // last one stopped.
            for (std::size_t at = 0; at < answer.size();) {
                const ssize_t n = write(out[1], answer.data() + at, answer.size() - at);
                if (n <= 0) _exit(2);
                at += static_cast<std::size_t>(n);
            }
            // _exit and not exit or return: the child is a copy of the test program and must
            // neither go on with the cases nor run the destructors of globals, one of which owns
            // the shared server.
            _exit(code);
        }
        // Unless the parent closes its copy, the read loop below would never reach the end of the
        // answer.
        close(out[1]);
        children.emplace_back(pid, out[0]);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<std::string> answers;
    for (auto [pid, fd] : children) {
        std::string answer;
        char buffer[4096];
        // Reading comes before waitpid because a pipe holds only so much: a child with a longer
        // answer blocks in write until it is read, and waiting for it first would hang both.
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << answer;
        answers.push_back(answer);
    }
    return answers;
}

TEST_P(Store, TwoProcessesSubmittingAtOnceLoseNothingAndRankNothingTwice) {
    open();  // the schema made before the race
    constexpr int kEach = 200, kThreads = 4;
    // Process 0 sends runs 0..199 and process 1 runs 100..299: the hundred in the middle come
    // from both, half of them in the same bytes and half re-recorded.
    const std::vector<std::string> answers = inProcesses(2, [&](int process) {
        // Opened after the fork, so each process has its own connections. Sharing one across a
        // fork would mix two conversations on it.
        auto store = open({.connections = kThreads});
        std::vector<std::string> lines(kEach);
        Threads threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.start([&, t] {
                // The threads divide the runs by stride: thread 1 takes 1, 5, 9 and so on. Each
                // line is thus written by one thread only and needs no lock.
                for (int i = t; i < kEach; i += kThreads) {
                    const uint32_t runNumber = static_cast<uint32_t>(process * 100 + i);
                    // Three hundred runs over 50 scores give every score six times, so the order
                    // of ties is tested too.
                    Submission s = result(runNumber, static_cast<int16_t>(runNumber % 50));
                    // Run 101 comes from process 0 at i = 101 and from process 1 at i = 1, there
                    // in other bytes, so its duplicate is a same session. Run 102 is sent in equal
                    // bytes by both and is a same recording.
                    if (process == 1 && runNumber % 2 == 1) s.recording = runBytes(runNumber, {.gameVersion = "other"});
                    const Placing p = store->submit(s);
                    lines[i] = std::to_string(runNumber) + " " + std::to_string(static_cast<int>(p.verdict)) + " " +
                               std::to_string(p.entry) + "\n";
                }
            });
        }
        threads.join();
        std::string all;
        for (const std::string& l : lines) all += l;
        return all;
    });
    ASSERT_EQ(answers.size(), 2u);

    std::map<uint32_t, std::vector<std::pair<int, int64_t>>> byRun;  // run: (verdict, entry) of each answer
    for (const std::string& answer : answers) {
        std::istringstream in(answer);
        uint32_t runNumber;
        int verdict;
        int64_t entry;
        while (in >> runNumber >> verdict >> entry) byRun[runNumber].emplace_back(verdict, entry);
    }
    ASSERT_EQ(byRun.size(), 300u);
    std::set<int64_t> entries;
    for (const auto& [runNumber, got] : byRun) {
        ASSERT_EQ(got.size(), runNumber >= 100 && runNumber < 200 ? 2u : 1u) << runNumber;
        // Verdicts travelled as numbers, and 0 is taken here as kRanked.
        const auto ranked = std::count_if(got.begin(), got.end(), [](auto g) { return g.first == 0; });
        EXPECT_EQ(ranked, 1) << "run " << runNumber << " ranked " << ranked << " times";
        // Whichever process came second must be told the entry of the one that was ranked.
        for (auto [verdict, entry] : got) EXPECT_EQ(entry, got[0].second) << runNumber;
        if (got.size() == 2) {
            // Either process may win the race, so the duplicate is whichever answer was not
            // ranked.
            const int duplicate = got[0].first == 0 ? got[1].first : got[0].first;
            EXPECT_EQ(duplicate, static_cast<int>(runNumber % 2 == 1 ? Verdict::kSameSession : Verdict::kSameRecording))
                << runNumber;
        }
        entries.insert(got[0].second);
    }
    EXPECT_EQ(entries.size(), 300u);

    const std::vector<BoardRow> board = open()->board(std::nullopt, 1000);
    ASSERT_EQ(board.size(), 300u);
    std::set<int64_t> onBoard;
    for (const BoardRow& r : board) onBoard.insert(r.entry);
    EXPECT_EQ(onBoard, entries);
    EXPECT_TRUE(std::is_sorted(board.begin(), board.end(), [](const BoardRow& a, const BoardRow& b) {
        return a.score != b.score ? a.score > b.score : a.entry < b.entry;
    }));
}

TEST_P(Store, ConcurrentFirstAsksForADaysSeedAllGetTheSame) {
    open();
    constexpr int kAskers = 8;
    const Day day = *parseDay("2031-07-14");
    // Two processes, each with askers on connections of their own, all let go at once.
    const std::vector<std::string> answers = inProcesses(2, [&](int) {
        // The stores are opened before the latch, so opening time does not spread the askers out
        // and only the asks race.
        std::vector<std::unique_ptr<BoardStore>> stores;
        for (int i = 0; i < kAskers; ++i) stores.push_back(open({.connections = 1}));
        std::vector<uint32_t> seeds(kAskers);
        std::latch start(kAskers);
        Threads askers;
        for (int i = 0; i < kAskers; ++i)
            askers.start([&, i] {
                start.arrive_and_wait();
                seeds[i] = stores[i]->dailySeed(day);
            });
        askers.join();
        std::string all;
        for (uint32_t s : seeds) all += std::to_string(s) + " ";
        return all;
    });
    // Sixteen answers, eight from each process, must fold into a single value.
    std::set<std::string> seeds;
    for (const std::string& answer : answers) {
        std::istringstream in(answer);
        for (std::string s; in >> s;) seeds.insert(s);
    }
    EXPECT_EQ(seeds.size(), 1u) << answers[0] << "/ " << answers[1];
    // A store opened afterwards gives the same seed, so the value the askers got is the one that
    // was stored.
    EXPECT_EQ(std::to_string(open()->dailySeed(day)), *seeds.begin());
}

TEST_P(Store, OneStoreServesManyThreadsAtOnce) {
    // Eight threads share three connections, so calls must wait their turn without failing or
    // mixing their answers.
    auto store = open({.connections = 3});
    constexpr int kThreads = 8, kEach = 25;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                // t * 25 + i gives 0 to 199 without repeats, so each run is new and must be
                // ranked.
                EXPECT_EQ(store->submit(result(static_cast<uint32_t>(t * kEach + i), static_cast<int16_t>(i))).verdict,
                          Verdict::kRanked);
                EXPECT_FALSE(store->board(std::nullopt, 10).empty());
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(store->board(std::nullopt, 1000).size(), static_cast<std::size_t>(kThreads * kEach));
}

INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Becomes the last part of the case's name, which makes it possible
                             // to run one backend alone with a filter.
                             return info.param == Backend::kSqlite ? "sqlite" : "postgres";
                         });

TEST(Days, ReadAndWrittenAsDates) {
    // Days are counted from 1970-01-01 as 0, and days before it are negative.
    EXPECT_EQ(parseDay("1970-01-01"), Day{0});
    EXPECT_EQ(parseDay("2024-02-29"), Day{19782});
    EXPECT_EQ(dayText(Day{19782}), "2024-02-29");
    EXPECT_EQ(dayText(Day{-1}), "1969-12-31");
    // In turn: no leap year, no such month, a missing digit, something behind the date, nothing,
    // letters, and a sign that a lenient number reader would accept.
    for (const char* wrong : {"2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01x", "", "abcd-ef-gh", "+202-01-01"})
        EXPECT_FALSE(parseDay(wrong)) << wrong;
    // 23 hours into the day is still the same day: the time is rounded down, not to the nearest
    // midnight.
    EXPECT_EQ(dayInUtc(std::chrono::system_clock::time_point(std::chrono::hours(24 * 19782 + 23))), Day{19782});
}

}  // namespace
}  // namespace zarb::board
