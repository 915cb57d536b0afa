/*
 * Answers the world table's HTTP requests without holding up the server's thread. The routes look
 * at a request there, refuse what they can at once and post the rest to one of two pools, whose
 * threads send the reply. The checkers replay a submission and hand it to the store if it passes;
 * the readers serve the board, the daily seed and stored recordings, so a line of long checks does
 * not delay them. The flood buckets have no lock because only the server's thread uses them, while
 * the day seeds are shared between threads under a mutex.
 */
#include "server/world_table.h"

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "console/cp437.h"
#include "console/device_wrappers.h"
#include "session/daily_seed.h"
#include "session/layers.h"
#include "session/recording.h"

namespace zarb::server {

namespace {

using Clock = std::chrono::steady_clock;

// A check that has run out of time, thrown through the program from its keyboard.
struct OutOfTime {};

// The keyboard above the playback: every key check and key take looks at the clock.
class TimeLimit final : public KeyboardWrapper {
public:
    TimeLimit(Keyboard& inner, Clock::time_point until) : KeyboardWrapper(inner), until_(until) {}
    bool ready() override {
        look();
        return KeyboardWrapper::ready();
    }
    KeyEvent next() override {
        look();
        return KeyboardWrapper::next();
    }

private:
    // The count starts at 255, so calls 1, 257, 513 and so on read the clock; when the counter
    // wraps round the spacing stays the same.
    void look() {
        // The clock costs little, but a check makes millions of key checks.
        if ((++calls_ & 255) == 0 && Clock::now() > until_) throw OutOfTime{};
    }
    Clock::time_point until_;
    uint32_t calls_ = 255;  // the first call looks
};

// A pool of threads working through a queue of bounded length.
class Pool {
public:
    // The threads start in the body, when the mutex, the queue and the flag they use already
    // exist.
    Pool(int threads, std::size_t most) : most_(most) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    // The flag is set under the mutex so that no worker can miss it between testing its condition
    // and going to sleep. A task already running is finished before its thread is joined; the jobs
    // still waiting get their `dropped` call from the workers.
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    // False when the queue is full. `dropped` runs instead of `task` for one still waiting
    // when the pool stops.
    bool post(std::function<void()> task, std::function<void()> dropped) {
        {
            std::lock_guard lock(mutex_);
            // The bound counts waiting jobs, not those being worked on. Nothing enters once the
            // pool is stopping, so the workers can empty the queue and end.
            if (queue_.size() >= most_ || stopping_) return false;
            queue_.push_back({std::move(task), std::move(dropped)});
        }
        ready_.notify_one();
        return true;
    }
    int size() const { return static_cast<int>(threads_.size()); }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    struct Job {
        std::function<void()> task, dropped;
    };
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Past the wait, an empty queue can only mean that the pool is stopping. While
                // jobs are left the thread goes on, so that each of them is answered.
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                if (stopping_) {
                    // The callback runs without the lock, as tasks do, so a slow one does not hold
                    // up the other workers.
                    lock.unlock();
                    job.dropped();
                    continue;
                }
            }
            // An exception that left a task would leave the thread's function too and end the
            // process: a task has to catch what it expects to be thrown.
            job.task();
        }
    }
    std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Counts the cores this process may run on, not the machine's: bound to 2 of 16, it gives 2. The
// fallback may report 0 when the number is unknown, hence the floor of 1.
int coresGiven() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

HttpResponse json(int status, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = bytesOf(body);
    // Places change with new submissions, so no cache may keep an answer.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

std::string quoted(const std::string& utf8OrAscii) {
    std::string out = "\"";
    for (unsigned char c : utf8OrAscii) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

HttpResponse refusal(int status, const std::string& sentence) { return json(status, "{\"error\":" + quoted(sentence) + "}"); }

HttpResponse withRetryAfter(HttpResponse r, long seconds) {
    // At least 1, since 0 would invite the client back at once.
    r.headers.emplace_back("Retry-After", std::to_string(std::max(1L, seconds)));
    return r;
}

// Drops the milliseconds: 1999 gives 1970-01-01T00:00:01Z. It uses gmtime_r because several
// readers may format dates at the same time, and gmtime shares one buffer.
std::string dateText(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

std::string dayJson(std::optional<board::Day> day) { return day ? quoted(board::dayText(*day)) : "null"; }

std::string pathOf(const std::string& target) { return target.substr(0, target.find_first_of("?#")); }

// The query's pairs, in order ("a=1&b" gives a=1 and b=).
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return pairs;
    // Without a '#' the find gives npos and the length becomes huge, which substr cuts to the end
    // of the string.
    std::string query = target.substr(q + 1, target.find('#', q) - q - 1);
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // With no '=' in the pair, eq is npos and the key is the whole pair. Nothing is
            // percent-decoded: keys and values stay as they were sent.
            pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        }
        at = end + 1;
    }
    return pairs;
}

// The two levels mean different things: nothing at all is a malformed date, with the reason in
// `error`, while a value that holds nothing says that no day was given. If `day` comes several
// times the last one counts, but a malformed one before it still refuses the request.
std::optional<std::optional<board::Day>> dayOfQuery(const std::string& target, std::string& error) {
    std::optional<board::Day> day;
    for (const auto& [key, value] : queryOf(target)) {
        if (key != "day") continue;
        day = board::parseDay(value);
        if (!day) {
            error = "the day must be a date written YYYY-MM-DD";
            return std::nullopt;
        }
    }
    return day;
}

// Stops at the ends of the range instead of wrapping: 40000 becomes 32767, not -25536.
int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

std::optional<std::optional<board::Day>> parseSubmitTarget(const std::string& target, std::string& error) {
    return dayOfQuery(target, error);
}

// Converts to UTF-8 before quoting, because quoted() lets high bytes through as they are.
std::string jsonName(const std::string& cp437Bytes) {
    std::string utf8;
    for (unsigned char c : cp437Bytes) cp437::appendUtf8(utf8, cp437::toUnicode(c));
    return quoted(utf8);
}

// Decodes the recording, turns down the kinds that cannot be ranked before the costly part, then
// has checkSession play it and takes name, level, score and pace from the outcome. It does not
// touch the store. A refusal is a status with a sentence, so the caller must look at the status
// before using the other fields.
CheckedSubmission checkSubmission(const std::vector<uint8_t>& bytes, const std::function<void(Console&)>& program,
                                  const std::vector<uint8_t>* deliveredTable, std::optional<uint32_t> daySeed,
                                  std::chrono::milliseconds checkTime) {
    CheckedSubmission c;
    auto refuse = [&c](int status, std::string sentence) {
        c.status = status;
        c.error = std::move(sentence);
        return c;
    };
    recording::Decoded decoded = recording::decode(bytes);
    if (!decoded.recording) {
        if (decoded.error && decoded.error->kind == recording::ReadError::Kind::kNewerVersion)
            return refuse(400, "The recording is of a newer game than this server checks.");
        return refuse(400, "That is no recording of a game of zarb.");
    }
    const recording::Recording& rec = *decoded.recording;
    if (rec.program == recording::Program::kZarbset)
        return refuse(400, "That is a recording of zarbset, the setup utility: only games of zarb are ranked.");
    if (rec.partial) return refuse(400, "The recording holds only part of a session, which no check can play.");
    if (rec.deliveredFiles && !deliveredTable) return refuse(400, "The recording starts from files this server lacks.");

    LoadedRecording loaded;
    // The recording is moved out here, so `rec` must not be used from this line on; the code below
    // reads loaded.recording.
    loaded.recording = std::move(decoded.recording);
    loaded.complete = decoded.complete;
    loaded.endsAtByte = decoded.endsAtByte;

    std::optional<DailySeedWatch> watch;
    if (daySeed) watch.emplace(*daySeed);
    // The time starts with the check, not with the submission's arrival, so waiting in the queue
    // uses up none of it.
    const Clock::time_point until = Clock::now() + checkTime;
    // Puts the time limit on the keyboard first and the watch over the day's seed, if there is
    // one, above it. Both the limited keyboard and the new set of devices live in this call, which
    // lasts as long as the run.
    const RunLayer above = [&](Devices& devices, const RunOn& run) {
        TimeLimit limited(devices.keyboard, until);
        Devices d{devices.display, limited, devices.speaker, devices.clock, devices.random, devices.files, devices.events};
        return watch ? watch->layer()(d, run) : run(d);
    };
    Verdict verdict;
    // OutOfTime derives from no standard exception, so a handler for std::exception on its way up
    // does not stop it.
    try {
        verdict = checkSession({recording::Program::kZarb, deliveredTable}, loaded, program, above);
    } catch (const OutOfTime&) {
        return refuse(400, "The recording takes longer to check than the server allows (" +
                               std::to_string(checkTime.count()) + " ms).");
    }
    if (verdict.kind != Verdict::Kind::kRecordedSession)
        return refuse(400, "The recording fails its check: " + verdictLine(verdict) + ".");
    // The choice of the best below takes front(), which needs at least one result.
    if (verdict.results.empty())
        return refuse(400, "The session never reached the high-score table: only a finished campaign is ranked.");

    // A session of several campaigns is ranked by its best (the first of equal scores).
    const CampaignResult* best = &verdict.results.front();
    for (const CampaignResult& r : verdict.results)
        if (r.score > best->score) best = &r;
    // The cut is in bytes, before any conversion to UTF-8; a byte is a whole character here, so
    // none is split.
    c.name = best->name.substr(0, 255);
    // The best was chosen by the unclamped scores; narrowing comes only now.
    c.level = clamp16(best->level);
    c.score = clamp16(best->score);
    c.pace = loaded.recording->pace;
    if (watch) {
        std::vector<uint32_t> seeds;
        for (const recording::Event& e : loaded.recording->events)
            if (e.kind == recording::Event::Kind::kSeed) seeds.push_back(e.value);
        // Both conditions are needed: the recorded seeds, taken in their order, must satisfy the
        // watch, and a recording that stores random draws does not count whatever its seeds are.
        c.daysSeeds = !loaded.recording->randomDrawsStored && watch->matches(seeds);
    }
    return c;
}

struct WorldTable::State {
    // Members are set in the order of their declaration, so `options` is ready when the pools read
    // it. Without a given number there is one checker for each core, and without a given queue
    // length 64 places for each checker: 4 checkers leave room for 256 submissions. There is at
    // least one reader.
    State(board::BoardStore& s, std::function<void(Console&)> p, const std::vector<uint8_t>* d, WorldTableOptions o)
        : store(s), program(std::move(p)), delivered(d), options(std::move(o)),
          checkers(options.checkers > 0 ? options.checkers : coresGiven(),
                   options.waiting > 0 ? options.waiting
                                       : 64 * static_cast<std::size_t>(options.checkers > 0 ? options.checkers : coresGiven())),
          readers(std::max(1, options.readers), 1024) {}

    // --- the flood limit, on the server's thread alone ----------------------------------------
    struct Bucket {
        // Holds fractions, since tokens grow with the time passed and not in whole steps.
        double tokens = 0;
        // When `tokens` was last brought up to date.
        Clock::time_point at;
    };
    // 0 when a submission from `address` may go now, else the seconds until one may.
    long floodWait(const std::string& address) {
        const Clock::time_point now = Clock::now();
        // Milliseconds for one token to grow back; at least 1, because the code below divides by
        // it.
        const double every = std::max<double>(1, static_cast<double>(options.submitEvery.count()));
        // A bucket that is full again says no more than a missing one, as a new address starts
        // with its whole burst. Forgetting it therefore changes no answer.
        if (buckets.size() > 100000) {
            // Forget the addresses that have their whole burst again.
            std::erase_if(buckets, [&](const auto& b) {
                return b.second.tokens + std::chrono::duration<double, std::milli>(now - b.second.at).count() / every >=
                       options.submitBurst;
            });
        }
        auto [it, added] = buckets.try_emplace(address, Bucket{static_cast<double>(options.submitBurst), now});
        Bucket& b = it->second;
        if (!added) {
            b.tokens = std::min<double>(options.submitBurst,
                                        b.tokens + std::chrono::duration<double, std::milli>(now - b.at).count() / every);
            b.at = now;
        }
        // Only a submission let through costs a token; being refused does not lengthen the wait.
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        // The time for the missing part of a token, rounded up to seconds. With a burst of 3 and a
        // token every 10000 ms, three pass at once; a fourth 2500 ms later finds 0.25 tokens,
        // lacks 0.75 and is told 8 s.
        return static_cast<long>(std::ceil((1 - b.tokens) * every / 1000));
    }

    board::Day today() const { return board::dayInUtc(options.now()); }

    // Asks the store without holding the lock, so a slow answer does not stop threads whose seed
    // is already known. Two threads may both miss and both ask; this relies on the store giving
    // the same seed for a day each time.
    uint32_t daySeed(board::Day day) {
        {
            std::lock_guard lock(seedsMutex);
            if (auto it = seeds.find(day.number); it != seeds.end()) return it->second;
        }
        const uint32_t seed = store.dailySeed(day);
        std::lock_guard lock(seedsMutex);
        seeds[day.number] = seed;
        return seed;
    }

    // Before a submission's body is read: a flood from one address is refused unread.
    std::optional<HttpResponse> admit(const HttpRequest& request) {
        // This also takes the token, so it must run just once for a submission; submit() does not
        // count again.
        const long wait = floodWait(request.address);
        if (wait == 0) return std::nullopt;
        return withRetryAfter(
            refusal(429, "Too many submissions from your address: try again in " + std::to_string(wait) + " s."), wait);
    }

    // --- the routes ----------------------------------------------------------------------------
    bool submit(HttpRequest& request, const HttpReply& reply) {
        if (pathOf(request.target) != "/submit") return false;
        if (request.method != "POST") {
            HttpResponse r = refusal(405, "Submissions are sent with POST.");
            r.headers.emplace_back("Allow", "POST");
            reply(r);
            return true;
        }
        std::string error;
        const std::optional<std::optional<board::Day>> day = parseSubmitTarget(request.target, error);
        // The comma sends the refusal and then returns true: the request is dealt with, and no
        // other route is asked.
        if (!day) return reply(refusal(400, error + ".")), true;
        if (*day) {
            const board::Day now = today();
            // Today's and yesterday's challenges are open, so a game played just before midnight
            // UTC can still be sent after it. On the 10th, the 9th is accepted; the 8th and the
            // 11th are refused.
            if (**day > now || (**day).number < now.number - 1)
                return reply(refusal(409, "The challenge of " + board::dayText(**day) +
                                              " is not open: today's is " + board::dayText(now) + ".")),
                       true;
        }
        // A std::function must be copyable, and copies of the task share these bytes through the
        // pointer instead of duplicating them.
        auto body = std::make_shared<std::vector<uint8_t>>(request.body.begin(), request.body.end());
        request.body.clear();
        const Clock::time_point queued = Clock::now();
        const std::optional<board::Day> forDay = *day;
        const bool taken = checkers.post(
            [this, body, reply, queued, forDay] {
                // Measured before rank() starts, so it tells the time spent in the queue without
                // the check itself.
                const long waited = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - queued).count());
                reply(rank(*body, forDay, waited));
            },
            [reply] { reply(withRetryAfter(refusal(503, "The server is stopping: send it again later."), 5)); });
        // When post() returns false it runs neither callback, so the reply is sent here; in each
        // case the client gets one answer.
        if (!taken) reply(withRetryAfter(refusal(503, "The server has too many recordings to check: send it again in a moment."), 2));
        return true;
    }

    // Runs on a checker's thread. The day's seed is fetched first, so a store out of reach is
    // noticed before the long check and not after it. Failures become responses here, because no
    // exception may leave a pool's task.
    HttpResponse rank(const std::vector<uint8_t>& bytes, std::optional<board::Day> day, long waitedMs) {
        try {
            std::optional<uint32_t> seed;
            if (day) seed = daySeed(*day);
            const CheckedSubmission checked = checkSubmission(bytes, program, delivered, seed, options.checkTime);
            if (checked.status != 200) return refusal(checked.status, checked.error);
            board::Submission s;
            s.recording = bytes;
            s.name = checked.name;
            s.level = checked.level;
            s.score = checked.score;
            s.pace = checked.pace;
            s.day = day;
            // The seed the campaign was played on is the day's only where every seeding was
            // answered from it; otherwise the store is told one that is not, and refuses.
            if (seed) s.seed = checked.daysSeeds ? *seed : *seed ^ 1u;
            // A campaign not played on the day's seed was given one with the lowest bit flipped (6
            // becomes 7, 7 becomes 6), so it is sure to differ.
            const board::Placing p = store.submit(s);
            switch (p.verdict) {
                case board::Verdict::kNotTheDaysSeed:
                    return refusal(409, "The recording was not played on the seed of " + board::dayText(*day) +
                                            "'s challenge (zarb --daily plays it).");
                case board::Verdict::kNotARecording: return refusal(400, "That is no recording of a game of zarb.");
                default: break;
            }
            // A verdict that is neither refused above nor kRanked is still answered with 200 and a
            // place; `already` is what tells it apart.
            const bool already = p.verdict != board::Verdict::kRanked;
            std::string out = "{\"id\":" + std::to_string(p.entry) + ",\"place\":" + std::to_string(p.place) +
                              ",\"day\":" + dayJson(day) +
                              ",\"dayPlace\":" + (day ? std::to_string(p.dayPlace) : std::string("null")) +
                              ",\"name\":" + jsonName(s.name) + ",\"level\":" + std::to_string(s.level) +
                              ",\"score\":" + std::to_string(s.score) + ",\"pace\":" + std::to_string(s.pace) +
                              ",\"waitedMs\":" + std::to_string(waitedMs) +
                              ",\"already\":" + (already ? "true" : "false") + "}";
            return json(200, out);
        } catch (const board::StoreError& e) {
            // Caught ahead of the general handler, so trouble with the store gives a 503 to be
            // tried again and not a 500.
            return storeDown(e);
        } catch (const std::exception& e) {
            return refusal(500, "The server could not check the recording.");
        }
    }

    HttpResponse storeDown(const board::StoreError& e) {
        // The store's own message stays in the server's log; the client gets a general sentence.
        std::fprintf(stderr, "zarb-server: the world's table: %s\n", e.what());
        return withRetryAfter(refusal(503, "The world's table is out of reach for the moment: try again later."), 10);
    }

    // The board's reads on their own pool; the answer for a request that is not one of them
    // is nothing.
    bool read(HttpRequest& request, const HttpReply& reply) {
        const std::string path = pathOf(request.target);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        const bool ours = path == "/board" || path == "/daily" || path.rfind("/recording/", 0) == 0;
        if (!ours) return false;
        if (request.method != "GET" && request.method != "HEAD") {
            HttpResponse r = refusal(405, "Only GET here.");
            r.headers.emplace_back("Allow", "GET, HEAD");
            reply(r);
            return true;
        }
        // Parameters are checked now, on the server's thread, and `work` is left with what needs
        // the store. A malformed request thus takes no place in the queue.
        std::function<HttpResponse()> work;
        if (path == "/board") {
            std::string error;
            std::optional<std::optional<board::Day>> day = dayOfQuery(request.target, error);
            int64_t limit = 20;
            for (const auto& [key, value] : queryOf(request.target))
                if (key == "limit") {
                    // At most three digits reach stoi, so it cannot overflow. "100" passes, "0"
                    // and "101" fail the range, "1000" fails the length.
                    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
                        std::stoi(value) < 1 || std::stoi(value) > 100)
                        error = "the limit must be a number from 1 to 100";
                    else
                        limit = std::stoi(value);
                }
            // Covers a malformed day too: dayOfQuery sets `error` whenever it returns nothing, so
            // `*day` is read below only when there is a value.
            if (!error.empty()) return reply(refusal(400, "The board cannot be shown: " + error + ".")), true;
            work = [this, day = *day, limit] { return board(day, limit); };
        } else if (path == "/daily") {
            work = [this] {
                // The day is read once, when the task runs, so the date and the seed in one answer
                // belong together even around midnight.
                const board::Day day = today();
                return json(200, "{\"day\":" + dayJson(day) + ",\"seed\":" + std::to_string(daySeed(day)) + "}");
            };
        } else {
            const std::string id = path.substr(std::string("/recording/").size());
            // Eighteen digits always fit in 64 bits, so stoll cannot overflow; nineteen might not.
            if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
                return reply(refusal(404, "There is no such recording.")), true;
            work = [this, entry = std::stoll(id)] {
                std::optional<std::vector<uint8_t>> bytes = store.recording(entry);
                if (!bytes) return refusal(404, "There is no such recording.");
                HttpResponse r;
                r.contentType = "application/octet-stream";
                r.body = std::move(*bytes);
                r.headers.emplace_back("Content-Disposition",
                                       "attachment; filename=\"zarb-" + std::to_string(entry) + ".zarbreplay\"");
                return r;
            };
        }
        // Copied now, because the task may run after this call has returned and must not use
        // `request`.
        const bool head = request.method == "HEAD";
        const bool taken = readers.post(
            [this, work, reply, head] {
                HttpResponse r;
                try {
                    r = work();
                } catch (const board::StoreError& e) {
                    r = storeDown(e);
                }
                // HEAD does the same work as GET, so its status and other headers agree, and only
                // then loses the body.
                if (head) r.body.clear();
                reply(r);
            },
            [reply] { reply(withRetryAfter(refusal(503, "The server is stopping."), 5)); });
        if (!taken) reply(withRetryAfter(refusal(503, "The server is busy: try again in a moment."), 1));
        return true;
    }

    // Shares its name with the namespace; in front of `::` only namespaces and types are looked
    // up, so `board::Day` still means the namespace's type.
    HttpResponse board(std::optional<board::Day> day, int64_t limit) {
        const std::vector<board::BoardRow> rows = store.board(day, limit);
        std::string out = "{\"day\":" + dayJson(day) + ",\"entries\":[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const board::BoardRow& r = rows[i];
            if (i > 0) out += ',';
            out += "{\"place\":" + std::to_string(r.place) + ",\"id\":" + std::to_string(r.entry) +
                   ",\"name\":" + jsonName(r.name) + ",\"level\":" + std::to_string(r.level) +
                   ",\"score\":" + std::to_string(r.score) + ",\"pace\":" + std::to_string(r.pace) +
                   ",\"date\":" + quoted(dateText(r.submittedAt)) + "}";
        }
        return json(200, out + "]}");
    }

    // Not owned, like the delivered files behind the pointer below: both must outlive this object,
    // since pool threads use them until they are joined.
    board::BoardStore& store;
    std::function<void(Console&)> program;
    const std::vector<uint8_t>* delivered;
    WorldTableOptions options;
    std::unordered_map<std::string, Bucket> buckets;
    std::mutex seedsMutex;
    // By day number. It gains about one entry a day, since submit() lets only open days through
    // and /daily asks for today's.
    std::map<int32_t, uint32_t> seeds;
    // Last: the pools stop (and join) before the rest goes.
    Pool checkers;
    Pool readers;
};

WorldTable::WorldTable(board::BoardStore& store, std::function<void(Console&)> program,
                       const std::vector<uint8_t>* deliveredTable, WorldTableOptions options)
    : state_(std::make_unique<State>(store, std::move(program), deliveredTable, std::move(options))) {}

// Stands here because State must be complete where the unique_ptr deletes it. It blocks until the
// checks and reads in progress are done; waiting ones are answered with 503.
WorldTable::~WorldTable() = default;

int WorldTable::checkers() const { return state_->checkers.size(); }

std::size_t WorldTable::waiting() const { return state_->checkers.waiting(); }

// The callbacks keep a plain pointer to the state, so the table must exist for as long as the
// server may call them. The server wants its routes before run(), so this has to come before it
// too.
void WorldTable::addTo(Server& server) {
    State* s = state_.get();
    server.allowLargeBodies({"/submit", kLargestSubmission,
                             refusal(413, "The recording is larger than the 16 MiB the server takes."),
                             [s](const HttpRequest& r) { return s->admit(r); }});
    server.addLaterRoute([s](HttpRequest& r, const HttpReply& reply) { return s->submit(r, reply); });
    server.addLaterRoute([s](HttpRequest& r, const HttpReply& reply) { return s->read(r, reply); });
}

}  // namespace zarb::server
