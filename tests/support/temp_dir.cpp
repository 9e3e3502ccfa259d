/*
 * Gives each test its own folder under the system temp directory, and reads and writes whole files
 * in binary so that line ends reach the disk and come back unchanged. The TempDir constructor
 * makes the folder. The destructor removes it only when the current test has no failure; otherwise
 * it prints the path and leaves the folder in place. The free helpers build expected texts by
 * substitution or CR LF joining, and list names left over in a folder.
 */
#include "temp_dir.hpp"

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace rill::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after the running test's suite and test name, or "rill" outside a test.
    // A '/' in a parameterized test's name would otherwise make a subfolder.
    std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "rill";
    for (char& c : stem) {
        if (c == '/') {
            c = '_';
        }
    }
    // Two random numbers make it unlikely that two runs of the same test pick the same folder.
    path_ = fs::temp_directory_path() /
            ("rillfetch-" + stem + "-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    if (::testing::Test::HasFailure()) {
        std::cerr << "kept test folder: " << path_ << "\n";
        return;
    }
    // Passing an error code keeps removal failures quiet, so the destructor does not throw.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::string& name, const std::string& content) const {
    WriteWholeFile(path_ / name, content);
}

std::string TempDir::ReadFile(const std::string& name) const {
    return ReadWholeFile(path_ / name);
}

bool TempDir::Exists(const std::string& name) const {
    return fs::exists(path_ / name);
}

std::string ReadWholeFile(const fs::path& path) {
    // Binary mode keeps CR LF pairs and other bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is checked after the write, so a file that cannot be opened and a write that
    // fails both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The next search starts just past the inserted text, so a `to` that contains `from` is not
    // replaced again. For example, Replaced("aa", "a", "ab") gives "abab".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> OtherFiles(const TempDir& dir, const std::set<std::string>& known) {
    std::vector<std::string> others;
    // This lists only the top level, in the iterator's order, and folders count as names too.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        if (!known.contains(entry.path().filename().string())) {
            others.push_back(entry.path().filename().string());
        }
    }
    return others;
}

} // namespace rill::test
