#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/date_time.hpp"
#include "dbsession/value.hpp"

namespace rill {

class DbBackend;
class QueryCursor;
class PreparedQuery;
class QueryPipeline;

// The one database session of a run: one connection and one result set that every query of
// the run is opened into. A forward walk streams rows from the database; the rows are held in
// memory only when MoveLast or RecordCount asks for the whole result.
class DbSession {
public:
    DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;
    ~DbSession();

    // Reads the connection setup file of the program directory and opens the connection.
    void OpenSession(const std::string& programDirectory);
    // Opens the connection from a connection string directly.
    void OpenConnection(const std::string& connectionString);

    bool IsOpen() const { return backend_ != nullptr; }
    // True once the connection to the database server is gone: the session can run nothing
    // more, and closing it has nothing to undo.
    bool ConnectionLost() const;
    // What the user should know about the session that does not stop the run (a superuser
    // role), each told once: the list is emptied.
    std::vector<std::string> TakeWarnings();
    const std::string& ConnectionString() const { return connectionString_; }
    // The literal for a date-time value that the connected database compares correctly.
    std::string DateTimeLiteral(DateTime value) const;

    void OpenQuery(const std::string& sql);
    // Opens a query of the program's own making with values for its "?" markers. The
    // statement is compiled on its first use and kept for the session, so that a query run
    // once per series is compiled once.
    void OpenQuery(const std::string& sql, std::span<const Value> parameters);
    // Queries queued to be sent ahead, opened later in the order queued with OpenQueuedQuery.
    // Where the connection pipelines (the built-in PostgreSQL client), the queued queries go to
    // the server together when the first of them is opened, and the run waits once for all of
    // them; elsewhere each runs when it is opened. A lone queued query runs as OpenQuery runs it.
    void QueueQuery(const std::string& sql);
    void QueueQuery(const std::string& sql, std::span<const Value> parameters);
    // Opens the oldest queued query as OpenQuery opens a query. Queries that the connection
    // dropped after a failure before them are sent again.
    void OpenQueuedQuery();
    std::size_t QueuedQueries() const { return queue_.size(); }
    // Forgets the queued queries; the answers of those already sent are read and dropped.
    void DropQueuedQueries();
    // How many series a run queues ahead: more than one only where the connection pipelines,
    // so that elsewhere queries run in the order a one-at-a-time run has always used, and
    // never for a superuser role.
    std::size_t SendAheadWindow() const;
    // Caps the send-ahead window (1: one query at a time), for comparing the two.
    void LimitSendAhead(std::size_t window) { sendAheadLimit_ = window; }
    bool QueryIsOpen() const { return cursor_ != nullptr; }
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    std::int64_t RecordCount();
    const Value& Field(int index) const;
    int FieldCount() const;
    const std::string& FieldName(int index) const;
    void CloseQuery();
    void CloseSession();

private:
    void RequireQuery(const char* operation) const;
    void Materialize();
    const std::vector<Value>& CurrentRow() const;
    void StartRows();
    PreparedQuery& PreparedFor(const std::string& sql);

    void SendQueued(QueryPipeline& pipeline);

    struct Queued {
        std::string sql;
        std::vector<Value> parameters;
        bool compiled = false;
        bool sent = false;
    };

    struct Prepared {
        std::string sql;
        std::unique_ptr<PreparedQuery> query;
    };

    std::string connectionString_;
    std::unique_ptr<DbBackend> backend_;
    std::vector<std::string> warnings_;
    std::deque<Queued> queue_;
    std::size_t sendAheadLimit_ = SIZE_MAX;
    // Compiled statements, the most recently used last; they end before the backend.
    std::vector<Prepared> prepared_;
    // The open query: a statement run once (owned here) or one of prepared_ (running_).
    std::unique_ptr<QueryCursor> ownedCursor_;
    PreparedQuery* running_ = nullptr;
    QueryCursor* cursor_ = nullptr;
    // Streaming state: the row at position_ lives in streamRow_ unless materialized_.
    std::vector<Value> streamRow_;
    std::vector<std::vector<Value>> rows_;
    bool materialized_ = false;
    bool eof_ = true;
    std::int64_t position_ = 0;
};

} // namespace rill
