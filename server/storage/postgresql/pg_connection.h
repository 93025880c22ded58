#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fav::server {

// A failure reported by libpq or the server, with what a caller needs to
// decide whether running the operation again is safe.
class PgFailure final : public std::runtime_error {
public:
    PgFailure(const std::string& message, std::string sqlState, bool connectionLost,
              bool outcomeUnknown = false)
        : std::runtime_error(message),
          sqlState_(std::move(sqlState)),
          connectionLost_(connectionLost),
          outcomeUnknown_(outcomeUnknown) {}

    const std::string& sqlState() const { return sqlState_; }
    bool connectionLost() const { return connectionLost_; }
    // True when a COMMIT was sent and no answer came: it may have been
    // stored, so the operation must not run again.
    bool outcomeUnknown() const { return outcomeUnknown_; }
    // A lost connection before the commit (the server rolled back), a
    // serialisation failure or a deadlock: nothing was stored.
    bool Retryable() const {
        return sqlState_ == "40001" || sqlState_ == "40P01" ||
               (connectionLost_ && !outcomeUnknown_);
    }

private:
    std::string sqlState_;
    bool connectionLost_;
    bool outcomeUnknown_;
};

// One query parameter, sent as text; the server parses it by the type the
// statement needs there.
class PgParam final {
public:
    PgParam(std::int64_t value) : text_(std::to_string(value)) {}
    PgParam(int value) : text_(std::to_string(value)) {}
    PgParam(bool value) : text_(value ? "true" : "false") {}
    PgParam(std::string_view text) : text_(text) {}
    PgParam(const std::string& text) : text_(text) {}
    PgParam(const char* text) : text_(text) {}
    // Raw bytes for a bytea column.
    static PgParam Bytes(std::string_view raw);
    // A one-dimensional array for a bigint[], boolean[] or text[] parameter
    // (unnest() makes rows of them), in the array's text form. Every text is
    // quoted, so no byte of it can end its element or the array.
    static PgParam Array(const std::vector<std::int64_t>& values);
    static PgParam Array(const std::vector<bool>& values);
    static PgParam Array(const std::vector<std::string_view>& texts);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class PgResult final {
public:
    explicit PgResult(PGresult* result) : result_(result) {}
    int Rows() const { return PQntuples(result_.get()); }
    int Columns() const { return PQnfields(result_.get()); }
    bool Empty() const { return Rows() == 0; }
    std::string_view Text(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    bool Bool(int row, int column) const { return Text(row, column) == "t"; }
    // A bytea column in the server's hex output.
    std::string Bytes(int row, int column) const;
    const PGresult* Raw() const { return result_.get(); }

private:
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    std::unique_ptr<PGresult, Clear> result_;
};

// One connection to the server. Queries are prepared once per connection
// (keyed by the SQL text's address: pass string literals) and always take
// their values as parameters. Not thread-safe: a PgPool hands it to one
// thread at a time.
class PgConnection final {
public:
    // Throws PgFailure when the server cannot be reached or refuses.
    explicit PgConnection(const std::string& uri);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult Query(const char* sql, std::initializer_list<PgParam> params = {});
    // A read whose rows are handed to `row` one at a time as they arrive
    // (libpq's single-row mode), so a large result is never held whole.
    // Should `row` throw, the rest of the result is read and dropped and the
    // exception goes on, the connection ready for the next statement.
    void Stream(const char* sql, std::initializer_list<PgParam> params,
                const std::function<void(const PgResult& result, int row)>& row);
    // A change in one statement outside a transaction: it commits as it
    // ends, so a connection lost meanwhile leaves the outcome unknown.
    PgResult Write(const char* sql, std::initializer_list<PgParam> params);
    // Several statements without parameters (the schema).
    void Script(const char* sql);
    // The COMMIT of a transaction: a lost answer here leaves the outcome
    // unknown, which the failure then says.
    void Commit();

    bool Broken() const { return PQstatus(conn_.get()) != CONNECTION_OK; }
    // False when the server has closed this idle connection (it was ended
    // by an administrator, a failover or a restart): reads what the server
    // sent meanwhile without waiting, so a dead connection is found before a
    // statement is sent on it.
    bool StillAlive();
    bool Idle() const { return PQtransactionStatus(conn_.get()) == PQTRANS_IDLE; }
    // For a connection that LISTENs: the descriptor to wait on, and what
    // arrived on it, read without waiting: the payloads of the
    // notifications it held are appended. False when the connection is lost.
    int Socket() const { return PQsocket(conn_.get()); }
    bool ReadNotifications(std::vector<std::string>& payloads);

private:
    // The name `sql` is prepared under on this connection, preparing it the
    // first time.
    const std::string& Prepared(const char* sql, std::size_t params);
    PgResult Run(const char* sql, std::initializer_list<PgParam> params, bool outcomeUnknown);
    [[noreturn]] void Fail(const PGresult* result, const char* what, bool outcomeUnknown = false);
    PgResult Check(PGresult* raw, const char* what, bool outcomeUnknown = false);

    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, Finish> conn_;
    std::unordered_map<const char*, std::string> prepared_;
};

// BEGIN on construction; ROLLBACK on destruction unless Commit() succeeded.
class PgTransaction final {
public:
    explicit PgTransaction(PgConnection& conn, const char* begin = "BEGIN") : conn_(conn) {
        conn_.Query(begin);
    }
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit() {
        conn_.Commit();
        done_ = true;
    }

private:
    PgConnection& conn_;
    bool done_ = false;
};

// "postgresql://" or "postgres://": the operator means PostgreSQL.
bool IsPostgresUri(std::string_view db);
// The URI with any password replaced by "***", for logs and messages.
std::string WithoutPassword(std::string_view uri);

}  // namespace fav::server
