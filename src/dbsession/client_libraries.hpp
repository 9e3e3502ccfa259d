#pragma once

// The database client libraries, loaded by the first run that needs them (the programs are not
// linked with them, so that a run on the built-in SQLite engine loads neither). Each throws
// RunError saying which library cannot be loaded and why.
namespace rill {

// libpq, for postgresql:// setup lines.
void LoadLibpq();
// The ODBC driver manager (unixODBC), for every other setup line.
void LoadOdbcDriverManager();

} // namespace rill
