#pragma once

#include <optional>
#include <string>
#include <string_view>

// The few services of the operating system that the programs need.
namespace rill::platform {

// The text that follows the program's name on its command line. On Windows that is the
// process's command line as Windows gives it, quotes and all, without the blanks after the
// name; elsewhere the arguments joined with single blanks.
std::string CommandText(int argc, const char* const* argv);

// Directory that holds the running program file, without a trailing separator.
std::string ProgramDirectory();

// Joins a directory and a file name with this platform's separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// True when the name is a bare file name, so that it belongs in the program directory: it holds
// neither "/" nor "\\" (command lines written for Windows name folders with backslashes).
bool IsBareFileName(const std::string& name);

// The path of `name` inside `directory`; when no such file exists but one whose name differs
// only in letter case does, that one. nullopt when neither exists.
std::optional<std::string> FindFileIgnoringCase(const std::string& directory,
                                                const std::string& name);

// Throws RunError when the directory cannot be made the working directory.
void SetWorkingDirectory(const std::string& directory);

// Opens the file in the desktop's text viewer without waiting for it. Returns false when
// there is no graphical session to show it in (the caller then shows the text itself).
bool StartViewer(const std::string& path);

// UTF-8 text with every letter in upper case, as Unicode maps it ("Débit" gives "DÉBIT");
// bytes that are not UTF-8 stay as they are.
std::string ToUpperText(std::string_view text);

} // namespace rill::platform
