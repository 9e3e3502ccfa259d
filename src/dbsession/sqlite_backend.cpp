// The built-in engine for connection strings that name the SQLite 3 driver: the database file
// is opened read-only and statements that would write are refused before they run.
#include <memory>
#include <span>
#include <string>

#include <sqlite3.h>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "dbsession/backend.hpp"

namespace rill {

namespace {

// A loader that commits to the database holds it for a moment; a run that meets it waits this
// long for the lock instead of failing at once.
constexpr int kBusyTimeoutMs = 30'000;

// Deleters for the owning handles: close_v2 and finalize run whenever a handle leaves scope,
// including when a RunError is thrown partway through a call.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Throws with the connection's last SQLite message; a null connection, which open could not
// allocate, reports out of memory instead.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw RunError("SQLite: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

enum class ColumnStyle { Plain, DateTime, Bool };

// How a column's declared type asks its values to be read: SQLite keeps date-times as ISO
// text in columns declared DATETIME, TIMESTAMP or DATE.
ColumnStyle StyleOf(const char* declared) {
    // No declared type, as for an expression column such as count(*), reads values exactly as they
    // are stored.
    if (declared == nullptr) {
        return ColumnStyle::Plain;
    }
    const std::string upper = ToUpperAscii(declared);
    // These are substring tests on the upper-cased type, so DATETIME, DATE and TIMESTAMP all give
    // DateTime. This test runs before the BOOL test, so a type naming both is DateTime.
    if (upper.find("DATE") != std::string::npos || upper.find("TIMESTAMP") != std::string::npos) {
        return ColumnStyle::DateTime;
    }
    // BOOL also matches BOOLEAN, but BIT counts only as the whole type, so BIT VARYING stays
    // Plain.
    if (upper.find("BOOL") != std::string::npos || upper == "BIT") {
        return ColumnStyle::Bool;
    }
    return ColumnStyle::Plain;
}

// Walks one prepared statement row by row. The constructor reads names and styles once, Run binds
// parameters, Fetch steps, and Restart or EndRun reset the statement for reuse.
class SqliteCursor final : public PreparedQuery {
public:
    SqliteCursor(sqlite3* db, StatementHandle statement)
        : db_(db), statement_(std::move(statement)) {
        const int count = sqlite3_column_count(statement_.get());
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement_.get(), i);
            names_.emplace_back(name ? name : "");
            styles_.push_back(StyleOf(sqlite3_column_decltype(statement_.get(), i)));
        }
    }

    const std::vector<std::string>& ColumnNames() const override { return names_; }

    // row must already hold one Value per column. Each is overwritten in place, so a caller may
    // reuse the same row vector across Fetch calls.
    bool Fetch(std::vector<Value>& row) override {
        // After SQLITE_DONE the statement is not stepped again, so further calls keep returning
        // false until Run or Restart.
        if (done_) {
            return false;
        }
        sqlite3_stmt* stmt = statement_.get();
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        // Any other code is a failure, for example SQLITE_BUSY once the busy timeout has run out.
        if (rc != SQLITE_ROW) {
            Fail(db_, "query failed");
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            ReadColumn(stmt, static_cast<int>(i), styles_[i], row[i]);
        }
        return true;
    }

    // Rewinds to the first row; the bound parameters stay, because a reset does not clear
    // bindings.
    void Restart() override {
        sqlite3_reset(statement_.get());
        done_ = false;
    }

    void Run(std::span<const Value> parameters) override {
        sqlite3_stmt* stmt = statement_.get();
        // The reset comes before binding because SQLite refuses new bindings on a statement that
        // has been stepped and not reset.
        sqlite3_reset(stmt);
        done_ = false;
        if (parameters.size() != static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt))) {
            throw RunError("SQLite: the query takes " +
                           std::to_string(sqlite3_bind_parameter_count(stmt)) + " values, not " +
                           std::to_string(parameters.size()));
        }
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            // SQLite numbers parameters from 1, so parameters[0] binds to ?1.
            if (Bind(stmt, static_cast<int>(i) + 1, parameters[i]) != SQLITE_OK) {
                Fail(db_, "cannot pass a value to the query");
            }
        }
    }

    // Resets the statement so it stops holding its read, and marks it done so that Fetch returns
    // false until Run or Restart.
    void EndRun() override {
        sqlite3_reset(statement_.get());
        done_ = true;
    }

private:
    // Converts one Value to its SQLite binding. SQLITE_TRANSIENT makes SQLite copy the text, which
    // the Timestamp case needs because its string ends with the case block.
    static int Bind(sqlite3_stmt* stmt, int number, const Value& value) {
        switch (value.Kind()) {
        case ValueKind::Null:
            return sqlite3_bind_null(stmt, number);
        case ValueKind::Integer:
            return sqlite3_bind_int64(stmt, number, value.Integer());
        case ValueKind::Number:
            return sqlite3_bind_double(stmt, number, value.Number());
        case ValueKind::Text:
            return sqlite3_bind_text64(stmt,
                                       number,
                                       value.Text().data(),
                                       value.Text().size(),
                                       SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        case ValueKind::Timestamp: {
            // Date-times are kept as ISO text, which compares in time order.
            const std::string text = FormatIsoDateTime(value.DateTimeValue());
            return sqlite3_bind_text64(
                stmt, number, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case ValueKind::Bool:
        case ValueKind::Bytes:
            break;
        }
        throw RunError("SQLite: a query value must be text, a number or a date-time");
    }

    // Chooses by the type stored in this row, not the declared type. The style only reinterprets
    // integers as yes/no values and ISO text as date-times.
    static void ReadColumn(sqlite3_stmt* stmt, int i, ColumnStyle style, Value& out) {
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            out.SetNull();
            return;
        case SQLITE_INTEGER: {
            const sqlite3_int64 value = sqlite3_column_int64(stmt, i);
            if (style == ColumnStyle::Bool) {
                out.SetBool(value != 0);
            } else {
                out.SetInteger(value);
            }
            return;
        }
        case SQLITE_FLOAT:
            out.SetNumber(sqlite3_column_double(stmt, i));
            return;
        case SQLITE_BLOB: {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            out.SetBytes(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            return;
        }
        // For SQLITE_TEXT, the byte count is taken after sqlite3_column_text, so it measures the
        // UTF-8 form just produced.
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const std::string_view view(text,
                                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            // Text in a date-time column that does not parse, such as an empty string, is kept as
            // text rather than failing.
            if (style == ColumnStyle::DateTime) {
                if (const auto parsed = ParseIsoDateTime(view)) {
                    out.SetDateTime(*parsed);
                    return;
                }
            }
            out.SetText(view);
            return;
        }
        }
    }

    sqlite3* db_;
    StatementHandle statement_;
    std::vector<std::string> names_;
    std::vector<ColumnStyle> styles_;
    bool done_ = false;
};

// Returns true for a tail of only blanks and semicolons. "SELECT 1;" passes, while "SELECT 1;
// SELECT 2" or a trailing comment counts as more text.
bool OnlyWhiteSpaceAndSemicolons(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') {
            return false;
        }
    }
    return true;
}

// Holds one read-only connection. Closing fails while any cursor it handed out is alive, because
// sqlite3_close refuses unfinalized statements.
class SqliteBackend final : public DbBackend {
public:
    explicit SqliteBackend(const std::string& path) {
        if (path.empty()) {
            throw RunError("SQLite: the connection string names no database file (Database=)");
        }
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(
            path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        // The handle is owned before rc is checked: a failed open can still return a handle, which
        // carries the error message and must be closed.
        db_.reset(raw);
        if (rc != SQLITE_OK) {
            Fail(db_.get(), "cannot open database " + path);
        }
        sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
        // A file that is not a database opens without complaint; reading its schema tells.
        if (sqlite3_exec(
                db_.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            Fail(db_.get(), "cannot read database " + path);
        }
    }

    std::unique_ptr<QueryCursor> Execute(const std::string& sql) override { return Prepare(sql); }

    std::unique_ptr<PreparedQuery> Prepare(const std::string& sql) override {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(
                db_.get(), sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, &tail) !=
            SQLITE_OK) {
            Fail(db_.get(), "cannot run query");
        }
        StatementHandle statement(raw);
        // Text that is only blanks or comments prepares successfully but yields a null statement.
        if (!statement) {
            throw RunError("SQLite: the query text holds no statement");
        }
        if (tail != nullptr && !OnlyWhiteSpaceAndSemicolons(tail)) {
            throw RunError("SQLite: only one statement can be run at a time");
        }
        // sqlite3_stmt_readonly is false for INSERT, UPDATE, CREATE and the like, so those never
        // reach a cursor; the read-only open backs this up.
        if (!sqlite3_stmt_readonly(statement.get())) {
            throw RunError("SQLite: the session is read-only; statements that change the "
                           "database are refused");
        }
        return std::make_unique<SqliteCursor>(db_.get(), std::move(statement));
    }

    std::string DateTimeLiteral(DateTime value) const override {
        std::string literal(1, '\'');
        literal += FormatIsoDateTime(value);
        literal += '\'';
        return literal;
    }

    // If the close fails, Fail throws before release, so the handle stays owned and its deleter
    // closes it later.
    void Close() override {
        if (db_ && sqlite3_close(db_.get()) != SQLITE_OK) {
            Fail(db_.get(), "cannot close database");
        }
        (void)db_.release();
    }

private:
    DatabaseHandle db_;
};

} // namespace

std::unique_ptr<DbBackend> OpenSqliteBackend(const std::string& databasePath) {
    return std::make_unique<SqliteBackend>(databasePath);
}

} // namespace rill
