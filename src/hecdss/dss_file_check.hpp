#pragma once

// The whole-file check: everything a store no longer reads before it writes.
#include <string>
#include <vector>

#include "hecdss/dss_words.hpp"

namespace hecdss::detail {

// Checks the whole file as the HEC-DSS library's own check does, and more: the end of the
// file, every bin block, bin and entry, every hash chain, every live record (reachable through
// its chain, its info block sound, read by this library when it is of its kind, its count in
// the header) and every info block met in the file (reachable through the catalog). One line
// per problem; empty when the file is clean.
std::vector<std::string> CheckWholeFile(const FileWords& file);

} // namespace hecdss::detail
