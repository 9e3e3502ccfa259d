/*
 * Gives the run one database connection with a single open result set, read like a recordset:
 * OpenQuery or OpenQueuedQuery opens it, Eof, Field and MoveNext walk it, and CloseQuery closes
 * it. Rows stream one at a time from the backend's cursor until MoveFirst after a move, MoveLast
 * or RecordCount needs them all; Materialize then reads the whole result into rows_. Compiled
 * statements are kept in a short most-recently-used list and found again by their SQL text. Queued
 * queries go ahead through the backend's pipeline where there is one, each OpenQueuedQuery opens
 * the oldest, and opening a query directly drops the queue.
 */
#include "dbsession/db_session.hpp"

#include <algorithm>
#include <utility>

#include "common/run_error.hpp"
#include "dbsession/backend.hpp"
#include "dbsession/connection_string.hpp"
#include "dbsession/secret_text.hpp"
#include "dbsession/setup_file.hpp"

namespace rill {

DbSession::DbSession() = default;

DbSession::~DbSession() {
    try {
        CloseSession();
    } catch (...) {
        // The end of a run closes explicitly; here only the handles are released.
    }
}

void DbSession::OpenSession(const std::string& programDirectory) {
    OpenConnection(ReadConnectionString(programDirectory));
}

void DbSession::OpenConnection(const std::string& connectionString) {
    connectionString_ = connectionString;
    if (IsOleDbConnectionString(connectionString)) {
        throw RunError("The connection string names an OLE DB provider; on this platform it "
                       "must be an ODBC connection string (for example Driver=SQLite3;"
                       "Database=wellspan.db or DSN=wellspan)");
    }
    // The connection step's texts (libpq's, the driver manager's, the driver's) may echo the
    // setup line; its passwords never reach a message.
    try {
        backend_ = OpenBackend(connectionString);
    } catch (const RunError& error) {
        // Only RunError is rewritten: its text is scrubbed of the secrets found in the connection
        // string before it leaves.
        throw RunError(WithoutSecrets(error.what(), SecretsOf(connectionString)));
    }
    if (const auto role = backend_->SuperuserRole()) {
        warnings_.push_back(
            "the setup line connects as \"" + *role +
            "\", a PostgreSQL superuser: the run goes on, but its read-only transaction cannot "
            "stop what a superuser's statement does outside the database (COPY ... TO PROGRAM, "
            "dblink, lo_export); a role with SELECT rights only is the safe setup");
    }
}

bool DbSession::ConnectionLost() const {
    return backend_ && backend_->ConnectionLost();
}

std::vector<std::string> DbSession::TakeWarnings() {
    // Hands out the collected warnings and leaves the list empty, so each warning is taken once.
    return std::exchange(warnings_, {});
}

std::string DbSession::DateTimeLiteral(DateTime value) const {
    if (!backend_) {
        throw RunError("The database session is not open");
    }
    return backend_->DateTimeLiteral(value);
}

void DbSession::OpenQuery(const std::string& sql) {
    if (!backend_) {
        throw RunError("The database session is not open");
    }
    if (cursor_) {
        throw RunError("A query is already open in the result set");
    }
    // A direct query replaces whatever was queued: queued entries are forgotten and results
    // already in flight are read and dropped, so the connection is free for this statement.
    DropQueuedQueries();
    ownedCursor_ = backend_->Execute(sql);
    cursor_ = ownedCursor_.get();
    StartRows();
}

void DbSession::OpenQuery(const std::string& sql, std::span<const Value> parameters) {
    if (!backend_) {
        throw RunError("The database session is not open");
    }
    if (cursor_) {
        throw RunError("A query is already open in the result set");
    }
    DropQueuedQueries();
    PreparedQuery& query = PreparedFor(sql);
    query.Run(parameters);
    // running_ lets CloseQuery end this statement's run; the cursor is the statement itself, so
    // ownedCursor_ stays empty.
    running_ = &query;
    cursor_ = &query;
    StartRows();
}

namespace {
// Series queued ahead where the connection pipelines: enough that a run waits for a distant
// server a handful of times per thousand series, few enough that the statements and their
// answers in flight stay small.
constexpr std::size_t kSendAheadSeries = 256;
} // namespace

std::size_t DbSession::SendAheadWindow() const {
    // A superuser's statement may act outside the database (COPY ... TO PROGRAM, lo_export),
    // where no rollback reaches: nothing is sent ahead of a query that may still fail.
    if (!backend_ || backend_->Pipeline() == nullptr || backend_->SuperuserRole()) {
        return 1;
    }
    // sendAheadLimit_ is clamped to 1 to 256: a limit of 0 still gives 1, and 1000 gives 256.
    return std::max<std::size_t>(1, std::min(kSendAheadSeries, sendAheadLimit_));
}

void DbSession::QueueQuery(const std::string& sql) {
    queue_.push_back(Queued{sql, {}, false, false});
}

void DbSession::QueueQuery(const std::string& sql, std::span<const Value> parameters) {
    // The values are copied into the entry, so the caller's span need not stay valid until the
    // query is sent.
    queue_.push_back(Queued{sql, {parameters.begin(), parameters.end()}, true, false});
}

void DbSession::SendQueued(QueryPipeline& pipeline) {
    for (Queued& queued : queue_) {
        // Only entries not sent yet go out, so a later call sends just the newly queued ones; a
        // compiled entry is prepared or found here, when it is first sent.
        if (queued.sent) {
            continue;
        }
        if (queued.compiled) {
            pipeline.Send(PreparedFor(queued.sql), queued.parameters);
        } else {
            pipeline.Send(queued.sql);
        }
        queued.sent = true;
    }
}

void DbSession::OpenQueuedQuery() {
    if (!backend_) {
        throw RunError("The database session is not open");
    }
    if (cursor_) {
        throw RunError("A query is already open in the result set");
    }
    if (queue_.empty()) {
        throw RunError("No query is queued");
    }
    QueryPipeline* pipeline = backend_->Pipeline();
    // An idle pipeline while entries are marked sent means their results were dropped (a failed
    // statement drops every one after it); marking them unsent sends them again.
    if (pipeline != nullptr && !pipeline->Active()) {
        // Nothing is in flight: what was sent has been dropped after a failure.
        for (Queued& queued : queue_) {
            queued.sent = false;
        }
    }
    // A lone unsent query with nothing in flight gains nothing from the pipeline, so it runs
    // directly.
    const bool alone =
        queue_.size() == 1 && !queue_.front().sent && (pipeline == nullptr || !pipeline->Active());
    if (pipeline == nullptr || alone) {
        // Run on its own, exactly as OpenQuery runs it.
        Queued head = std::move(queue_.front());
        queue_.pop_front();
        if (head.compiled) {
            PreparedQuery& query = PreparedFor(head.sql);
            query.Run(head.parameters);
            running_ = &query;
            cursor_ = &query;
        } else {
            ownedCursor_ = backend_->Execute(head.sql);
            cursor_ = ownedCursor_.get();
        }
        StartRows();
        return;
    }
    // Every unsent entry goes out before the oldest result is read, so the server works on the
    // rest while these rows are read. The head is popped because Next returns results in the order
    // sent.
    SendQueued(*pipeline);
    queue_.pop_front();
    ownedCursor_ = pipeline->Next();
    cursor_ = ownedCursor_.get();
    StartRows();
}

void DbSession::DropQueuedQueries() {
    queue_.clear();
    if (QueryPipeline* pipeline = backend_ ? backend_->Pipeline() : nullptr;
        pipeline != nullptr && pipeline->Active()) {
        pipeline->Discard();
    }
}

namespace {

// A handful of texts are run again and again; a longer list of them is not expected, and the
// oldest statements give way beyond it.
constexpr std::size_t kMaxPreparedStatements = 8;

} // namespace

PreparedQuery& DbSession::PreparedFor(const std::string& sql) {
    const auto found = std::find_if(
        prepared_.begin(), prepared_.end(), [&](const Prepared& p) { return p.sql == sql; });
    if (found != prepared_.end()) {
        // A found statement moves to the back, so the front is always the least recently used one.
        std::rotate(found, found + 1, prepared_.end());
        return *prepared_.back().query;
    }
    // Prepare runs before anything is evicted, so a failed compile leaves the list as it was; at
    // the limit of 8 the front gives way.
    auto query = backend_->Prepare(sql);
    if (prepared_.size() >= kMaxPreparedStatements) {
        prepared_.erase(prepared_.begin());
    }
    prepared_.push_back(Prepared{sql, std::move(query)});
    return *prepared_.back().query;
}

void DbSession::StartRows() {
    // The first row is fetched at once so that Eof is right before any move; streamRow_ is sized
    // to the column count, as Fetch requires.
    streamRow_.assign(cursor_->ColumnNames().size(), Value());
    rows_.clear();
    materialized_ = false;
    position_ = 0;
    try {
        eof_ = !cursor_->Fetch(streamRow_);
    } catch (...) {
        // The query is not open: its statement is let go, and the first error is the one told.
        try {
            // cursor_ is still set here, as CloseQuery needs; a failure of the close is swallowed
            // so that the fetch error is rethrown.
            CloseQuery();
        } catch (...) {
        }
        throw;
    }
}

void DbSession::RequireQuery(const char* operation) const {
    if (!cursor_) {
        throw RunError(std::string("Operation is not allowed when the result set is closed (") +
                       operation + ")");
    }
}

bool DbSession::Eof() const {
    RequireQuery("EOF");
    return eof_;
}

void DbSession::Materialize() {
    if (materialized_) {
        return;
    }
    const std::size_t columns = streamRow_.size();
    // After two MoveNext calls position_ is 2 and rows 0 and 1 are gone, so the query restarts and
    // is read from row 0; position_ stays 2 and now indexes rows_.
    if (position_ > 0) {
        // Rows already walked past are gone from a forward cursor: read the result again.
        cursor_->Restart();
        streamRow_.assign(columns, Value());
        eof_ = !cursor_->Fetch(streamRow_);
    }
    if (!eof_) {
        // The row already fetched becomes the first of rows_; later rows are fetched into one
        // buffer and copied in.
        rows_.push_back(std::move(streamRow_));
        std::vector<Value> row(columns);
        while (cursor_->Fetch(row)) {
            rows_.push_back(row);
        }
    }
    materialized_ = true;
    // position_ may lie past the last row after MoveNext reached the end, which leaves eof_ true.
    eof_ = position_ >= static_cast<std::int64_t>(rows_.size());
}

void DbSession::MoveFirst() {
    RequireQuery("MoveFirst");
    // A streamed result that has not moved already sits on its first row, so nothing needs
    // reading.
    if (!materialized_ && position_ == 0) {
        return;
    }
    Materialize();
    position_ = 0;
    eof_ = rows_.empty();
}

void DbSession::MoveLast() {
    RequireQuery("MoveLast");
    Materialize();
    // An empty result throws rather than leaving position_ at -1.
    if (rows_.empty()) {
        throw RunError("Either BOF or EOF is True: the query returned no rows (MoveLast)");
    }
    position_ = static_cast<std::int64_t>(rows_.size()) - 1;
    eof_ = false;
}

void DbSession::MoveNext() {
    RequireQuery("MoveNext");
    if (eof_) {
        throw RunError("Either BOF or EOF is True: there is no current row (MoveNext)");
    }
    ++position_;
    if (materialized_) {
        eof_ = position_ >= static_cast<std::int64_t>(rows_.size());
    } else {
        // While streaming, the next row overwrites streamRow_; earlier rows come back only through
        // Materialize.
        eof_ = !cursor_->Fetch(streamRow_);
    }
}

std::int64_t DbSession::RecordCount() {
    RequireQuery("RecordCount");
    Materialize();
    return static_cast<std::int64_t>(rows_.size());
}

const std::vector<Value>& DbSession::CurrentRow() const {
    RequireQuery("Field");
    if (eof_) {
        throw RunError("Either BOF or EOF is True: there is no current row");
    }
    // When materialized, eof_ is false only while position_ is below rows_.size(), so the index is
    // in range.
    return materialized_ ? rows_[static_cast<std::size_t>(position_)] : streamRow_;
}

const Value& DbSession::Field(int index) const {
    const auto& row = CurrentRow();
    if (index < 0 || static_cast<std::size_t>(index) >= row.size()) {
        throw RunError("Item cannot be found in the collection: the query has no column " +
                       std::to_string(index));
    }
    return row[static_cast<std::size_t>(index)];
}

int DbSession::FieldCount() const {
    RequireQuery("FieldCount");
    // The names come from the cursor, so they are there even after the last row.
    return static_cast<int>(cursor_->ColumnNames().size());
}

const std::string& DbSession::FieldName(int index) const {
    RequireQuery("FieldName");
    const auto& names = cursor_->ColumnNames();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        throw RunError("Item cannot be found in the collection: the query has no column " +
                       std::to_string(index));
    }
    return names[static_cast<std::size_t>(index)];
}

void DbSession::CloseQuery() {
    RequireQuery("Close");
    // The cursor is cleared before EndRun, so the result set counts as closed even when ending the
    // run throws.
    cursor_ = nullptr;
    ownedCursor_.reset();
    if (running_ != nullptr) {
        try {
            // std::exchange clears running_ before EndRun is called, so a throwing EndRun is not
            // called again by a later close.
            std::exchange(running_, nullptr)->EndRun();
        } catch (const RunError&) {
            // A statement of a lost connection has nothing left to end.
            if (!ConnectionLost()) {
                throw;
            }
        }
    }
    rows_.clear();
    rows_.shrink_to_fit();
    streamRow_.clear();
    materialized_ = false;
    eof_ = true;
    position_ = 0;
}

void DbSession::CloseSession() {
    // Needs no open query and ends no running statement; the prepared statements are released
    // before the connection is closed.
    cursor_ = nullptr;
    running_ = nullptr;
    ownedCursor_.reset();
    queue_.clear();
    prepared_.clear();
    rows_.clear();
    if (backend_) {
        // backend_ is emptied before Close, so the session counts as not open even when the close
        // throws, and the destructor does not close it again.
        auto backend = std::move(backend_);
        backend->Close();
    }
}

} // namespace rill
