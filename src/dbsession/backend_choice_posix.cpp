#include "dbsession/backend.hpp"
#include "dbsession/client_libraries.hpp"
#include "dbsession/connection_string.hpp"

namespace rill {

// PostgreSQL URIs go to libpq, strings that name the SQLite 3 driver to the built-in engine,
// everything else to the ODBC driver manager. Each client library is loaded here, by the first
// run that needs it.
std::unique_ptr<DbBackend> OpenBackend(const std::string& connectionString) {
    if (IsPostgresUri(connectionString)) {
        LoadLibpq();
        return OpenPgBackend(connectionString);
    }
    if (const auto database = NativeSqliteDatabase(connectionString)) {
        return OpenSqliteBackend(*database);
    }
    LoadOdbcDriverManager();
    return OpenOdbcBackend(connectionString);
}

} // namespace rill
