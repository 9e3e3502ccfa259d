// Makes a DSS file of a given number of records for the store benchmark: series of 100 monthly
// blocks of hourly values, each block holding one value (the first hour of its month), so that
// the file is about the catalog and not the values.
//   make_dss_file FILE RECORDS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hecdss/dss_file.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dss_file FILE RECORDS\n");
        return 2;
    }
    using namespace hecdss;
    const long records = std::strtol(argv[2], nullptr, 10);
    constexpr long kBlocks = 100;
    const std::int32_t firstDay = JulianFromDate({2000, 1, 1});
    DssFile file = DssFile::Open(argv[1]);
    for (long series = 0; series * kBlocks < records; ++series) {
        const long blocks = std::min(kBlocks, records - series * kBlocks);
        std::vector<float> values;
        std::int32_t day = firstDay;
        for (long month = 0; month < blocks; ++month) {
            const CivilDate date = DateFromJulian(day);
            const std::int32_t hours = 24 * DaysInMonth(date.year, date.month);
            values.push_back(static_cast<float>(series + month));
            values.resize(values.size() + static_cast<std::size_t>(hours - 1), kMissingValue);
            day += hours / 24;
        }
        // The last block's trailing missing values are dropped by the store anyway.
        const std::string pathname = "/BENCH/SITE " + std::to_string(series) + "/FLOW//1HOUR/OBS/";
        if (!file.StoreRegularSeries({pathname, {firstDay, 3600}, values, "CFS", "INST-VAL"})
                 .Succeeded()) {
            std::fprintf(stderr, "make_dss_file: %s was not stored\n", pathname.c_str());
            return 1;
        }
    }
    file.Close();
    return 0;
}
