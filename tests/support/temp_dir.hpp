#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Test folders and whole files, on every system the tests run on.
namespace rill::test {

// A temporary folder for one test: removed when the test passed, kept (and its path printed)
// when it failed, so the files of a failed run can be read.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void WriteFile(const std::string& name, const std::string& content) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The names in the folder other than the given ones (temporary files left behind).
std::vector<std::string> OtherFiles(const TempDir& dir, const std::set<std::string>& known);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& content);

// The text with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// Joins lines with CR LF after each, the way the programs write their files.
std::string CrLfLines(const std::vector<std::string>& lines);

} // namespace rill::test
