// The PostgreSQL side: statements prepared once per connection and run with their values in
// binary, results read back in binary, so that bytes (names, hashes, recordings) come back
// exactly as they went in.
#include <libpq-fe.h>

#include <cstring>
#include <map>

#include "board/sql.h"

namespace zarb::board::sql {

namespace {

// The type numbers of the values we send and read (PostgreSQL's own, fixed since long ago).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kVoid = 2278;

// The key of the schema upgrades' lock, one number every server of ours agrees on.
constexpr int64_t kSchemaLockKey = 0x7a617262'626f6172;  // "zarbboar"

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Reads n bytes, most significant first, as the binary format sends numbers: 01 02 gives 258. n
// must be at most 8.
uint64_t bigEndian(const char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

// The message's first line: libpq adds line breaks and details.
std::string firstLine(const char* message) {
    std::string s = message ? message : "";
    const std::size_t end = s.find('\n');
    if (end != std::string::npos) s.resize(end);
    return s.empty() ? "an unknown failure" : s;
}

// One libpq connection and the statements prepared on it. The two end together, so a new
// connection starts with an empty map. There is no lock here: one call at a time may use it.
class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
        if (!conn_) throw StoreError("cannot reach the PostgreSQL database: out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the message. The close is needed here because
            // the destructor does not run when the constructor throws.
            const std::string why = firstLine(PQerrorMessage(conn_));
            PQfinish(conn_);
            throw StoreError("cannot reach the PostgreSQL database: " + why);
        }
        // "relation already exists, skipping" and the like are no news to a server's log.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    }
    ~PostgresConnection() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::kPostgres; }

    Rows run(const std::string& text, const std::vector<Value>& parameters) override {
        std::vector<Oid> types(parameters.size(), 0);  // 0: the type the statement gives the place
        // Owns the encoded integers. values only points into it or into the caller's Bytes, so
        // both must last until the statement has run.
        std::vector<std::string> binary(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        std::vector<int> lengths(parameters.size(), 0);
        std::vector<int> formats(parameters.size(), 1);
        std::string signature;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const Value& v = parameters[i];
            if (const int64_t* n = std::get_if<int64_t>(&v)) {
                types[i] = kInt8;
                for (int b = 7; b >= 0; --b) binary[i] += static_cast<char>(static_cast<uint64_t>(*n) >> (8 * b));
                values[i] = binary[i].data();
                lengths[i] = 8;
                signature += 'i';
            } else if (const Bytes* bytes = std::get_if<Bytes>(&v)) {
                types[i] = kBytea;
                // An empty vector may give a null data(), which libpq would send as NULL. A
                // pointer to a real byte, with length 0, keeps it an empty value.
                static const char kNothing = 0;
                values[i] = bytes->empty() ? &kNothing : reinterpret_cast<const char*>(bytes->data());
                lengths[i] = static_cast<int>(bytes->size());
                signature += 'b';
            } else {
                // values[i] stays null, which libpq sends as NULL, and the type stays 0 for the
                // server to infer.
                signature += 'n';
            }
        }
        const std::string& name = prepared(text, signature, types);
        // The last 1 asks for binary results, which the decoding below relies on.
        Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(parameters.size()), values.data(),
                                lengths.data(), formats.data(), 1));
        check(r.get(), PGRES_TUPLES_OK, PGRES_COMMAND_OK);
        Rows rows;
        const int columns = PQnfields(r.get());
        for (int t = 0; t < PQntuples(r.get()); ++t) {
            Row row;
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r.get(), t, c)) {
                    row.emplace_back(Null{});
                    continue;
                }
                const char* p = PQgetvalue(r.get(), t, c);
                const int n = PQgetlength(r.get(), t, c);
                switch (PQftype(r.get(), c)) {
                    case kInt8:
                    case kInt4:
                    case kInt2:
                    case kBool: {
                        // The range also keeps the shift between 0 and 56; a width of 0 would make
                        // it 64, which is undefined.
                        if (n < 1 || n > 8) throw StoreError("the PostgreSQL database gave a damaged number");
                        // Sign-extended from its width.
                        const int shift = 64 - 8 * n;
                        // For an int2 of -2, bytes FF FE, the shift is 48: 65534 moves to the top
                        // and comes back down as -2. A bool's single 01 stays 1.
                        row.emplace_back(static_cast<int64_t>(bigEndian(p, n) << shift) >> shift);
                        break;
                    }
                    case kBytea:
                        row.emplace_back(Bytes(p, p + n));
                        break;
                    case kVoid:  // what a function that gives nothing gives
                        row.emplace_back(Null{});
                        break;
                    default:
                        throw StoreError("the PostgreSQL database gave a value of a type the store does not read");
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void execute(const std::string& statements) override {
        Result r(PQexec(conn_, statements.c_str()));
        check(r.get(), PGRES_COMMAND_OK, PGRES_TUPLES_OK);
    }

    // Read committed, said outright: a server's default may be another level.
    void beginWrite() override { execute("BEGIN ISOLATION LEVEL READ COMMITTED"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        // Runs from Transaction's destructor, so it must not throw and ignores the result. With
        // the connection gone or no transaction open, there is nothing left to undo.
        if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        PQclear(PQexec(conn_, "ROLLBACK"));
    }
    // The lock ends with its transaction, so this must be called inside one; outside, it would be
    // released as soon as the statement is done.
    void lockSchema() override { run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey}); }
    // Tells what libpq last noticed and asks the server nothing: a lost connection shows only
    // after a call on it has failed.
    bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

private:
    const std::string& prepared(const std::string& text, const std::string& signature, const std::vector<Oid>& types) {
        // The kinds of the values are part of the key, as types are fixed on preparing: the entry
        // insert ends in 'i' with a day and in 'n' without, and becomes two statements.
        const std::string key = signature + '\n' + text;
        auto found = statements_.find(key);
        if (found != statements_.end()) return found->second;
        // Numbered by the map's size, which grows only after a successful prepare and never
        // shrinks, so no two statements share a name.
        const std::string name = "zarb_board_" + std::to_string(statements_.size());
        Result r(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()));
        check(r.get(), PGRES_COMMAND_OK, PGRES_COMMAND_OK);
        return statements_.emplace(key, name).first->second;
    }

    void check(PGresult* r, ExecStatusType good, ExecStatusType alsoGood) {
        // libpq gives a null result when it could not send or had no memory; that counts as a
        // failure, explained by the connection's own message.
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == good || status == alsoGood) return;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string message = "the PostgreSQL database: " + firstLine(primary ? primary : PQerrorMessage(conn_));
        // 40001: the transaction could not be serialized; 40P01: a deadlock was broken.
        if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0)) throw RetryLater(message);
        throw StoreError(message);
    }

    PGconn* conn_;
    std::map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<Connection> connectPostgres(const std::string& uri) { return std::make_unique<PostgresConnection>(uri); }

}  // namespace zarb::board::sql
