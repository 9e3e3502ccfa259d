// Writes the fixture inputs (.input files) as DSS files with small tables: the seed corpus of
// the DSS fuzz targets, a few kilobytes each instead of the 126 kB of the standard layout, so
// that mutations land in headers, bins and records rather than in empty tables.
//   make_dss_seeds FIXTURE_DIR OUTPUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "dss_fixture_input.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_dss_seeds FIXTURE_DIR OUTPUT_DIR\n";
        return 2;
    }
    const hecdss::NewFileLayout small{
        .maxHash = 16, .binsPerBlock = 2, .binSize = 40, .reclaimWords = 0};
    std::filesystem::create_directories(argv[2]);
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() != ".input") {
            continue;
        }
        std::ifstream stream(entry.path());
        const std::string text((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
        const auto output =
            std::filesystem::path(argv[2]) / (entry.path().stem().string() + ".dss");
        std::filesystem::remove(output);
        hecdss::test::WriteRuns(output, hecdss::test::ParseFixtureInput(text), small);
    }
    return 0;
}
