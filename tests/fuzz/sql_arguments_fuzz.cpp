// RillfetchSQL's argument text and its DSID items: any text is parsed or refused with a
// RunError, and every item gets its statement.
#include <cstdint>

#include "common/run_error.hpp"
#include "fuzz_support.hpp"
#include "sqlexport/dsid_items.hpp"
#include "sqlexport/sql_export_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rill::sqlexport;
    const std::string_view text = rill::fuzz::AsText(data, size);
    try {
        const SqlExportRequest request = ParseSqlExportRequest(text, "/programs");
        if (request.runMode == RunMode::Usage) {
            return 0;
        }
        if (request.statement.empty() || request.statement.back() != ';') {
            rill::fuzz::Fail("a statement without its closing ';'");
        }
        for (const DsidItem& item : MakeDsidItems(request.dsidList, request.statement)) {
            if (item.kind == ItemKind::Single) {
                SiteQuery(item.dsidText);
            }
        }
    } catch (const rill::RunError&) {
    }
    return 0;
}
