#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rill {

// The project's version ("1.0.0"), set by the build.
std::string_view ProjectVersion();

// What a command text asks of a program besides a run: its usage text on standard output
// ("--help" or "-h" as the whole text) or its name and version ("--version").
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequestOf(std::string_view commandText);

// Answers an info request on standard output: the usage lines, or "<program> <version>".
// Returns the exit status (0).
int AnswerInfoRequest(InfoRequest request,
                      std::string_view program,
                      const std::vector<std::string>& usageLines);

} // namespace rill
