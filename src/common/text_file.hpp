#pragma once

#include <string>

namespace rill {

// Reads a whole small text file (a setup file: reading stops after 1 MiB, so that a wrong path
// to a large file cannot swallow memory); throws RunError with the system's reason.
std::string ReadTextFile(const std::string& path);

} // namespace rill
