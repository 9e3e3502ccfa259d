/*
 * Checks the temporary-file naming scheme. IsTemporaryName must accept a leading dot, a nonempty
 * name, two decimal numbers and the rillfetch.tmp suffix, and reject each near miss.
 * TemporaryPrefix must shorten long names so that even the largest numbers still fit.
 */
#include <gtest/gtest.h>

#include "files/whole_file.hpp"

namespace rill::files {
namespace {

TEST(WholeFileTest, TemporaryNamesAreRecognisedByTheirWholeScheme) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".report.txt.123.0.rillfetch.tmp", true},
        {".basin.dss.4567.12.rillfetch.tmp", true},
        {".a.1.2.rillfetch.tmp", true},
        {".report.txt.123.rillfetch.tmp", false}, // one number
        {".report.txt.12a.0.rillfetch.tmp", false},
        {".report.txt..0.rillfetch.tmp", false},
        {"..1.2.rillfetch.tmp", false}, // no name
        {"report.txt.123.0.rillfetch.tmp", false},
        {".notes.rillfetch.tmp", false},
        {".report.txt.123.0.tmp", false},
        {".report.txt.123.0.rillfetch.tmp~", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
    }
}

// A temporary name never passes the 255 bytes of a file name, however long the name it
// stands for, and never cuts a character of that name in two.
TEST(WholeFileTest, TemporaryNamesOfLongNamesFitAndStayUtf8) {
    for (const std::size_t length : {1U, 200U, 230U, 255U}) {
        for (const std::string unit : {"n", "\xc3\xa9", "\xe6\xb0\xb4"}) {
            std::string name;
            // Builds the longest run of whole units that fits in length bytes; for length 1, a 2-
            // or 3-byte unit leaves name empty, which the next check skips.
            while (name.size() + unit.size() <= length) {
                name += unit;
            }
            if (name.empty()) {
                continue;
            }
            // Both numbers take the largest unsigned 32-bit value, giving the longest name this
            // prefix can produce.
            const std::string longest =
                TemporaryPrefix(name) + "4294967295.4294967295.rillfetch.tmp";
            EXPECT_LE(longest.size(), 255U) << name;
            EXPECT_TRUE(IsTemporaryName(longest)) << longest;
            // Without its leading dot the prefix must be a start of name plus one dot, and that
            // start must be a whole number of units long.
            const std::string kept = TemporaryPrefix(name).substr(1);
            EXPECT_EQ(name.substr(0, kept.size() - 1) + ".", kept);
            EXPECT_EQ((kept.size() - 1) % unit.size(), 0U) << "a character was cut: " << kept;
        }
    }
}

} // namespace
} // namespace rill::files
