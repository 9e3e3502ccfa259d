#include "dbsession/backend.hpp"
#include "dbsession/connection_string.hpp"

namespace rill {

// PostgreSQL URIs go to libpq, strings that name the SQLite 3 driver to the built-in engine,
// everything else to the ODBC driver manager.
std::unique_ptr<DbBackend> OpenBackend(const std::string& connectionString) {
    if (IsPostgresUri(connectionString)) {
        return OpenPgBackend(connectionString);
    }
    if (const auto database = NativeSqliteDatabase(connectionString)) {
        return OpenSqliteBackend(*database);
    }
    return OpenOdbcBackend(connectionString);
}

} // namespace rill
