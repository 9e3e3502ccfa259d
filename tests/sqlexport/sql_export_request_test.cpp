/*
 * Tests how the command line becomes an export request. ArgumentText joins the arguments after the
 * program name into one text. ParseSqlExportRequest splits that text at ";" into a DSID list, a
 * statement and an output path, and picks a run mode. The cases cover blank trimming, removal of
 * double quotes, the default path in the program directory and the refusal of .dss names. They
 * also check the RunError messages for texts refused before any file exists.
 */
#include <gtest/gtest.h>

#include "common/run_error.hpp"
#include "sqlexport/sql_export_request.hpp"

namespace rill::sqlexport {
namespace {

// The program directory given to the parser; relative output names without a separator are joined
// onto it.
const std::string kDir = "/opt/rill";
// The path expected whenever the text has no third segment: kDir joined with RillfetchOutput.txt.
const std::string kDefault = "/opt/rill/RillfetchOutput.txt";

// Arguments after the program name are joined with one blank, and blanks inside each argument are
// kept. Only leading blanks of the joined text go; trailing blanks and tabs stay. For emptyFirst,
// "" joined with "1024;" and "SELECT 1" gives " 1024; SELECT 1", and the leading blank is then
// dropped.
TEST(ArgumentTextTest, ArgumentsJoinedWithSingleBlanks) {
    const char* none[] = {"RillfetchSQL"};
    const char* several[] = {"RillfetchSQL", "1024", "15033;", "SELECT 1;", "out.txt"};
    const char* quoted[] = {"RillfetchSQL", "1024  15033; SELECT  1"};
    // The blanks after the program name are not part of the text, so a leading double quote
    // still counts and a text of blanks alone is a usage run.
    const char* leadingBlanks[] = {"RillfetchSQL", "  \"1024; SELECT 1\" "};
    const char* emptyFirst[] = {"RillfetchSQL", "", "1024;", "SELECT 1"};
    const char* blanksOnly[] = {"RillfetchSQL", " ", " "};
    const char* leadingTab[] = {"RillfetchSQL", "\t1024; SELECT 1"};
    EXPECT_EQ(ArgumentText(1, none), "");
    EXPECT_EQ(ArgumentText(5, several), "1024 15033; SELECT 1; out.txt");
    EXPECT_EQ(ArgumentText(2, quoted), "1024  15033; SELECT  1");
    EXPECT_EQ(ArgumentText(2, leadingBlanks), "\"1024; SELECT 1\" ");
    EXPECT_EQ(ArgumentText(4, emptyFirst), "1024; SELECT 1");
    // The two single blanks plus the joining blank make three blanks, which trim to the empty text
    // that selects a usage run.
    EXPECT_EQ(ArgumentText(3, blanksOnly), "");
    EXPECT_EQ(ArgumentText(2, leadingTab), "\t1024; SELECT 1");
}

// Each segment loses its outer blanks. The statement gets a ";" appended, so "1024;" yields the
// statement ";". A fourth or later segment is dropped. Names ending in .dss in any letter case set
// RefusedDss, while a name merely containing dss does not.
TEST(ParseSqlExportRequestTest, FieldsOfTheRequest) {
    struct Case {
        std::string argumentText;
        std::string dsidList;
        std::string statement;
        std::string outputPath;
        RunMode runMode;
    };
    const std::vector<Case> cases = {
        {"1024; SELECT * FROM rhour", "1024", "SELECT * FROM rhour;", kDefault, RunMode::Export},
        {"  1024 15033  ;  SELECT 1  ;  out.txt  ",
         "1024 15033",
         "SELECT 1;",
         "/opt/rill/out.txt",
         RunMode::Export},
        // Only blanks are trimmed, tabs stay.
        {"\t1024 ;\tSELECT 1 ", "\t1024", "\tSELECT 1;", kDefault, RunMode::Export},
        {";SELECT 1", "", "SELECT 1;", kDefault, RunMode::Export},
        {"1024;", "1024", ";", kDefault, RunMode::Export},
        {"1024; SELECT 1; out.txt; ignored; also ignored",
         "1024",
         "SELECT 1;",
         "/opt/rill/out.txt",
         RunMode::Export},
        // A leading double quote removes every double quote; any other start keeps them all.
        {R"("1024; SELECT * FROM t WHERE s = ""a""; out.txt")",
         "1024",
         "SELECT * FROM t WHERE s = a;",
         "/opt/rill/out.txt",
         RunMode::Export},
        {"1024; SELECT * FROM t WHERE s = \"a\"",
         "1024",
         "SELECT * FROM t WHERE s = \"a\";",
         kDefault,
         RunMode::Export},
        {" \"1024\"; SELECT 1", "\"1024\"", "SELECT 1;", kDefault, RunMode::Export},
        // Names with a separator of either platform are used as written.
        {"1; s; /data/exports/result.txt", "1", "s;", "/data/exports/result.txt", RunMode::Export},
        {"1; s; sub/result.txt", "1", "s;", "sub/result.txt", RunMode::Export},
        {"1; s; sub\\result.txt", "1", "s;", "sub\\result.txt", RunMode::Export},
        {"1; s; flow.dss", "1", "s;", "/opt/rill/flow.dss", RunMode::RefusedDss},
        {"1; s; FLOW.DSS", "1", "s;", "/opt/rill/FLOW.DSS", RunMode::RefusedDss},
        {"1; s; Flow.Dss", "1", "s;", "/opt/rill/Flow.Dss", RunMode::RefusedDss},
        {"1; s; sub/flow.dss", "1", "s;", "sub/flow.dss", RunMode::RefusedDss},
        {"1; s; flow.dss.txt", "1", "s;", "/opt/rill/flow.dss.txt", RunMode::Export},
        {"1; s; dss", "1", "s;", "/opt/rill/dss", RunMode::Export},
    };
    // Beyond the listed fields, no case here may come out as a usage run, since each text holds a
    // ";".
    for (const auto& c : cases) {
        const SqlExportRequest request = ParseSqlExportRequest(c.argumentText, kDir);
        EXPECT_EQ(request.dsidList, c.dsidList) << c.argumentText;
        EXPECT_EQ(request.statement, c.statement) << c.argumentText;
        EXPECT_EQ(request.outputPath, c.outputPath) << c.argumentText;
        EXPECT_EQ(request.runMode, c.runMode) << c.argumentText;
        EXPECT_NE(request.runMode, RunMode::Usage) << c.argumentText;
    }
}

// The default path is still worked out for a usage run, because that run writes its usage text
// into that file.
TEST(ParseSqlExportRequestTest, EmptyTextIsAUsageRunOnTheDefaultPath) {
    const SqlExportRequest request = ParseSqlExportRequest("", kDir);
    EXPECT_EQ(request.runMode, RunMode::Usage);
    EXPECT_EQ(request.outputPath, kDefault);
}

// Each text must throw a RunError whose message contains the fragment. " " and "\"" reach the
// parser untrimmed: the blank is not trimmed here, and the lone quote is removed. Both then hold
// no ";" and count as errors, not usage runs. A blank third segment is refused even when a fourth
// follows.
TEST(ParseSqlExportRequestTest, TextsRefusedBeforeAnyFileExists) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1024 SELECT * FROM rhour", "holds no \";\""},
        {" ", "holds no \";\""},
        {"\"", "holds no \";\""},
        {"1024; SELECT 1;", "output file name after the second \";\" is empty"},
        {"1024; SELECT 1;   ; more", "output file name after the second \";\" is empty"},
    };
    // A missing throw is recorded with ADD_FAILURE. An exception of another type escapes the catch
    // and fails the test.
    for (const auto& [text, expected] : cases) {
        try {
            ParseSqlExportRequest(text, kDir);
            ADD_FAILURE() << "accepted: [" << text << "]";
        } catch (const RunError& error) {
            // Only a substring is matched, so the wording around the fragment may change without
            // breaking the case.
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos)
                << "[" << text << "] gave: " << error.what();
        }
    }
}

} // namespace
} // namespace rill::sqlexport
