#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/run_error.hpp"
#include "platform/shared_library.hpp"

namespace rill::platform {
namespace {

std::string ErrorText(const auto& call) {
    try {
        call();
    } catch (const RunError& e) {
        return e.what();
    }
    return "no error";
}

// A library that is not there fails every time it is needed (never loaded half), and a function
// that a loaded library lacks is named in the error.
TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsARunErrorThatSaysWhich) {
    SharedLibrary missing("librillfetch-absent.so.7", "the absent library");
    const std::string loadError = "Cannot load the absent library librillfetch-absent.so.7: "
                                  "cannot open shared object file: No such file or directory";
    EXPECT_EQ(ErrorText([&] { missing.Load(); }), loadError);
    EXPECT_EQ(ErrorText([&] { missing.Find<int()>("sqlite3_libversion_number"); }), loadError);

    SharedLibrary sqlite("libsqlite3.so.0", "the SQLite library");
    EXPECT_EQ(ErrorText([&] { sqlite.Find<void()>("rillfetch_no_such_function"); }),
              "Cannot use the SQLite library libsqlite3.so.0: it has no function "
              "rillfetch_no_such_function");
    // The library the program is linked with already is the same one, not a second copy.
    EXPECT_EQ(sqlite.Find<int()>("sqlite3_libversion_number"), &sqlite3_libversion_number);
}

} // namespace
} // namespace rill::platform
