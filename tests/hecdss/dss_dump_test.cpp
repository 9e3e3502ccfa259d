/*
 * Runs the dssdump program through Dump on copies of fixture files in the test's own directory,
 * and checks its output text, its error text and its exit status. The statuses the tests expect
 * are 0 on success, 1 when a record is missing or a file is unreadable, damaged or fails its
 * check, and 2 for a usage error. Most tests print from an unchanged copy. The check test patches
 * 8-byte words of hourly_month.dss at fixed word addresses with SetWord, then runs --check on the
 * result.
 */
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "dss_files.hpp"
#include "hecdss/dss_dump.hpp"

namespace hecdss::test {
namespace {

class DssDumpTest : public TempDirTest {
protected:
    // Copies the fixture into dir_ so that a test can rewrite its copy without touching the
    // fixture itself; copy_file with default options throws if the target already exists, so each
    // fixture can be copied only once per test.
    std::string Copy(const std::string& fixture) {
        const auto file = dir_ / (fixture + ".dss");
        std::filesystem::copy_file(FixturePath(fixture + ".dss"), file);
        return file.string();
    }
};

TEST_F(DssDumpTest, WithoutArgumentsPrintsUsageAndFails) {
    const DumpResult result = Dump({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // rfind(text, 0) == 0 checks that the output starts with the usage line.
    EXPECT_EQ(result.err.rfind("Usage: dssdump FILE", 0), 0U);
    // Asking for help is not a usage error: the same usage text goes to stdout with status 0 and
    // nothing on stderr.
    for (const std::string help : {"--help", "-h"}) {
        const DumpResult asked = Dump({help});
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out.rfind("Usage: dssdump FILE", 0), 0U);
        EXPECT_EQ(asked.err, "");
    }
    EXPECT_EQ(Dump({"--version"}).out, "dssdump 1.0.0\n");
}

TEST_F(DssDumpTest, ListsThePathnames) {
    const DumpResult result = Dump({Copy("min15")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "/BASIN/LOC/PRECIP/01Jan2009/15Minute/OBS/\n"
              "/BASIN/LOC/PRECIP/01Feb2009/15Minute/OBS/\n"
              "/BASIN/LOC/TEMP/06Jan2009/5Minute/OBS/\n"
              "/BASIN/LOC/TEMP/07Jan2009/5Minute/OBS/\n");
}

TEST_F(DssDumpTest, PrintsARecordOrAWholeSeriesAsDateTimeValueLines) {
    const std::string file = Copy("interior_missing");
    const std::string record = "/BASIN/LOC/FLOW/01Jan2009/1Hour/OBS/  units CFS  type INST-VAL\n"
                               "06Jan2009 03:00  10.5\n"
                               "06Jan2009 04:00  11.5\n"
                               "06Jan2009 05:00  M\n"
                               "06Jan2009 06:00  M\n"
                               "06Jan2009 07:00  12.5\n"
                               "06Jan2009 08:00  M\n"
                               "06Jan2009 09:00  13.5\n"
                               "06Jan2009 10:00  14.5\n";
    EXPECT_EQ(Dump({file, "/BASIN/LOC/FLOW/01Jan2009/1Hour/OBS/"}).out, record);
    EXPECT_EQ(Dump({file, "--all"}).out, record);
    // The series is asked for in lower case with an empty D part.
    const DumpResult series = Dump({file, "/basin/loc/flow//1hour/obs/"});
    EXPECT_EQ(series.status, 0);
    // The comparison starts at the first line break, so only the date-time and value lines must
    // match; the series' header line may differ from the record's.
    EXPECT_EQ(series.out.substr(series.out.find('\n')), record.substr(record.find('\n')));
}

// A record is found by either spelling of its interval, with or without its D part.
TEST_F(DssDumpTest, FindsARecordByEitherSpellingOfItsInterval) {
    const std::string file = Copy("min15");
    const std::string block = "/BASIN/LOC/PRECIP/01Feb2009/15Minute/OBS/";
    const DumpResult stored = Dump({file, block});
    ASSERT_EQ(stored.status, 0) << stored.err;
    for (const std::string asked : {"/BASIN/LOC/PRECIP/01Feb2009/15MIN/OBS/",
                                    "/basin/loc/precip/01feb2009/15minute/obs/",
                                    "/BASIN/LOC/PRECIP/01Feb2009/15Min/OBS/"}) {
        SCOPED_TRACE(asked);
        const DumpResult result = Dump({file, asked});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, stored.out);
    }
    const DumpResult series = Dump({file, "/BASIN/LOC/PRECIP//15MIN/OBS/"});
    EXPECT_EQ(series.status, 0) << series.err;
    // The series output must contain the February block's value lines, taken from the stored
    // output after its header line.
    EXPECT_NE(series.out.find(stored.out.substr(stored.out.find('\n') + 1)), std::string::npos);
    for (const std::string other : {"/BASIN/LOC/PRECIP/01Feb2009/5MIN/OBS/",
                                    "/BASIN/LOC/PRECIP/01Mar2009/15MIN/OBS/",
                                    "/BASIN/LOC/PRECIP/01Feb2009/15MIN/SIM/"}) {
        SCOPED_TRACE(other);
        // Each of these differs from the stored block in one part (interval, block date or F
        // part), and each one must fail with status 1.
        EXPECT_EQ(Dump({file, other}).status, 1);
    }
}

TEST_F(DssDumpTest, MissingRecordsAndUnreadableFilesFail) {
    const DumpResult missing = Dump({Copy("yearly"), "/NO/SUCH/RECORD/01Jan1900/1Year/X/"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no record /NO/SUCH/RECORD/"), std::string::npos);

    const auto text = dir_ / "notes.dss";
    WriteWholeFile(text, "hello\n");
    EXPECT_EQ(Dump({text.string()}).status, 1);
    EXPECT_EQ(Dump({(dir_ / "absent.dss").string()}).status, 1);
    // Dumping a file that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.dss"));
}

TEST_F(DssDumpTest, RecordsOfOtherKindsAreReportedAndSkipped) {
    const std::string file = Copy("hourly_month");
    std::string bytes = ReadWholeFile(file);
    // The January record (info block at 15773) becomes a double-precision series.
    const std::int64_t typeAndVersion = (std::int64_t{1} << 32) | 105;
    bytes.replace(std::size_t{15773 + 4} * 8, 8, reinterpret_cast<const char*>(&typeAndVersion), 8);
    WriteWholeFile(file, bytes);
    const DumpResult result = Dump({file, "--all"});
    // The file still fails as a whole, but the February record is printed first and the skipped
    // record is named only on stderr.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("/BASIN/LOC/STAGE/01Jan2009/1Hour/OBS/"), std::string::npos);
    EXPECT_EQ(result.out.rfind("/BASIN/LOC/STAGE/01Feb2009/1Hour/OBS/  units FT", 0), 0U);
}

struct CheckCase {
    std::string name;
    std::function<void(std::string&)> damage;
    std::string problem; // what one of the check's lines names
};

// The whole-file check finds what stores no longer look at: damage outside the way to any
// record a store writes, and everything the HEC-DSS library's own check finds.
TEST_F(DssDumpTest, TheCheckNamesEachProblemOfTheWholeFile) {
    const std::string file = Copy("hourly_month");
    const std::string good = ReadWholeFile(file);
    const DumpResult clean = Dump({"--check", file});
    EXPECT_EQ(clean.status, 0);
    // A clean check prints one line on stdout with the record count, and nothing on stderr.
    EXPECT_EQ(clean.out, file + ": no problems found in 2 records\n");
    EXPECT_EQ(clean.err, "");

    // Addresses in hourly_month.dss: the first bin (January's entry), February's entry in the
    // second bin, January's info block and hash slot.
    constexpr std::int64_t kFirstBin = 9372;
    constexpr std::int64_t kFebEntry = 9572;
    constexpr std::int64_t kJanInfo = 15773;
    // Each case damages one thing, and its problem text only has to appear somewhere in the
    // check's stderr.
    const std::vector<CheckCase> cases = {
        {"an info block no entry leads to",
         [](std::string& b) { SetWord(b, kFebEntry + 1, 11); },
         "(/BASIN/LOC/STAGE/01Feb2009/1Hour/OBS/) is not reached through the catalog"},
        {"a record count the catalog does not hold",
         [](std::string& b) { SetWord(b, 3, 5); },
         "its header counts 5 records, its catalog 2"},
        {"words after the last entry of a bin",
         [](std::string& b) { SetWord(b, kFirstBin + 150, 7); },
         "the pathname bin at 9372 holds words after its last entry"},
        {"no end-of-file mark",
         [](std::string& b) { SetWord(b, WordAt(b, 5), 0); },
         "its end-of-file mark is missing"},
        {"a hash slot into a record",
         [](std::string& b) { SetWord(b, 178 + 5366, kJanInfo + 3); },
         "hash table slot 5366 points to 15776, which is not a pathname bin"},
        {"a record reaching into the next one",
         [](std::string& b) { SetWord(b, kJanInfo + 25, 60); },
         "/01Jan2009/1Hour/OBS/ is damaged: its areas reach outside its own space"},
        {"an entry of an unknown status",
         [](std::string& b) { SetWord(b, kFebEntry + 1, 99); },
         "has the status 99"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the good bytes, so a case sees only its own damage.
        std::string bytes = good;
        c.damage(bytes);
        WriteWholeFile(file, bytes);
        const DumpResult check = Dump({"--check", file});
        EXPECT_EQ(check.status, 1);
        // A failed check prints nothing on stdout; each problem goes to stderr.
        EXPECT_EQ(check.out, "");
        EXPECT_NE(check.err.find(c.problem), std::string::npos) << check.err;
    }
    // --check with no file is a usage error.
    EXPECT_EQ(Dump({"--check"}).status, 2);
}

} // namespace
} // namespace hecdss::test
