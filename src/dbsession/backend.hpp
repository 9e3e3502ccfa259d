#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.hpp"
#include "dbsession/value.hpp"

namespace rill {

// A query's rows, read forward only. Restart() runs the query again from its first row.
class QueryCursor {
public:
    virtual ~QueryCursor() = default;
    virtual const std::vector<std::string>& ColumnNames() const = 0;
    // Fills `row` (sized to the column count) with the next row; false after the last row.
    virtual bool Fetch(std::vector<Value>& row) = 0;
    virtual void Restart() = 0;
};

// A statement compiled once, with "?" markers where values go, and run once for each set of
// values. Its rows are read as a cursor's; Restart() runs it again with the same values.
class PreparedQuery : public QueryCursor {
public:
    // Runs the statement with these values (Null, Text, Integer, Number or Timestamp), first
    // dropping what is left of the run before.
    virtual void Run(std::span<const Value> parameters) = 0;
    // Drops what is left of the current run; the statement stays ready for the next Run().
    virtual void EndRun() = 0;
};

// Statements sent to the server before the results of earlier ones are read, each result read
// in the order sent: a run then waits for the server once for many statements.
class QueryPipeline {
public:
    virtual ~QueryPipeline() = default;
    virtual void Send(const std::string& sql) = 0;
    // A statement of this connection's Prepare() with values for its markers.
    virtual void Send(PreparedQuery& query, std::span<const Value> parameters) = 0;
    // The rows of the oldest statement sent and not yet opened. A failed statement throws, and
    // every statement sent after it is dropped.
    virtual std::unique_ptr<QueryCursor> Next() = 0;
    // Statements are sent whose results have not all been read.
    virtual bool Active() const = 0;
    // Reads and drops the results of every statement not opened yet.
    virtual void Discard() = 0;
};

// One open database connection. Errors are RunError with the component's own text.
class DbBackend {
public:
    virtual ~DbBackend() = default;
    // Runs a statement that only reads; one that would change the database is refused.
    virtual std::unique_ptr<QueryCursor> Execute(const std::string& sql) = 0;
    // Compiles a query of the program's own making, to be run with values for its markers.
    virtual std::unique_ptr<PreparedQuery> Prepare(const std::string& sql) = 0;
    // The date-time literal (quotes or escape included) that this database compares correctly
    // with its own date-time columns.
    virtual std::string DateTimeLiteral(DateTime value) const = 0;
    // The role the session logged in as when it is a database superuser, whom a read-only
    // transaction does not stop from acting outside the database; nullopt otherwise or where
    // the database has no such notion.
    virtual std::optional<std::string> SuperuserRole() const { return std::nullopt; }
    // True once the connection to the server is gone (lost, or dropped after a silent server).
    virtual bool ConnectionLost() const { return false; }
    // The connection's pipeline where it can send statements ahead; nullptr where it cannot.
    virtual QueryPipeline* Pipeline() { return nullptr; }
    // Closes the connection; reports a failed close.
    virtual void Close() = 0;
};

// The backend that serves a connection string on this platform.
std::unique_ptr<DbBackend> OpenBackend(const std::string& connectionString);

std::unique_ptr<DbBackend> OpenSqliteBackend(const std::string& databasePath);
std::unique_ptr<DbBackend> OpenOdbcBackend(const std::string& connectionString);
// libpq's own connection URI (postgresql://... or postgres://...), served natively.
std::unique_ptr<DbBackend> OpenPgBackend(const std::string& uri);

} // namespace rill
