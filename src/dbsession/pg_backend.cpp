#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.hpp"
#include "dbsession/backend.hpp"

namespace rill {

namespace {

// Type OIDs of the built-in types that do not arrive as text.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kDate = 1082;
constexpr Oid kTime = 1083;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;
constexpr Oid kTimeTz = 1266;
constexpr Oid kNumeric = 1700;

// The one transaction of a run: it only reads, and every statement sees one snapshot.
constexpr std::string_view kBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";

// One round trip before the first statement: the text forms the value readers rely on, and the
// run's transaction.
std::string SessionStart() {
    return "SET datestyle TO ISO; SET bytea_output TO hex; SET extra_float_digits TO 3; "
           "SET client_encoding TO 'UTF8'; " +
           std::string(kBegin);
}

// A failed statement ends the transaction it ran in; the session goes on in a new one (with a
// new snapshot), so that a run can still read what it needs after an error.
std::string TransactionRestart() {
    return "ROLLBACK; " + std::string(kBegin);
}

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// The server's or libpq's message as one line, with the SQLSTATE when there is one.
std::string ResultErrorText(const PGresult* result) {
    std::string text;
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
        text = std::string("SQLSTATE ") + state + ": ";
    }
    return text + FoldToOneLine(PQresultErrorMessage(result));
}

bool IsError(ExecStatusType status) {
    return status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR ||
           status == PGRES_FATAL_ERROR;
}

// Runs commands that return no rows; throws RunError saying `what` failed.
void RunCommands(PGconn* connection, const std::string& sql, const char* what) {
    const Result result(PQexec(connection, sql.c_str()));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        throw RunError(
            std::string("PostgreSQL: ") + what + ": " +
            (result ? ResultErrorText(result.get()) : FoldToOneLine(PQerrorMessage(connection))));
    }
}

enum class ColumnKind { Text, Integer, Number, Timestamp, Time, Bool, Bytes };

// The kind of a column's values from its type, as psqlODBC reports the same types.
ColumnKind KindOf(Oid type) {
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return ColumnKind::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return ColumnKind::Number;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        return ColumnKind::Timestamp;
    case kTime:
    case kTimeTz:
        return ColumnKind::Time;
    case kBool:
        return ColumnKind::Bool;
    case kBytea:
        return ColumnKind::Bytes;
    default:
        return ColumnKind::Text;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "HH:MM:SS[.ffff]" (a time zone after it ignored) as a time on the zero date.
std::optional<DateTime> ParseTimeOfDay(std::string_view text) {
    return ParseIsoDateTime("1899-12-30 " + std::string(text.substr(0, text.find_first_of("+-"))));
}

// A timestamp with time zone arrives in the session's zone with its offset after it; the value
// is the local time it shows, as psqlODBC gives it.
std::string_view WithoutZone(std::string_view text) {
    const auto time = text.find(' ');
    if (time == std::string_view::npos) {
        return text;
    }
    const auto zone = text.find_first_of("+-", time);
    return zone == std::string_view::npos ? text : text.substr(0, zone);
}

// The text PostgreSQL takes for a value passed to a statement; nullopt for Null.
std::optional<std::string> ParameterText(const Value& value) {
    switch (value.Kind()) {
    case ValueKind::Null:
        return std::nullopt;
    case ValueKind::Integer:
        return std::to_string(value.Integer());
    case ValueKind::Number: {
        char buffer[32];
        char* const end = std::to_chars(buffer, buffer + sizeof buffer, value.Number()).ptr;
        return std::string(buffer, end);
    }
    case ValueKind::Text:
        return value.Text();
    case ValueKind::Timestamp:
        return FormatIsoDateTime(value.DateTimeValue());
    case ValueKind::Bool:
    case ValueKind::Bytes:
        break;
    }
    throw RunError("PostgreSQL: a query value must be text, a number or a date-time");
}

// The statement with PostgreSQL's numbered markers ($1, $2, ...) for the "?" markers outside
// quoted text and names; `count` is set to their number.
std::string NumberedMarkers(std::string_view sql, int& count) {
    std::string text;
    text.reserve(sql.size() + 8);
    char quote = 0;
    count = 0;
    for (const char c : sql) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            text += '$';
            text += std::to_string(++count);
            continue;
        }
        text += c;
    }
    return text;
}

class PgCursor final : public PreparedQuery {
public:
    // Runs `sql` at once.
    PgCursor(PGconn* connection, std::string sql) : connection_(connection), sql_(std::move(sql)) {
        Send();
    }

    // Runs the statement prepared under `name` once Run() gives its values.
    PgCursor(PGconn* connection, std::string name, int parameterCount)
        : connection_(connection), name_(std::move(name)), parameterCount_(parameterCount),
          done_(true) {}

    PgCursor(const PgCursor&) = delete;
    PgCursor& operator=(const PgCursor&) = delete;

    // Whatever the statement still has to send is read and dropped, so the connection is ready
    // for the next one.
    ~PgCursor() override { Drain(); }

    const std::vector<std::string>& ColumnNames() const override { return names_; }

    bool Fetch(std::vector<Value>& row) override {
        if (!pending_) {
            if (done_) {
                return false;
            }
            NextResult();
            if (done_) {
                return false;
            }
        }
        const Result result = std::move(pending_);
        for (int column = 0; column < static_cast<int>(kinds_.size()); ++column) {
            ReadCell(result.get(), column, row[static_cast<std::size_t>(column)]);
        }
        return true;
    }

    void Restart() override {
        Drain();
        Send();
    }

    void Run(std::span<const Value> parameters) override {
        Drain();
        if (parameters.size() != static_cast<std::size_t>(parameterCount_)) {
            throw RunError("PostgreSQL: the query takes " + std::to_string(parameterCount_) +
                           " values, not " + std::to_string(parameters.size()));
        }
        parameters_.clear();
        for (const Value& value : parameters) {
            parameters_.push_back(ParameterText(value));
        }
        Send();
    }

    void EndRun() override {
        Drain();
        pending_.reset();
        done_ = true;
    }

private:
    // Sends the statement in one round trip and reads its first result, which names the
    // columns (and holds the first row, if there is one).
    void Send() {
        done_ = false;
        pending_.reset();
        std::vector<const char*> values;
        for (const auto& parameter : parameters_) {
            values.push_back(parameter ? parameter->c_str() : nullptr);
        }
        const int sent = name_.empty() ? PQsendQuery(connection_, sql_.c_str())
                                       : PQsendQueryPrepared(connection_,
                                                             name_.c_str(),
                                                             static_cast<int>(values.size()),
                                                             values.data(),
                                                             nullptr,
                                                             nullptr,
                                                             0);
        if (sent == 0) {
            throw RunError("PostgreSQL: the query failed: " +
                           FoldToOneLine(PQerrorMessage(connection_)));
        }
        sending_ = true;
        // Rows arrive one at a time, so a long result never sits in memory whole.
        (void)PQsetSingleRowMode(connection_);
        Result first(PQgetResult(connection_));
        const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
        if (first == nullptr || IsError(status)) {
            const std::string text =
                first ? ResultErrorText(first.get()) : FoldToOneLine(PQerrorMessage(connection_));
            Fail(text);
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            EndCopy(status);
            Drain();
            throw RunError("PostgreSQL: the statement returned no rows and columns; only "
                           "queries that read rows can be run");
        }
        const int columns = PQnfields(first.get());
        names_.clear();
        kinds_.clear();
        for (int column = 0; column < columns; ++column) {
            names_.emplace_back(PQfname(first.get(), column));
            kinds_.push_back(KindOf(PQftype(first.get(), column)));
        }
        if (status == PGRES_SINGLE_TUPLE) {
            pending_ = std::move(first);
        } else {
            Finish();
        }
    }

    // The next row into pending_, or the end of the rows.
    void NextResult() {
        Result next(PQgetResult(connection_));
        const ExecStatusType status = next ? PQresultStatus(next.get()) : PGRES_TUPLES_OK;
        if (status == PGRES_SINGLE_TUPLE) {
            pending_ = std::move(next);
            return;
        }
        if (next && IsError(status)) {
            Fail(ResultErrorText(next.get()));
        }
        Finish();
    }

    [[noreturn]] void Fail(const std::string& text) {
        done_ = true;
        Drain();
        RunCommands(connection_, TransactionRestart(), "cannot go on after a failed query");
        throw RunError("PostgreSQL: the query failed: " + text);
    }

    // Only the first result set is read; results of further statements in the same text are
    // dropped.
    void Finish() {
        done_ = true;
        Drain();
    }

    // A COPY that the statement started is ended: what it sends is dropped, nothing is sent.
    void EndCopy(ExecStatusType status) {
        if (status == PGRES_COPY_OUT) {
            char* buffer = nullptr;
            while (PQgetCopyData(connection_, &buffer, 0) > 0) {
                PQfreemem(buffer);
            }
        } else if (status == PGRES_COPY_IN) {
            (void)PQputCopyEnd(connection_, "refused: the export only reads");
        }
    }

    void Drain() noexcept {
        if (!sending_) {
            return;
        }
        while (PGresult* result = PQgetResult(connection_)) {
            const ExecStatusType status = PQresultStatus(result);
            PQclear(result);
            if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN) {
                EndCopy(status);
            }
        }
        sending_ = false;
    }

    void ReadCell(const PGresult* result, int column, Value& out) const {
        if (PQgetisnull(result, 0, column) != 0) {
            out.SetNull();
            return;
        }
        const std::string_view text(PQgetvalue(result, 0, column),
                                    static_cast<std::size_t>(PQgetlength(result, 0, column)));
        switch (kinds_[static_cast<std::size_t>(column)]) {
        case ColumnKind::Integer: {
            std::int64_t value = 0;
            if (ParseInteger(text, value)) {
                out.SetInteger(value);
                return;
            }
            break;
        }
        case ColumnKind::Number: {
            double value = 0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
            if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) {
                out.SetNumber(value);
                return;
            }
            break;
        }
        case ColumnKind::Timestamp:
            if (const auto value = ParseIsoDateTime(WithoutZone(text))) {
                out.SetDateTime(*value);
                return;
            }
            break;
        case ColumnKind::Time:
            if (const auto value = ParseTimeOfDay(text)) {
                out.SetDateTime(*value);
                return;
            }
            break;
        case ColumnKind::Bool:
            out.SetBool(text == "t");
            return;
        case ColumnKind::Bytes:
            if (SetHexBytes(text, out)) {
                return;
            }
            break;
        case ColumnKind::Text:
            out.SetText(text);
            return;
        }
        throw RunError("PostgreSQL: cannot read the value \"" + std::string(text) +
                       "\" of column " + names_[static_cast<std::size_t>(column)]);
    }

    // bytea in hex form: "\x" and two hex digits per byte.
    static bool SetHexBytes(std::string_view text, Value& out) {
        if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) {
            return false;
        }
        std::vector<unsigned char> bytes;
        bytes.reserve((text.size() - 2) / 2);
        for (std::size_t i = 2; i < text.size(); i += 2) {
            const int high = HexDigit(text[i]);
            const int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        }
        out.SetBytes(bytes.data(), bytes.size());
        return true;
    }

    PGconn* connection_;
    std::string sql_;
    // A prepared statement's name and the text of its values (nullopt for Null).
    std::string name_;
    int parameterCount_ = 0;
    std::vector<std::optional<std::string>> parameters_;
    std::vector<std::string> names_;
    std::vector<ColumnKind> kinds_;
    Result pending_;
    bool sending_ = false;
    bool done_ = false;
};

// Cursors hold this connection: they end before Close() or the backend does, as DbSession's
// member order ensures.
class PgBackend final : public DbBackend {
public:
    explicit PgBackend(const std::string& uri) : connection_(PQconnectdb(uri.c_str())) {
        if (!connection_) {
            throw RunError("PostgreSQL: cannot connect: libpq has no memory for a connection");
        }
        if (PQstatus(connection_.get()) != CONNECTION_OK) {
            throw RunError("PostgreSQL: cannot connect: " +
                           FoldToOneLine(PQerrorMessage(connection_.get())));
        }
        // Notices (a rolled-back transaction, a truncated identifier) are not the run's output.
        PQsetNoticeProcessor(
            connection_.get(), [](void*, const char*) {}, nullptr);
        RunCommands(
            connection_.get(), SessionStart(), "cannot start the run's read-only transaction");
    }

    std::unique_ptr<QueryCursor> Execute(const std::string& sql) override {
        if (!connection_) {
            throw RunError("PostgreSQL: the connection is closed");
        }
        return std::make_unique<PgCursor>(connection_.get(), sql);
    }

    // A named server-side statement, parsed and planned once for the session.
    std::unique_ptr<PreparedQuery> Prepare(const std::string& sql) override {
        if (!connection_) {
            throw RunError("PostgreSQL: the connection is closed");
        }
        std::string name = "rillfetch_" + std::to_string(++prepared_);
        int parameterCount = 0;
        const std::string text = NumberedMarkers(sql, parameterCount);
        const Result result(PQprepare(connection_.get(), name.c_str(), text.c_str(), 0, nullptr));
        if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            const std::string reason = result ? ResultErrorText(result.get())
                                              : FoldToOneLine(PQerrorMessage(connection_.get()));
            RunCommands(
                connection_.get(), TransactionRestart(), "cannot go on after a failed query");
            throw RunError("PostgreSQL: the query failed: " + reason);
        }
        return std::make_unique<PgCursor>(connection_.get(), std::move(name), parameterCount);
    }

    // ISO text, which PostgreSQL reads the same way under every DateStyle.
    std::string DateTimeLiteral(DateTime value) const override {
        return "'" + FormatIsoDateTime(value) + "'";
    }

    // Rolls the run's transaction back, so that nothing a statement did stays, and
    // disconnects.
    void Close() override {
        if (!connection_) {
            return;
        }
        const Connection closing = std::move(connection_);
        RunCommands(closing.get(), "ROLLBACK", "cannot roll back the run's transaction");
    }

private:
    Connection connection_;
    int prepared_ = 0;
};

} // namespace

std::unique_ptr<DbBackend> OpenPgBackend(const std::string& uri) {
    return std::make_unique<PgBackend>(uri);
}

} // namespace rill
