/*
 * Runs one RillfetchSQL invocation from its argument text to an exit status. Information requests
 * are answered first. Then the program directory, the working directory, the parsed request, the
 * database-overwrite guard and the opened output file are set up in one guarded block, whose
 * failures can only go to standard error. RunCourse then runs the chosen mode (usage lines, the
 * .dss refusal or the database export) into the file and closes the file, and the session is
 * closed after it. The usage text is shown only once the file is complete, and the exit status
 * comes from RunCourse's Finish together with any problem from closing the session.
 */
#include "sqlexport/sql_export_run.hpp"

#include <cstdio>
#include <exception>
#include <optional>

#include "common/program_info.hpp"
#include "common/run_end.hpp"
#include "common/run_error.hpp"
#include "common/text_output.hpp"
#include "dbsession/connection_string.hpp"
#include "dbsession/db_session.hpp"
#include "dbsession/setup_file.hpp"
#include "platform/platform.hpp"
#include "sqlexport/result_blocks.hpp"
#include "sqlexport/sql_export_request.hpp"

namespace rill::sqlexport {

namespace {
constexpr const char* kProgramName = "RillfetchSQL";

constexpr const char* kDssRefusal = "Hec-DSS files not supported.";
constexpr const char* kExampleStatement =
    "SELECT * FROM rhour WHERE datatype_site_id=DSID AND date_time BETWEEN (Now()-0.25) AND "
    "Now() ORDER BY date_time";

int Exit(ExitStatus status) {
    return static_cast<int>(status);
}

// Without a desktop to open the file in, a user at a terminal still sees the text.
void ShowUsage(const std::string& path, const std::vector<std::string>& lines) {
    // StartViewer returns false when no display is set or the spawn fails. The lines then go to
    // standard output instead.
    if (platform::StartViewer(path)) {
        return;
    }
    for (const auto& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// The output file is created before the setup file is read; a name that points at the SQLite
// database the setup file names would be truncated, so it is refused before anything is written.
void RefuseDatabaseAsOutput(const std::string& programDirectory, const std::string& outputPath) {
    std::string connectionString;
    // Only RunError is swallowed here. Any other exception reaches RunSqlExport's catch, and the
    // run ends before the output file exists.
    try {
        connectionString = ReadConnectionString(programDirectory);
    } catch (const RunError&) {
        return; // a missing or unreadable setup file is reported in the output file later
    }
    if (NamesNativeDatabaseFile(connectionString, outputPath)) {
        throw RunError("Cannot create output file " + outputPath +
                       ": it is the database file that the run reads");
    }
}

} // namespace

std::vector<std::string> UsageLines(const std::string& defaultOutputPath) {
    const std::string statement = kExampleStatement;
    return {
        "Gets data from Wellspan database via SQL command line.",
        "Requires Wellspan connection setup file: Wellspan_Setup.txt",
        "",
        "Command line in batch file or shortcut link:",
        "RillfetchSQL DSID; SQL Statement; Output Filename",
        "",
        "RillfetchSQL 1024; " + statement + "; MillraceHourly.txt",
        "",
        "For multi DSID retrievals:",
        "Rillfetch 1024 15033 16033; " + statement + "; MyOutfile.txt",
        "",
        "If no filename given the output will be in: " + defaultOutputPath,
        "",
        "If '<' or '>' in SQL statement then put QUOTES around the command line like:",
        "Rillfetch \"1024 15033 16033; " + statement + "; MyOutfile.txt\"",
        "",
        "and be sure data is in Wellspan for dates specified.",
    };
}

int RunSqlExport(const std::string& argumentText) {
    if (const InfoRequest info = InfoRequestOf(argumentText); info != InfoRequest::None) {
        return AnswerInfoRequest(
            info, kProgramName, UsageLines(DefaultOutputPath(platform::ProgramDirectory())));
    }
    // Until the output file exists a failure can only be told on standard error.
    std::string programDirectory;
    SqlExportRequest request;
    TextOutput output;
    try {
        programDirectory = platform::ProgramDirectory();
        // The working directory changes before parsing, so an output name given with a relative
        // directory part resolves against the program's directory.
        platform::SetWorkingDirectory(programDirectory);
        request = ParseSqlExportRequest(argumentText, programDirectory);
        // This check has to come before Open, because opening the output file truncates it.
        RefuseDatabaseAsOutput(programDirectory, request.outputPath);
        output.Open(request.outputPath);
    } catch (...) {
        ReportOnStandardError(kProgramName, DescribeException(std::current_exception()));
        return Exit(ExitStatus::NotWritten);
    }

    DbSession session;
    RunCourse course(kProgramName, output);
    // These lines are kept outside the lambda so that the same lines can be shown after the file
    // is closed.
    std::vector<std::string> usageLines;
    course.RunMainWork([&] {
        switch (request.runMode) {
        case RunMode::Usage:
            usageLines = UsageLines(request.outputPath);
            for (const auto& line : usageLines) {
                output.WriteLine(line);
            }
            break;
        case RunMode::RefusedDss:
            output.WriteLine(kDssRefusal);
            break;
        case RunMode::Export:
            session.OpenSession(programDirectory);
            // Warnings from opening the session go only to standard error, never into the output
            // file.
            for (const std::string& warning : session.TakeWarnings()) {
                ReportOnStandardError(kProgramName, "warning: " + warning);
            }
            WriteResultBlocks(session, output, request.dsidList, request.statement);
            break;
        }
    });

    // The session is closed after the file, whatever became of it.
    const bool fileComplete = course.RunClosingSteps([] {}, [&] { output.Close(); });
    std::vector<std::string> problems;
    try {
        session.CloseSession();
    } catch (...) {
        problems.push_back(DescribeException(std::current_exception()));
    }
    // An incomplete file returns NotWritten at once. The usage is not shown, and problems from
    // closing the session are dropped.
    if (!fileComplete) {
        return Exit(ExitStatus::NotWritten);
    }
    if (request.runMode == RunMode::Usage) {
        ShowUsage(request.outputPath, usageLines);
    }
    // The refusal is added as a problem only when no other problem or failure is recorded.
    if (request.runMode == RunMode::RefusedDss && problems.empty() && !course.Failure()) {
        problems.emplace_back(kDssRefusal);
    }
    return Exit(course.Finish(problems));
}

} // namespace rill::sqlexport
