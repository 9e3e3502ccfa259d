#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/run_error.hpp"
#include "common/text.hpp"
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

// A statement dropped from a pipeline after an earlier failure counts as failed too.
bool IsError(ExecStatusType status) {
    return status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR ||
           status == PGRES_FATAL_ERROR || status == PGRES_PIPELINE_ABORTED;
}

// How long the server may stay silent while the run waits for it: a frozen server or a
// statement that runs for ever would otherwise hold a scheduled run (and its DSS file) for
// good. Measured on the steady clock, so that a test can speed it up from outside.
constexpr auto kSilenceLimit = std::chrono::minutes(10);
constexpr const char* kSilenceText = "10 minutes";
// A cancel request goes to the server on a connection of its own; a server that does not
// answer it is not waited for longer than this.
constexpr int kCancelWaitSteps = 20;
constexpr int kCancelStepMs = 100;

// Asks the server to cancel the running statement, waiting a little for it to be delivered.
void CancelQuietly(PGconn* connection) {
    PGcancel* cancel = PQgetCancel(connection);
    if (cancel == nullptr) {
        return;
    }
    auto delivered = std::make_shared<std::promise<void>>();
    std::future<void> done = delivered->get_future();
    std::thread([cancel, delivered] {
        char error[256];
        (void)PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
        delivered->set_value();
    }).detach();
    for (int step = 0; step < kCancelWaitSteps; ++step) {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            return;
        }
        (void)poll(nullptr, 0, kCancelStepMs);
    }
}

// The connection and every wait on it. The socket is non-blocking: the run waits for the
// server in poll(), which ends a silence longer than kSilenceLimit by cancelling the statement
// and dropping the connection, so that no wait of a run is without end.
class Wire {
public:
    explicit Wire(Connection connection) : connection_(std::move(connection)) {
        if (PQsetnonblocking(connection_.get(), 1) != 0) {
            throw RunError("PostgreSQL: cannot make the connection non-blocking: " +
                           FoldToOneLine(PQerrorMessage(connection_.get())));
        }
    }

    PGconn* Get() const {
        if (!connection_) {
            throw RunError("PostgreSQL: the connection is closed");
        }
        return connection_.get();
    }
    bool IsOpen() const { return connection_ != nullptr; }
    bool Lost() const { return !connection_ || PQstatus(connection_.get()) == CONNECTION_BAD; }
    Connection Release() { return std::move(connection_); }

    // Sends what a PQsend... call left in libpq's buffer.
    void Flush() {
        PGconn* connection = Get();
        for (;;) {
            const int pending = PQflush(connection);
            if (pending == 0) {
                return;
            }
            if (pending < 0) {
                throw RunError("PostgreSQL: cannot send to the server: " +
                               FoldToOneLine(PQerrorMessage(connection)));
            }
            // The server may be waiting for us to read before it reads again.
            if (Wait(POLLOUT | POLLIN) & POLLIN) {
                (void)PQconsumeInput(connection);
            }
        }
    }

    // The next result of the statements sent, nullptr after the last one of a statement; waits
    // for the server at most kSilenceLimit without a byte.
    Result NextResult() {
        PGconn* connection = Get();
        Flush();
        while (PQisBusy(connection) != 0) {
            Wait(POLLIN);
            if (PQconsumeInput(connection) == 0) {
                break; // the connection failed: PQgetResult says how
            }
        }
        return Result(PQgetResult(connection));
    }

    // Runs commands that return no rows; throws RunError saying `what` failed.
    void RunCommands(const std::string& sql, const char* what) {
        DiscardPipeline();
        if (PQsendQuery(Get(), sql.c_str()) == 0) {
            throw RunError(std::string("PostgreSQL: ") + what + ": " +
                           FoldToOneLine(PQerrorMessage(Get())));
        }
        std::string failure;
        while (Result result = NextResult()) {
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_COMMAND_OK && failure.empty()) {
                failure = IsError(status) ? ResultErrorText(result.get())
                                          : "the server answered with rows";
            }
        }
        if (failure.empty() && PQstatus(Get()) == CONNECTION_BAD) {
            failure = FoldToOneLine(PQerrorMessage(Get()));
        }
        if (!failure.empty()) {
            throw RunError(std::string("PostgreSQL: ") + what + ": " + failure);
        }
    }

    // Statements sent in pipeline mode whose results are not all read, in the order sent.
    enum class Sent { Query, Prepare, Sync };

    void EnterPipeline() {
        if (inPipeline_) {
            return;
        }
        if (PQenterPipelineMode(Get()) != 1) {
            throw RunError("PostgreSQL: cannot send statements ahead: " +
                           FoldToOneLine(PQerrorMessage(Get())));
        }
        inPipeline_ = true;
    }
    bool PipelineActive() const { return !sent_.empty() || unsynced_; }
    // Notes a statement sent in the pipeline and asks the server to send its answer as soon as
    // it has it, rather than when a sync point comes: the rows of a statement never wait for
    // the ones after it (a slow or frozen one among them).
    void Record(Sent what) {
        sent_.push_back(what);
        unsynced_ = true;
        if (PQsendFlushRequest(Get()) != 1) {
            throw RunError("PostgreSQL: cannot send to the server: " +
                           FoldToOneLine(PQerrorMessage(Get())));
        }
    }

    // Asks the server to answer everything sent so far.
    void SyncPipeline() {
        if (!unsynced_) {
            return;
        }
        if (PQpipelineSync(Get()) != 1) {
            throw RunError("PostgreSQL: cannot send to the server: " +
                           FoldToOneLine(PQerrorMessage(Get())));
        }
        sent_.push_back(Sent::Sync);
        unsynced_ = false;
    }

    // Reads what comes before the next query's results: sync points, and the answers of
    // statements compiled in the pipeline (whose failure is the query's).
    void AdvanceToQuery() {
        SyncPipeline();
        while (!sent_.empty()) {
            const Sent what = sent_.front();
            sent_.pop_front();
            if (what == Sent::Query) {
                return;
            }
            if (what == Sent::Sync) {
                (void)NextResult();
                continue;
            }
            std::string failure;
            while (const Result result = NextResult()) {
                const ExecStatusType status = PQresultStatus(result.get());
                if (status != PGRES_COMMAND_OK && failure.empty()) {
                    failure = IsError(status) ? ResultErrorText(result.get())
                                              : "the server did not compile the statement";
                }
            }
            if (!failure.empty()) {
                RecoverFromFailure();
                throw RunError("PostgreSQL: the query failed: " + failure);
            }
        }
        throw RunError("PostgreSQL: no statement was sent ahead");
    }

    // Reads and drops the results of everything sent and not read, leaves pipeline mode and,
    // when a statement failed, goes on in a new transaction.
    void DiscardPipeline() {
        if (!inPipeline_ || Lost()) {
            sent_.clear();
            unsynced_ = false;
            inPipeline_ = false;
            return;
        }
        SyncPipeline();
        while (!sent_.empty() && !Lost()) {
            const Sent what = sent_.front();
            sent_.pop_front();
            if (what == Sent::Sync) {
                (void)NextResult();
                continue;
            }
            while (NextResult()) {
            }
        }
        sent_.clear();
        if (!Lost()) {
            (void)PQexitPipelineMode(Get());
        }
        inPipeline_ = false;
    }

    // After a failed statement: the statements sent after it are dropped, and the session goes
    // on in a new transaction (with a new snapshot), so that the run can still read what it
    // needs after an error.
    void RecoverFromFailure() {
        DiscardPipeline();
        if (!Lost() && PQtransactionStatus(Get()) == PQTRANS_INERROR) {
            RunCommands(TransactionRestart(), "cannot go on after a failed query");
        }
    }

private:
    // Waits until the socket is ready for `events`; the revents seen.
    short Wait(short events) {
        const int socket = PQsocket(connection_.get());
        if (socket < 0) {
            throw RunError("PostgreSQL: the connection to the server is lost");
        }
        const auto deadline = std::chrono::steady_clock::now() + kSilenceLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                Abandon();
            }
            pollfd descriptor{socket, events, 0};
            const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return descriptor.revents;
            }
            if (ready < 0 && errno != EINTR) {
                throw RunError(std::string("PostgreSQL: cannot wait for the server: ") +
                               std::strerror(errno));
            }
        }
    }

    [[noreturn]] void Abandon() {
        CancelQuietly(connection_.get());
        connection_.reset();
        throw RunError(std::string("PostgreSQL: the server sent nothing for ") + kSilenceText +
                       "; the statement was cancelled and the connection closed");
    }

    Connection connection_;
    std::deque<Sent> sent_;
    bool inPipeline_ = false;
    bool unsynced_ = false;
};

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
    PgCursor(Wire& wire, std::string sql) : wire_(wire), sql_(std::move(sql)) { Send(); }

    // Runs the statement prepared under `name` once Run() gives its values.
    PgCursor(Wire& wire, std::string name, int parameterCount)
        : wire_(wire), name_(std::move(name)), parameterCount_(parameterCount), done_(true) {}

    // Reads the results of the oldest statement sent ahead in the wire's pipeline.
    enum class SentAhead { Tag };
    PgCursor(Wire& wire, SentAhead /*tag*/) : wire_(wire), sentAhead_(true) {
        sending_ = true;
        ReadFirst();
    }

    PgCursor(const PgCursor&) = delete;
    PgCursor& operator=(const PgCursor&) = delete;

    // Whatever the statement still has to send is read and dropped, so the connection is ready
    // for the next one.
    ~PgCursor() override { Drain(); }

    const std::string& Name() const { return name_; }
    int ParameterCount() const { return parameterCount_; }

    const std::vector<std::string>& ColumnNames() const override { return names_; }

    bool Fetch(std::vector<Value>& row) override {
        while (row_ >= rows_) {
            if (done_) {
                return false;
            }
            NextResult();
        }
        for (int column = 0; column < static_cast<int>(kinds_.size()); ++column) {
            ReadCell(current_.get(), row_, column, row[static_cast<std::size_t>(column)]);
        }
        ++row_;
        return true;
    }

    void Restart() override {
        if (sentAhead_) {
            throw RunError("PostgreSQL: a query sent ahead cannot be read again");
        }
        Drain();
        Send();
    }

    void Run(std::span<const Value> parameters) override {
        Drain();
        CheckCount(parameters.size());
        parameters_ = ParameterTexts(parameters);
        Send();
    }

    void EndRun() override {
        Drain();
        Clear();
        done_ = true;
    }

    void CheckCount(std::size_t count) const {
        if (count != static_cast<std::size_t>(parameterCount_)) {
            throw RunError("PostgreSQL: the query takes " + std::to_string(parameterCount_) +
                           " values, not " + std::to_string(count));
        }
    }

    static std::vector<std::optional<std::string>>
    ParameterTexts(std::span<const Value> parameters) {
        std::vector<std::optional<std::string>> texts;
        texts.reserve(parameters.size());
        for (const Value& value : parameters) {
            texts.push_back(ParameterText(value));
        }
        return texts;
    }

private:
    void Clear() {
        current_.reset();
        row_ = 0;
        rows_ = 0;
    }

    // Sends the statement in one round trip and reads its first result, which names the
    // columns (and holds the first rows, if there are any).
    void Send() {
        wire_.DiscardPipeline();
        PGconn* const connection = wire_.Get();
        std::vector<const char*> values;
        for (const auto& parameter : parameters_) {
            values.push_back(parameter ? parameter->c_str() : nullptr);
        }
        const int sent = name_.empty() ? PQsendQuery(connection, sql_.c_str())
                                       : PQsendQueryPrepared(connection,
                                                             name_.c_str(),
                                                             static_cast<int>(values.size()),
                                                             values.data(),
                                                             nullptr,
                                                             nullptr,
                                                             0);
        if (sent == 0) {
            throw RunError("PostgreSQL: the query failed: " +
                           FoldToOneLine(PQerrorMessage(connection)));
        }
        sending_ = true;
        ReadFirst();
    }

    void ReadFirst() {
        done_ = false;
        Clear();
        PGconn* const connection = wire_.Get();
        // Rows arrive one at a time, so a long result never sits in memory whole.
        (void)PQsetSingleRowMode(connection);
        Result first = wire_.NextResult();
        const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
        if (first == nullptr || IsError(status)) {
            const std::string text =
                first ? ResultErrorText(first.get()) : FoldToOneLine(PQerrorMessage(connection));
            Fail(text);
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            EndCopy(status);
            Drain();
            wire_.DiscardPipeline();
            // COMMIT, ROLLBACK and their kind end the run's transaction; the session goes on
            // in a new one, as it began.
            if (PQtransactionStatus(connection) == PQTRANS_IDLE) {
                wire_.RunCommands(std::string(kBegin), "cannot start a new read-only transaction");
            }
            throw RunError("PostgreSQL: the statement ran but returned no rows and columns: only "
                           "queries that return rows can be exported, and what it did in the "
                           "database is undone when the run's transaction is rolled back");
        }
        const int columns = PQnfields(first.get());
        names_.clear();
        kinds_.clear();
        for (int column = 0; column < columns; ++column) {
            names_.emplace_back(PQfname(first.get(), column));
            kinds_.push_back(KindOf(PQftype(first.get(), column)));
        }
        Take(std::move(first), status);
    }

    // The rows of a result; the statement's last result ends its rows.
    void Take(Result result, ExecStatusType status) {
        rows_ = PQntuples(result.get());
        row_ = 0;
        current_ = std::move(result);
        if (status == PGRES_TUPLES_OK) {
            Finish();
        }
    }

    // The next rows into current_, or the end of the rows.
    void NextResult() {
        Result next = wire_.NextResult();
        const ExecStatusType status = next ? PQresultStatus(next.get()) : PGRES_TUPLES_OK;
        if (next && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) {
            Take(std::move(next), status);
            return;
        }
        if (next && IsError(status)) {
            Fail(ResultErrorText(next.get()));
        }
        Clear();
        Finish();
    }

    [[noreturn]] void Fail(const std::string& text) {
        done_ = true;
        Clear();
        Drain();
        wire_.RecoverFromFailure();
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
            while (PQgetCopyData(wire_.Get(), &buffer, 0) > 0) {
                PQfreemem(buffer);
            }
        } else if (status == PGRES_COPY_IN) {
            (void)PQputCopyEnd(wire_.Get(), "refused: the export only reads");
        }
    }

    // Reads the rest of this statement's results (up to the end of its answer in a pipeline).
    // Rows the caller did not read may still fail (a later row's error): the session then goes
    // on in a new transaction, and what was sent after the statement is sent again.
    void Drain() noexcept {
        if (!sending_) {
            return;
        }
        sending_ = false;
        try {
            bool failed = false;
            while (!wire_.Lost()) {
                const Result result = wire_.NextResult();
                if (!result) {
                    break;
                }
                const ExecStatusType status = PQresultStatus(result.get());
                failed = failed || IsError(status);
                if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN) {
                    EndCopy(status);
                }
            }
            if (failed) {
                wire_.RecoverFromFailure();
            }
        } catch (const RunError&) {
            // The connection is gone (the wait has closed it); there is nothing left to read.
        }
    }

    void ReadCell(const PGresult* result, int row, int column, Value& out) const {
        if (PQgetisnull(result, row, column) != 0) {
            out.SetNull();
            return;
        }
        const std::string_view text(PQgetvalue(result, row, column),
                                    static_cast<std::size_t>(PQgetlength(result, row, column)));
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
            const int high = HexDigitValue(text[i]);
            const int low = HexDigitValue(text[i + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        }
        out.SetBytes(bytes.data(), bytes.size());
        return true;
    }

    Wire& wire_;
    std::string sql_;
    // A prepared statement's name and the text of its values (nullopt for Null).
    std::string name_;
    int parameterCount_ = 0;
    std::vector<std::optional<std::string>> parameters_;
    bool sentAhead_ = false;
    std::vector<std::string> names_;
    std::vector<ColumnKind> kinds_;
    // The result being read and its next row.
    Result current_;
    int row_ = 0;
    int rows_ = 0;
    bool sending_ = false;
    bool done_ = false;
};

// libpq's pipeline mode: statements go out in the extended protocol without waiting, and a
// sync point after the last makes the server answer them all.
class PgPipeline final : public QueryPipeline {
public:
    explicit PgPipeline(Wire& wire) : wire_(wire) {}

    void Send(const std::string& sql) override {
        wire_.EnterPipeline();
        if (PQsendQueryParams(wire_.Get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) ==
            0) {
            throw RunError("PostgreSQL: the query failed: " +
                           FoldToOneLine(PQerrorMessage(wire_.Get())));
        }
        wire_.Record(Wire::Sent::Query);
    }

    void Send(PreparedQuery& query, std::span<const Value> parameters) override {
        const auto& prepared = dynamic_cast<const PgCursor&>(query);
        prepared.CheckCount(parameters.size());
        const auto texts = PgCursor::ParameterTexts(parameters);
        std::vector<const char*> values;
        values.reserve(texts.size());
        for (const auto& text : texts) {
            values.push_back(text ? text->c_str() : nullptr);
        }
        wire_.EnterPipeline();
        if (PQsendQueryPrepared(wire_.Get(),
                                prepared.Name().c_str(),
                                static_cast<int>(values.size()),
                                values.data(),
                                nullptr,
                                nullptr,
                                0) == 0) {
            throw RunError("PostgreSQL: the query failed: " +
                           FoldToOneLine(PQerrorMessage(wire_.Get())));
        }
        wire_.Record(Wire::Sent::Query);
    }

    std::unique_ptr<QueryCursor> Next() override {
        wire_.AdvanceToQuery();
        return std::make_unique<PgCursor>(wire_, PgCursor::SentAhead::Tag);
    }

    bool Active() const override { return wire_.PipelineActive(); }

    void Discard() override { wire_.DiscardPipeline(); }

private:
    Wire& wire_;
};

// Opens the connection with the run's defaults, which the URI's own parameters override: a
// connect timeout (unless PGCONNECT_TIMEOUT sets one) and TCP keepalives, so that a server
// that accepts and never answers, or a network that drops the connection silently, ends the
// run instead of holding it.
Connection Connect(const std::string& uri) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    const char* environmentTimeout = std::getenv("PGCONNECT_TIMEOUT");
    if (environmentTimeout == nullptr || *environmentTimeout == '\0') {
        keywords.push_back("connect_timeout");
        values.push_back("30");
    }
    for (const auto& [keyword, value] : {std::pair{"keepalives", "1"},
                                         std::pair{"keepalives_idle", "60"},
                                         std::pair{"keepalives_interval", "15"},
                                         std::pair{"keepalives_count", "4"}}) {
        keywords.push_back(keyword);
        values.push_back(value);
    }
    // Entries before the expanded URI are overridden by the URI's own parameters.
    keywords.push_back("dbname");
    values.push_back(uri.c_str());
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    Connection connection(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (!connection) {
        throw RunError("PostgreSQL: cannot connect: libpq has no memory for a connection");
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw RunError("PostgreSQL: cannot connect: " +
                       FoldToOneLine(PQerrorMessage(connection.get())));
    }
    return connection;
}

// Cursors hold this connection: they end before Close() or the backend does, as DbSession's
// member order ensures.
class PgBackend final : public DbBackend {
public:
    explicit PgBackend(const std::string& uri) : wire_(Connect(uri)) {
        // Notices (a rolled-back transaction, a truncated identifier) are not the run's output.
        PQsetNoticeProcessor(
            wire_.Get(), [](void*, const char*) {}, nullptr);
        // The server reports the role's superuser status when the session starts.
        const char* superuser = PQparameterStatus(wire_.Get(), "is_superuser");
        if (superuser != nullptr && std::string_view(superuser) == "on") {
            superuserRole_ = PQuser(wire_.Get());
        }
        wire_.RunCommands(SessionStart(), "cannot start the run's read-only transaction");
    }

    std::unique_ptr<QueryCursor> Execute(const std::string& sql) override {
        return std::make_unique<PgCursor>(wire_, sql);
    }

    // A named server-side statement, parsed and planned once for the session. While
    // statements are in flight it is compiled in the pipeline, its answer read in turn.
    std::unique_ptr<PreparedQuery> Prepare(const std::string& sql) override {
        PGconn* const connection = wire_.Get();
        std::string name = "rillfetch_" + std::to_string(++prepared_);
        int parameterCount = 0;
        const std::string text = NumberedMarkers(sql, parameterCount);
        if (wire_.PipelineActive()) {
            if (PQsendPrepare(connection, name.c_str(), text.c_str(), 0, nullptr) == 0) {
                throw RunError("PostgreSQL: the query failed: " +
                               FoldToOneLine(PQerrorMessage(connection)));
            }
            wire_.Record(Wire::Sent::Prepare);
            return std::make_unique<PgCursor>(wire_, std::move(name), parameterCount);
        }
        wire_.DiscardPipeline();
        if (PQsendPrepare(connection, name.c_str(), text.c_str(), 0, nullptr) == 0) {
            throw RunError("PostgreSQL: the query failed: " +
                           FoldToOneLine(PQerrorMessage(connection)));
        }
        std::string reason;
        while (const Result result = wire_.NextResult()) {
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && reason.empty()) {
                reason = ResultErrorText(result.get());
            }
        }
        if (reason.empty() && wire_.Lost()) {
            reason = FoldToOneLine(PQerrorMessage(connection));
        }
        if (!reason.empty()) {
            wire_.RecoverFromFailure();
            throw RunError("PostgreSQL: the query failed: " + reason);
        }
        return std::make_unique<PgCursor>(wire_, std::move(name), parameterCount);
    }

    // ISO text, which PostgreSQL reads the same way under every DateStyle.
    std::string DateTimeLiteral(DateTime value) const override {
        return "'" + FormatIsoDateTime(value) + "'";
    }

    std::optional<std::string> SuperuserRole() const override { return superuserRole_; }
    bool ConnectionLost() const override { return wire_.Lost(); }
    QueryPipeline* Pipeline() override { return wire_.Lost() ? nullptr : &pipeline_; }

    // Rolls the run's transaction back, so that nothing a statement did stays, and
    // disconnects. A lost connection has nothing left to roll back: the server did so.
    void Close() override {
        if (!wire_.IsOpen()) {
            return;
        }
        if (!wire_.Lost()) {
            try {
                wire_.RunCommands("ROLLBACK", "cannot roll back the run's transaction");
            } catch (...) {
                wire_.Release();
                throw;
            }
        }
        wire_.Release();
    }

private:
    Wire wire_;
    PgPipeline pipeline_{wire_};
    int prepared_ = 0;
    std::optional<std::string> superuserRole_;
};

} // namespace

std::unique_ptr<DbBackend> OpenPgBackend(const std::string& uri) {
    return std::make_unique<PgBackend>(uri);
}

} // namespace rill
