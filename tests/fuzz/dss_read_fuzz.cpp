// Arbitrary bytes as a DSS file: opening, listing, reading every record and checking the whole
// file may refuse with a DssError, and must do nothing else (no crash, no other exception, no
// unbounded allocation).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "hecdss/dss_dump.hpp"
#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_pathname.hpp"

namespace {

using namespace hecdss;

// Reads every listed record and, for a few of them, the whole series (each series read walks
// the catalog again). Only DssError may leave the library; anything else is a finding.
std::vector<std::string> ReadEverything(const std::string& path) {
    DssFile file = DssFile::Open(
        path, {.mode = OpenMode::ReadOnly, .lockTimeout = std::chrono::milliseconds(0)});
    file.CheckWholeFile();
    std::vector<std::string> pathnames = file.ListPathnames();
    for (std::size_t i = 0; i < pathnames.size(); ++i) {
        try {
            file.ReadRecord(pathnames[i]);
        } catch (const DssError&) {
        }
        auto parts = SplitPathname(pathnames[i]);
        if (parts && i < 3) {
            (*parts)[3].clear();
            try {
                file.ReadRegularSeries(JoinPathname(*parts));
            } catch (const DssError&) {
            }
        }
    }
    return pathnames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rill::fuzz::MemoryFile file;
    file.Replace(rill::fuzz::AsText(data, size));
    std::vector<std::string> arguments = {file.Path()};
    try {
        const std::vector<std::string> pathnames = ReadEverything(file.Path());
        if (!pathnames.empty()) {
            arguments.push_back(pathnames.front());
        }
    } catch (const DssError&) {
    }
    // The dump reports whatever it meets on its error stream; it must not crash either.
    std::ostringstream out;
    std::ostringstream err;
    RunDssDump(arguments, out, err);
    RunDssDump({"--check", file.Path()}, out, err);
    return 0;
}
