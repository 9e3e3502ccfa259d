#include "common/run_error.hpp"
#include "dbsession/backend.hpp"
#include "dbsession/connection_string.hpp"

namespace rill {

// Every connection string goes to the ODBC driver manager, a Driver=SQLite3 string to the
// SQLite ODBC driver; the Windows programs carry neither a database engine nor libpq.
std::unique_ptr<DbBackend> OpenBackend(const std::string& connectionString) {
    if (IsPostgresUri(connectionString)) {
        throw RunError("A postgresql:// connection string needs the Linux programs; on Windows "
                       "name the PostgreSQL ODBC driver instead (for example "
                       "Driver={PostgreSQL Unicode};Server=host;Database=wellspan;Uid=user)");
    }
    return OpenOdbcBackend(connectionString);
}

} // namespace rill
