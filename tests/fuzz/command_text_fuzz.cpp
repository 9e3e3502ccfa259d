// RillfetchNOW's command text: any text is parsed into a request or refused with a RunError.
#include <cstdint>

#include "common/run_error.hpp"
#include "fuzz_support.hpp"
#include "windowexport/export_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr double kToday = 39818.0; // 6 January 2009
    const std::string_view text = rill::fuzz::AsText(data, size);
    // A RunError is an accepted refusal; any other exception escapes and the fuzzer reports it as
    // a crash.
    try {
        // The result is discarded, so this call only has to return or refuse without crashing.
        rill::windowexport::LeadingNumericValue(text);
        const rill::windowexport::ExportRequest request = rill::windowexport::ParseExportArguments(
            text, "/programs", "/programs/RillfetchOutput.txt", kToday);
        if (request.runMode == rill::windowexport::RunMode::Dss && request.dssPath.empty()) {
            rill::fuzz::Fail("a DSS-mode request without a DSS path");
        }
        // A NaN bound fails both comparisons, so only a window bound that is not a number reaches
        // Fail.
        if (!(request.windowStart <= request.windowEnd) &&
            !(request.windowStart > request.windowEnd)) {
            rill::fuzz::Fail("a window that is not a number");
        }
    } catch (const rill::RunError&) {
    }
    return 0;
}
