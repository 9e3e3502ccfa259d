// One store of the benchmark: opens FILE (creating it when missing), stores COUNT hourly
// values from DATE TIME under PATHNAME and closes. With --io it then prints what the process
// read and wrote, from /proc/self/io.
//   store_dss_series FILE PATHNAME DATE TIME COUNT [--io]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hecdss/dss_file.hpp"
#include "hecdss/dss_time.hpp"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: store_dss_series FILE PATHNAME DATE TIME COUNT [--io]\n");
        return 2;
    }
    using namespace hecdss;
    const auto day = ParseDate(argv[3]);
    const auto seconds = ParseTimeOfDay(argv[4]);
    if (!day || !seconds) {
        std::fprintf(stderr, "store_dss_series: bad date or time\n");
        return 2;
    }
    std::vector<float> values;
    for (long i = 0; i < std::strtol(argv[5], nullptr, 10); ++i) {
        values.push_back(100.0F + static_cast<float>(i) * 0.25F);
    }
    DssFile file = DssFile::Open(argv[1]);
    const DssOutcome stored =
        file.StoreRegularSeries({argv[2], {*day, *seconds}, values, "CFS", "INST-VAL"});
    file.Close();
    if (!stored.Succeeded()) {
        std::fprintf(stderr, "store_dss_series: not stored\n");
        return 1;
    }
    if (argc > 6 && std::string(argv[6]) == "--io") {
        std::ifstream io("/proc/self/io");
        std::cout << io.rdbuf();
    }
    return 0;
}
