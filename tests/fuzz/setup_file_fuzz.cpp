// The connection setup file: any bytes give a connection string or a RunError, and the
// string's readers take any text.
#include <cstdint>

#include "common/run_error.hpp"
#include "dbsession/connection_string.hpp"
#include "dbsession/setup_file.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = rill::fuzz::AsText(data, size);
    try {
        const std::string connection =
            rill::ConnectionStringFromSetupText(content, "/programs/Wellspan_setup.txt");
        if (connection.find_first_of("\r\n") != std::string::npos) {
            rill::fuzz::Fail("a connection string holds a line break");
        }
        rill::ConnectionStringValue(connection, "Driver");
        rill::ConnectionStringValue(connection, "Database");
        rill::NativeSqliteDatabase(connection);
        rill::NamesNativeDatabaseFile(connection, "/programs/wellspan.db");
        rill::IsOleDbConnectionString(connection);
    } catch (const rill::RunError&) {
    }
    return 0;
}
