// Stores one series into a DSS file and closes it, for tests that run a store as a process of
// its own (and kill it part way):
//   dss_store_series FILE PATHNAME DATE TIME COUNT
// stores COUNT hourly-spaced values 1000, 1001, ... from DATE TIME. Exit status 0 stored, 1 not
// stored, 2 wrong arguments, 3 an error (its text on standard error).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_time.hpp"

int main(int argc, char** argv) {
    using namespace hecdss;
    if (argc != 6) {
        std::fprintf(stderr, "usage: dss_store_series FILE PATHNAME DATE TIME COUNT\n");
        return 2;
    }
    const auto day = ParseDate(argv[3]);
    const auto seconds = ParseTimeOfDay(argv[4]);
    const long count = std::strtol(argv[5], nullptr, 10);
    if (!day || !seconds || count < 1) {
        std::fprintf(stderr, "dss_store_series: bad date, time or count\n");
        return 2;
    }
    std::vector<float> values;
    for (long i = 0; i < count; ++i) {
        values.push_back(1000.0F + static_cast<float>(i));
    }
    try {
        DssFile file = DssFile::Open(argv[1]);
        const DssOutcome stored =
            file.StoreRegularSeries({argv[2], {*day, *seconds}, values, "CFS", "INST-VAL"});
        file.Close();
        return stored.Succeeded() ? 0 : 1;
    } catch (const DssError& error) {
        std::fprintf(stderr, "dss_store_series: %s\n", error.what());
        return 3;
    }
}
