/*
 * A thin layer over libpq. PgParam turns values into the text forms PostgreSQL parses, PgResult
 * reads text cells back as numbers or bytes, and PgConnection runs statements on one connection.
 * Each statement is prepared once per connection under a generated name and then executed with
 * text parameters. Every failure goes through Check and Fail, which throw a PgFailure marked as a
 * lost connection when it is one and, for writes and commits, as of unknown outcome. Stream
 * delivers rows one at a time, PgTransaction rolls back what was not finished, and WithoutPassword
 * masks credentials in URIs used in messages.
 */
#include "server/storage/postgresql/pg_connection.h"

#include <poll.h>

#include <charconv>
#include <exception>
#include <iterator>
#include <optional>

#include "service/hex_digit.h"

namespace fav::server {
namespace {

// PQstatus catches a connection that libpq already knows is gone, even when the error carried no
// SQL state.
bool LostConnection(PGconn* conn, std::string_view sqlState) {
    // 08…: connection exceptions; 57P01…57P03: the server is shutting down
    // or restarting and ends this session.
    return PQstatus(conn) != CONNECTION_OK || sqlState.starts_with("08") ||
           sqlState.starts_with("57P");
}

}  // namespace

PgParam PgParam::Bytes(std::string_view raw) {
    // Builds bytea's hex input form: "\x" followed by two lowercase digits per byte, high half
    // first. The bytes 0x01 0xFF become "\x01ff".
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + raw.size() * 2);
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return PgParam(std::string_view(text));
}

PgParam PgParam::Array(const std::vector<std::int64_t>& values) {
    std::string text = "{";
    for (const std::int64_t value : values) {
        // The size test means something already follows the brace. A list of 1, -2 and 3 gives
        // {1,-2,3}, and an empty vector gives "{}".
        if (text.size() > 1)
            text += ',';
        text += std::to_string(value);
    }
    text += '}';
    return PgParam(std::string_view(text));
}

PgParam PgParam::Array(const std::vector<bool>& values) {
    std::string text = "{";
    for (const bool value : values) {
        if (text.size() > 1)
            text += ',';
        // Booleans are written as t and f, as in {t,f}.
        text += value ? 't' : 'f';
    }
    text += '}';
    return PgParam(std::string_view(text));
}

PgParam PgParam::Array(const std::vector<std::string_view>& texts) {
    // The reserve covers the braces plus, for each element, its two quotes and a comma. Escapes
    // can make the text longer than this.
    std::size_t size = 2;
    for (const std::string_view t : texts)
        size += t.size() + 3;
    std::string text = "{";
    text.reserve(size);
    for (const std::string_view t : texts) {
        if (text.size() > 1)
            text += ',';
        // Quoted, an element is taken as it stands (also "NULL", an empty
        // text or one with braces, commas or blanks) once its quotes and
        // backslashes are escaped.
        text += '"';
        for (const char c : t) {
            if (c == '"' || c == '\\')
                text += '\\';
            // For example, the text a"b\c becomes the element "a\"b\\c".
            text += c;
        }
        text += '"';
    }
    text += '}';
    return PgParam(std::string_view(text));
}

std::string_view PgResult::Text(int row, int column) const {
    // A view into the result's own memory, valid only while this PgResult lives. libpq gives a
    // NULL cell as empty text.
    return {PQgetvalue(result_.get(), row, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::int64_t PgResult::Int(int row, int column) const {
    const std::string_view text = Text(row, column);
    std::int64_t value = 0;
    // The whole cell must be the number, so an empty (NULL) cell, "12x" or a fraction throws. The
    // exception carries no SQL state and does not mark the connection lost.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw PgFailure("not a number in a result: " + std::string(text), "", false);
    return value;
}

std::string PgResult::Bytes(int row, int column) const {
    const std::string_view text = Text(row, column);
    // Expects the hex output form, "\x" and an even number of digits, so "\x01ff" yields two
    // bytes. The escape form or an odd length throws.
    if (!text.starts_with("\\x") || text.size() % 2 != 0)
        throw PgFailure("a bytea column not in hex output", "", false);
    std::string raw;
    // size / 2 − 1 is the byte count, because the prefix takes up one pair.
    raw.reserve(text.size() / 2 - 1);
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        // The even length keeps i + 1 inside the text.
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw PgFailure("a bytea column not in hex output", "", false);
        raw += static_cast<char>(high * 16 + low);
    }
    return raw;
}

PgConnection::PgConnection(const std::string& uri) {
    // Defaults first: the URI, expanded in place of dbname, overrides them.
    const char* const keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* const values[] = {"5", "favorite-server", uri.c_str(), nullptr};
    // The final 1 lets libpq expand the dbname value as a URI or connection string.
    conn_.reset(PQconnectdbParams(keywords, values, 1));
    // libpq returns a null handle only when it cannot allocate one.
    if (!conn_)
        throw PgFailure("out of memory for a database connection", "", true);
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        // The message loses its trailing newlines and blanks, and the URI loses its password,
        // before both go into the exception.
        std::string message = PQerrorMessage(conn_.get());
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        // Not retried at once: a server that is down stays down for a
        // while, and the request should get its ERROR without waiting
        // through several connect time-outs.
        throw PgFailure("cannot connect to " + WithoutPassword(uri) + ": " + message, "08001",
                        false);
    }
    // Quiet: notices (such as "already exists, skipping") are not failures.
    PQsetNoticeProcessor(
        conn_.get(), [](void*, const char*) {}, nullptr);
}

bool PgConnection::ReadNotifications(std::vector<std::string>& payloads) {
    // Returns false when input cannot be read or the connection is no longer OK; nothing is
    // collected in that case.
    if (PQconsumeInput(conn_.get()) == 0 || PQstatus(conn_.get()) != CONNECTION_OK)
        return false;
    while (PGnotify* note = PQnotifies(conn_.get())) {
        // Each payload is copied out before PQfreemem releases the notification; a missing payload
        // becomes empty text.
        payloads.emplace_back(note->extra != nullptr ? note->extra : "");
        PQfreemem(note);
    }
    return true;
}

void PgConnection::Fail(const PGresult* result, const char* what, bool outcomeUnknown) {
    // The SQL state and message come from the result when there is one, and from the connection
    // otherwise, as when a send failed.
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlState = state != nullptr ? state : "";
    std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
    if (message.empty())
        message = PQerrorMessage(conn_.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    // Outcome unknown is set only when the caller asks for it and the connection was lost as well:
    // a statement cut off that way may or may not have taken effect. Every path ends in the throw.
    const bool lost = LostConnection(conn_.get(), sqlState);
    throw PgFailure(std::string("postgresql ") + what + ": " + message, sqlState, lost,
                    outcomeUnknown && lost);
}

bool PgConnection::StillAlive() {
    if (Broken())
        return false;
    // A negative socket means libpq holds no open connection.
    const int fd = PQsocket(conn_.get());
    if (fd < 0)
        return false;
    pollfd ready{fd, POLLIN, 0};
    // An idle connection hears from the server only when it is ended (the
    // notice, then the end of the stream) or for a notification; reading
    // that makes libpq see the end.
    if (::poll(&ready, 1, 0) > 0 && PQconsumeInput(conn_.get()) == 0)
        return false;
    // Broken is asked again because consuming input may just have noticed the end.
    return !Broken();
}

PgResult PgConnection::Check(PGresult* raw, const char* what, bool outcomeUnknown) {
    // The raw result is wrapped before the check, so it belongs to a PgResult whether it is
    // returned or Fail throws.
    PgResult result(raw);
    // A null result counts as a fatal error, and Fail then takes the message from the connection.
    const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(raw, what, outcomeUnknown);
    return result;
}

PgResult PgConnection::Query(const char* sql, std::initializer_list<PgParam> params) {
    // Reads pass false, so a lost connection during one is not marked of unknown outcome.
    return Run(sql, params, false);
}

PgResult PgConnection::Write(const char* sql, std::initializer_list<PgParam> params) {
    // Writes pass true: if the connection is lost during one, the server may or may not have
    // applied it.
    return Run(sql, params, true);
}

const std::string& PgConnection::Prepared(const char* sql, std::size_t params) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Names s0, s1 and so on follow the cache size, so each is new on this connection. A
        // failed prepare throws before the emplace and is tried again next time.
        std::string name = "s" + std::to_string(prepared_.size());
        // Parameter types are left for the server to infer from the statement.
        Check(PQprepare(conn_.get(), name.c_str(), sql, static_cast<int>(params), nullptr),
              "prepare");
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    return it->second;
}

namespace {

// The parameters' texts as libpq takes them.
struct ParamValues {
    explicit ParamValues(std::initializer_list<PgParam> params) {
        // More than 16 parameters throw rather than run past values.
        if (params.size() > std::size(values))
            throw PgFailure("too many parameters", "", false);
        for (const PgParam& p : params)
            values[count++] = p.text().c_str();
    }
    const char* values[16];
    int count = 0;
};

}  // namespace

PgResult PgConnection::Run(const char* sql, std::initializer_list<PgParam> params,
                           bool outcomeUnknown) {
    const std::string& name = Prepared(sql, params.size());
    const ParamValues p(params);
    // Parameters go in as text and results come back as text, which is what the null lengths and
    // formats and the 0 give.
    return Check(PQexecPrepared(conn_.get(), name.c_str(), p.count, p.values, nullptr, nullptr, 0),
                 "query", outcomeUnknown);
}

void PgConnection::Stream(const char* sql, std::initializer_list<PgParam> params,
                          const std::function<void(const PgResult& result, int row)>& row) {
    const std::string& name = Prepared(sql, params.size());
    const ParamValues p(params);
    // A failed send throws with the connection's message before any result exists.
    if (PQsendQueryPrepared(conn_.get(), name.c_str(), p.count, p.values, nullptr, nullptr, 0) != 1)
        Fail(nullptr, "query");
    // Should single-row mode be refused, the rows come in one result, as
    // from Query: slower to start, never wrong.
    PQsetSingleRowMode(conn_.get());
    // Every result is taken before the connection serves anything else.
    std::exception_ptr thrown;
    std::optional<PgResult> failed;
    // In single-row mode each row comes as a PGRES_SINGLE_TUPLE, then a final PGRES_TUPLES_OK with
    // no rows, which the inner loop passes over.
    for (PGresult* raw = PQgetResult(conn_.get()); raw != nullptr; raw = PQgetResult(conn_.get())) {
        PgResult result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            // Only the first error result is kept; later ones are freed as they arrive.
            if (!failed)
                failed.emplace(std::move(result));
            continue;
        }
        // After a failure or a throw, the remaining rows are read and dropped without calling row.
        if (thrown || failed)
            continue;
        try {
            for (int i = 0; i < result.Rows(); ++i)
                row(result, i);
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    // A database failure takes precedence over an exception from the callback.
    if (failed)
        Fail(failed->Raw(), "query");
    if (thrown)
        std::rethrow_exception(thrown);
}

void PgConnection::Script(const char* sql) {
    // PQexec without parameters accepts several statements in one text, unlike the prepared path.
    Check(PQexec(conn_.get(), sql), "script");
}

void PgConnection::Commit() {
    // A lost connection during COMMIT is marked of unknown outcome, since the server may have
    // committed before the link broke.
    Check(PQexec(conn_.get(), "COMMIT"), "commit", true);
}

PgTransaction::~PgTransaction() {
    // There is nothing to undo once the transaction is finished, and a broken connection cannot
    // carry the ROLLBACK.
    if (done_ || conn_.Broken())
        return;
    try {
        // A destructor must not let an exception escape, hence the catch.
        conn_.Query("ROLLBACK");
    } catch (const PgFailure&) {
        // The connection is dropped by the pool when it is not idle, which
        // discards the transaction with it.
    }
}

bool IsPostgresUri(std::string_view db) {
    // These are the two URI schemes libpq accepts.
    return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::string WithoutPassword(std::string_view uri) {
    std::string out(uri);
    const std::size_t scheme = out.find("://");
    if (scheme == std::string::npos)
        return out;
    const std::size_t authorityStart = scheme + 3;
    const std::size_t authorityEnd = out.find_first_of("/?", authorityStart);
    const std::size_t at =
        out.rfind('@', authorityEnd == std::string::npos ? out.size() : authorityEnd);
    if (at != std::string::npos && at >= authorityStart) {
        const std::size_t colon = out.find(':', authorityStart);
        // Only a colon before the '@' separates a password; a colon after it belongs to the port.
        if (colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t key = out.find("password=", authorityStart); key != std::string::npos;
         key = out.find("password=", key + 1)) {
        // The key must start a query parameter, so a key such as "oldpassword=" is left as it is.
        if (key > 0 && out[key - 1] != '?' && out[key - 1] != '&')
            continue;
        // 9 is the length of "password=", and the value runs to the next '&' or to the end.
        const std::size_t valueStart = key + 9;
        const std::size_t valueEnd = out.find('&', valueStart);
        out.replace(valueStart,
                    (valueEnd == std::string::npos ? out.size() : valueEnd) - valueStart, "***");
    }
    return out;
}

}  // namespace fav::server
