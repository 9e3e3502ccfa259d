// Connections through the ODBC driver manager for every connection string that the built-in
// SQLite engine does not serve, and their statements: values go to a statement's markers through
// a ParameterBinder, its rows come back through a CellReader.
#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "dbsession/backend.hpp"
#include "dbsession/connection_string.hpp"
#include "dbsession/odbc_calls.hpp"
#include "dbsession/odbc_cell_reader.hpp"
#include "dbsession/odbc_check.hpp"
#include "dbsession/odbc_parameter_binder.hpp"

namespace rill {

namespace {

using odbc::Check;

// Waits on the server: a login that takes longer fails, and a statement that runs longer is
// cancelled by drivers that honour a query timeout (psqlODBC does, through the server's
// statement_timeout; the SQLite ODBC driver does not). The setup line's own settings win.
constexpr SQLULEN kLoginTimeoutSeconds = 30;
constexpr SQLULEN kQueryTimeoutSeconds = 600;

template <SQLSMALLINT HandleType> struct HandleFreer {
    void operator()(SQLHANDLE handle) const { SQLFreeHandle(HandleType, handle); }
};

struct ConnectionFreer {
    // An open transaction is rolled back first (a driver refuses to disconnect in the middle of
    // one); on an unconnected handle both calls fail harmlessly; either way the handle is freed.
    void operator()(SQLHDBC handle) const {
        SQLEndTran(SQL_HANDLE_DBC, handle, SQL_ROLLBACK);
        SQLDisconnect(handle);
        SQLFreeHandle(SQL_HANDLE_DBC, handle);
    }
};

using EnvHandle = std::unique_ptr<void, HandleFreer<SQL_HANDLE_ENV>>;
using ConnectionHandle = std::unique_ptr<void, ConnectionFreer>;
using StatementHandle = std::unique_ptr<void, HandleFreer<SQL_HANDLE_STMT>>;

// True when the connection string sets a timeout of its own: a libpq setting named in it (in
// psqlODBC's pqopt, say) or one of the keywords drivers take for it.
bool SetsOwnTimeout(const std::string& connectionString,
                    std::initializer_list<std::string_view> settings,
                    std::initializer_list<std::string_view> keywords) {
    const std::string lower = ToLowerAscii(connectionString);
    return std::ranges::any_of(settings,
                               [&](std::string_view setting) {
                                   return lower.find(setting) != std::string::npos;
                               }) ||
           std::ranges::any_of(keywords, [&](std::string_view keyword) {
               return ConnectionStringValue(connectionString, keyword).has_value();
           });
}

// psqlODBC compiles a statement with values on the server and, to roll a failed one back
// alone, wraps each run in a savepoint that costs a round trip of its own: four round trips per
// series. With its values put into the statement by the driver, the savepoint travels with the
// statement: two. Added only where the string names psqlODBC and does not choose itself.
std::string WithDriverDefaults(const std::string& connectionString) {
    const std::string driver =
        ToLowerAscii(ConnectionStringValue(connectionString, "Driver").value_or(std::string()));
    const bool psqlOdbc = driver.find("postgresql") != std::string::npos ||
                          driver.find("psqlodbc") != std::string::npos;
    if (!psqlOdbc || ConnectionStringValue(connectionString, "UseServerSidePrepare")) {
        return connectionString;
    }
    std::string amended = connectionString;
    if (!amended.empty() && amended.back() != ';') {
        amended += ';';
    }
    return amended + "UseServerSidePrepare=0";
}

// How a statement is started.
enum class StartMode {
    // Run at once (one round trip): the session's transaction is rolled back at its end, so a
    // statement that turns out to return no rows is refused afterwards.
    Direct,
    // Compiled and looked at before it runs.
    Checked,
    // Compiled only; each Run() passes values for its markers and runs it.
    Prepared,
};

// A statement of the connection `dbc`, freed with it.
StatementHandle AllocateStatement(SQLHDBC dbc) {
    SQLHANDLE raw = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw),
          SQL_HANDLE_DBC,
          dbc,
          "cannot allocate a statement");
    return StatementHandle(raw);
}

// One statement: compiled or run at once, run again with new values for its markers (the
// binder's), its rows read by the cell reader.
class OdbcCursor final : public PreparedQuery {
public:
    OdbcCursor(SQLHDBC dbc,
               std::string sql,
               SQLUINTEGER getDataExtensions,
               StartMode mode,
               bool inTransaction,
               bool queryTimeout)
        : sql_(std::move(sql)), direct_(mode == StartMode::Direct), inTransaction_(inTransaction),
          getDataExtensions_(getDataExtensions), statement_(AllocateStatement(dbc)),
          cells_(statement_.get()) {
        // Both are the ODBC defaults; a driver that objects keeps its own, which only reads too.
        (void)SQLSetStmtAttr(
            Stmt(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
        (void)SQLSetStmtAttr(
            Stmt(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
        if (queryTimeout) {
            // Drivers without a query timeout refuse it or keep their own; both are fine.
            (void)SQLSetStmtAttr(Stmt(),
                                 SQL_ATTR_QUERY_TIMEOUT,
                                 reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds),
                                 0);
        }
        if (!direct_) {
            Prepare();
        }
        if (mode != StartMode::Prepared) {
            Start();
        }
    }

    const std::vector<std::string>& ColumnNames() const override { return cells_.ColumnNames(); }

    bool Fetch(std::vector<Value>& row) override { return cells_.Fetch(row); }

    void Restart() override {
        Check(SQLFreeStmt(Stmt(), SQL_CLOSE), SQL_HANDLE_STMT, Stmt(), "cannot close the query");
        Start();
    }

    void Run(std::span<const Value> parameters) override {
        if (running_) {
            EndRun();
        }
        parameters_.Bind(Stmt(), parameters);
        Start();
    }

    void EndRun() override {
        running_ = false;
        cells_.Stop();
        Check(SQLFreeStmt(Stmt(), SQL_CLOSE), SQL_HANDLE_STMT, Stmt(), "cannot close the query");
    }

private:
    SQLHSTMT Stmt() const { return statement_.get(); }

    // Compiles the statement and, where the driver can tell before running it, refuses one that
    // returns no rows: drivers that ignore the read-only request would otherwise carry out an
    // UPDATE or DELETE before it could be refused.
    void Prepare() {
        Check(odbc::Prepare(Stmt(), sql_), SQL_HANDLE_STMT, Stmt(), "the query failed");
        SQLSMALLINT count = 0;
        if (SQL_SUCCEEDED(SQLNumResultCols(Stmt(), &count)) && count <= 0) {
            throw RunError("ODBC: the statement returns no rows and columns; only queries that "
                           "read rows can be run, and this one was not");
        }
    }

    // Runs the statement; the columns are described and bound after its first run, and stay
    // bound for the runs after it.
    void Start() {
        cells_.Rewind();
        const SQLUSMALLINT columnCount = Execute();
        running_ = true;
        if (!cells_.IsBound()) {
            cells_.Bind(columnCount, getDataExtensions_);
        } else if (columnCount != cells_.ColumnCount()) {
            throw RunError("ODBC: the query's columns changed between two runs");
        }
    }

    // Runs the statement and returns the number of its result's columns.
    SQLUSMALLINT Execute() {
        const SQLRETURN rc = direct_ ? odbc::ExecDirect(Stmt(), sql_) : SQLExecute(Stmt());
        // A searched update that touches no row answers SQL_NO_DATA; it has no result set either.
        if (rc != SQL_NO_DATA) {
            Check(rc, SQL_HANDLE_STMT, Stmt(), "the query failed");
        }
        SQLSMALLINT count = 0;
        Check(SQLNumResultCols(Stmt(), &count),
              SQL_HANDLE_STMT,
              Stmt(),
              "cannot read the query's columns");
        if (count <= 0) {
            throw RunError(
                std::string("ODBC: the statement ran but returned no rows and columns: only "
                            "queries that return rows can be exported") +
                (inTransaction_ ? ", and what it did in the database is undone when the run's "
                                  "transaction is rolled back"
                                : "; the driver has no transactions, so what it did stays"));
        }
        return static_cast<SQLUSMALLINT>(count);
    }

    std::string sql_;
    bool direct_ = false;
    bool inTransaction_ = false;
    SQLUINTEGER getDataExtensions_ = 0;
    // Made before the reader, which keeps its handle.
    StatementHandle statement_;
    odbc::ParameterBinder parameters_;
    odbc::CellReader cells_;
    bool running_ = false;
};

// Cursors hold statements of this connection: they end before Close() or the backend does,
// as DbSession's member order ensures.
class OdbcBackend final : public DbBackend {
public:
    explicit OdbcBackend(const std::string& connectionString) {
        SQLHANDLE raw = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) {
            throw RunError("ODBC: cannot allocate an environment: the driver manager failed");
        }
        env_.reset(raw);
        Check(SQLSetEnvAttr(
                  env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV,
              env_.get(),
              "cannot select ODBC version 3");
        raw = SQL_NULL_HANDLE;
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env_.get(), &raw),
              SQL_HANDLE_ENV,
              env_.get(),
              "cannot allocate a connection");
        dbc_.reset(raw);
        // psqlODBC refuses a login timeout beside a connect_timeout of its pqopt setting.
        if (!SetsOwnTimeout(connectionString,
                            {"connect_timeout"},
                            {"LoginTimeout",
                             "Login Timeout",
                             "ConnectTimeout",
                             "Connect Timeout",
                             "Connection Timeout",
                             "Timeout"})) {
            Check(SQLSetConnectAttr(dbc_.get(),
                                    SQL_ATTR_LOGIN_TIMEOUT,
                                    reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds),
                                    0),
                  SQL_HANDLE_DBC,
                  dbc_.get(),
                  "cannot set the login timeout");
        }
        queryTimeout_ = !SetsOwnTimeout(
            connectionString, {"statement_timeout"}, {"QueryTimeout", "Query Timeout"});
        // Only a request: drivers that cannot honour it connect read-write.
        (void)SQLSetConnectAttr(
            dbc_.get(), SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);

        if (WithDriverDefaults(connectionString).size() >
            static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
            throw RunError("ODBC: cannot connect: the connection string is too long");
        }
        Check(odbc::DriverConnect(dbc_.get(), WithDriverDefaults(connectionString)),
              SQL_HANDLE_DBC,
              dbc_.get(),
              "cannot connect");
        Check(SQLGetInfo(dbc_.get(),
                         SQL_GETDATA_EXTENSIONS,
                         &getDataExtensions_,
                         sizeof(getDataExtensions_),
                         nullptr),
              SQL_HANDLE_DBC,
              dbc_.get(),
              "cannot read the driver's capabilities");
        BeginReadTransaction();
    }

    std::unique_ptr<QueryCursor> Execute(const std::string& sql) override {
        if (!dbc_) {
            throw RunError("ODBC: the connection is closed");
        }
        return std::make_unique<OdbcCursor>(dbc_.get(),
                                            sql,
                                            getDataExtensions_,
                                            inTransaction_ ? StartMode::Direct : StartMode::Checked,
                                            inTransaction_,
                                            queryTimeout_);
    }

    std::unique_ptr<PreparedQuery> Prepare(const std::string& sql) override {
        if (!dbc_) {
            throw RunError("ODBC: the connection is closed");
        }
        return std::make_unique<OdbcCursor>(dbc_.get(),
                                            sql,
                                            getDataExtensions_,
                                            StartMode::Prepared,
                                            inTransaction_,
                                            queryTimeout_);
    }

    std::string DateTimeLiteral(DateTime value) const override {
        return "{ts '" + FormatIsoDateTime(value) + "'}";
    }

    std::optional<std::string> SuperuserRole() const override { return superuserRole_; }

    bool ConnectionLost() const override {
        if (!dbc_) {
            return false;
        }
        SQLUINTEGER dead = SQL_CD_FALSE;
        return SQL_SUCCEEDED(
                   SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
               dead == SQL_CD_TRUE;
    }

    // Ends the run's transaction with a rollback, so that whatever a statement may have
    // written is undone, and disconnects.
    void Close() override {
        if (!dbc_) {
            return;
        }
        if (ConnectionLost()) {
            // The server ended the transaction with the connection; the handles just go.
            inTransaction_ = false;
            dbc_.reset();
            env_.reset();
            return;
        }
        if (inTransaction_) {
            inTransaction_ = false;
            Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK),
                  SQL_HANDLE_DBC,
                  dbc_.get(),
                  "cannot roll back the run's transaction");
        }
        Check(SQLDisconnect(dbc_.get()), SQL_HANDLE_DBC, dbc_.get(), "cannot disconnect");
        dbc_.reset();
        env_.reset();
    }

private:
    // The whole run is one transaction that Close() rolls back, wherever the driver has
    // transactions: a write that slips past a driver ignoring the read-only request is undone.
    // On PostgreSQL the transaction is also READ ONLY, which the server enforces whatever a
    // statement does to the session's settings (a read-only transaction cannot be made
    // writable once it has run a query), and REPEATABLE READ, so that every DSID of a run sees
    // one snapshot of the database. Drivers without transactions keep the other guards.
    void BeginReadTransaction() {
        const bool postgres = EqualsIgnoreCase(DbmsName(), "PostgreSQL");
        if (postgres) {
            // Still in autocommit: the setting is the session's and shapes the next transaction.
            ExecuteDirect("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE "
                          "READ, READ ONLY",
                          "cannot make the session read-only");
            ReadSuperuserRole();
        }
        SQLUSMALLINT capable = SQL_TC_NONE;
        if (!SQL_SUCCEEDED(
                SQLGetInfo(dbc_.get(), SQL_TXN_CAPABLE, &capable, sizeof(capable), nullptr))) {
            capable = SQL_TC_NONE;
        }
        if (capable != SQL_TC_NONE &&
            SQL_SUCCEEDED(SQLSetConnectAttr(dbc_.get(),
                                            SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                            SQL_IS_UINTEGER))) {
            inTransaction_ = true;
        } else if (postgres) {
            throw RunError("ODBC: cannot start the run's read-only transaction: the driver does "
                           "not turn autocommit off");
        }
    }

    std::string DbmsName() {
        std::string name;
        Check(odbc::DbmsName(dbc_.get(), name),
              SQL_HANDLE_DBC,
              dbc_.get(),
              "cannot read the database's name");
        return name;
    }

    // The login role when it is a PostgreSQL superuser.
    void ReadSuperuserRole() {
        SQLHANDLE raw = SQL_NULL_HANDLE;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &raw),
              SQL_HANDLE_DBC,
              dbc_.get(),
              "cannot allocate a statement");
        const StatementHandle statement(raw);
        const char* const what = "cannot read the role's attributes";
        Check(odbc::ExecDirect(statement.get(),
                               "SELECT session_user::text FROM pg_catalog.pg_roles WHERE rolname "
                               "= session_user AND rolsuper"),
              SQL_HANDLE_STMT,
              statement.get(),
              what);
        const SQLRETURN rc = SQLFetch(statement.get());
        if (rc == SQL_NO_DATA) {
            return;
        }
        Check(rc, SQL_HANDLE_STMT, statement.get(), what);
        char name[256] = {};
        SQLLEN indicator = 0;
        Check(SQLGetData(statement.get(), 1, SQL_C_CHAR, name, sizeof(name), &indicator),
              SQL_HANDLE_STMT,
              statement.get(),
              what);
        superuserRole_ = std::string(name);
    }

    void ExecuteDirect(const std::string& sql, const char* what) {
        SQLHANDLE raw = SQL_NULL_HANDLE;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &raw),
              SQL_HANDLE_DBC,
              dbc_.get(),
              "cannot allocate a statement");
        const StatementHandle statement(raw);
        Check(odbc::ExecDirect(statement.get(), sql), SQL_HANDLE_STMT, statement.get(), what);
    }

    EnvHandle env_;
    ConnectionHandle dbc_;
    SQLUINTEGER getDataExtensions_ = 0;
    bool inTransaction_ = false;
    bool queryTimeout_ = true;
    std::optional<std::string> superuserRole_;
};

} // namespace

std::unique_ptr<DbBackend> OpenOdbcBackend(const std::string& connectionString) {
    return std::make_unique<OdbcBackend>(connectionString);
}

} // namespace rill
