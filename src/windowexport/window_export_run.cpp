/*
 * Runs one export from the command text to an exit status. An info request is answered from the
 * usage text before any context or file exists. Otherwise RunCourse wraps the main work: open the
 * database session, parse the arguments, open the DSS file when asked, write the header and export
 * every series. The closing steps close the DSS file and write the footer, then close the session,
 * show the usage text, publish the file and close it. Problems the file records without stopping
 * the run, a DSS message or a failed upload, go to Finish, which turns them into the exit status.
 */
#include "windowexport/window_export_run.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "common/program_info.hpp"
#include "common/run_end.hpp"
#include "common/run_error.hpp"
#include "platform/platform.hpp"
#include "windowexport/dss_output.hpp"
#include "windowexport/export_all_series.hpp"
#include "windowexport/publishing.hpp"
#include "windowexport/report.hpp"
#include "windowexport/run_context.hpp"

namespace rill::windowexport {

namespace {

constexpr const char* kProgramName = "RillfetchNOW";
constexpr const char* kDefaultOutputName = "RillfetchOutput.txt";

// The same lines serve the usage file, info requests and the standard-output fallback; the default
// output path appears in two of them.
std::array<std::string, 18> UsageLines(const std::string& defaultOutputPath) {
    return {
        "Gets data from Wellspan database via command line.",
        "Requires Wellspan connection setup file: Wellspan_Setup.txt",
        "Ftp requires Plotwren autoweb setup file: Plotwren_autoweb.txt",
        "The sdate and edate are set relative to today's date by -1, 2",
        "",
        "Command line in batch file or shortcut link:",
        "Rillfetch rhour, 1024, -1, 2, myfile.txt, SiFujwazxm",
        "",
        "SiFujwazxm optional to send to web",
        "",
        "For multi retrievals:",
        "Rillfetch runit, 1024 15033 16033 17033, -1, 3, myfile.dss",
        "",
        "If no filename given the output will be in: " + defaultOutputPath,
        "",
        "If filename has '.dss' then output will be in HEC-DSS format.",
        "HEC-DSS errors will be in: " + defaultOutputPath,
        "and be sure data is in Wellspan for dates specified.",
    };
}

// The main work of a run: everything up to the end-of-run steps. Any error leaves it.
void RunMainWork(RunContext& context,
                 const std::string& commandText,
                 const std::string& programDirectory,
                 const std::string& defaultOutputPath) {
    ExportRequest& request = context.request;
    // Usage mode writes the help text to the default output file and returns before any session
    // opens or argument is parsed.
    if (request.runMode == RunMode::Usage) {
        context.output.Open(defaultOutputPath);
        for (const auto& line : UsageLines(defaultOutputPath)) {
            context.output.WriteLine(line);
        }
        return;
    }
    // The session opens before the arguments are looked at.
    context.session.OpenSession(programDirectory);
    // Warnings from the session and from parsing go to standard error, not into the output file.
    for (const std::string& warning : context.session.TakeWarnings()) {
        ReportOnStandardError(kProgramName, "warning: " + warning);
    }
    // The parsed request replaces all of context.request, including the output path and mode set
    // before the call; parsing is given today's local date.
    request = ParseExportArguments(commandText, programDirectory, defaultOutputPath, TodayLocal());
    for (const std::string& warning : request.warnings) {
        ReportOnStandardError(kProgramName, "warning: " + warning);
    }
    if (request.runMode == RunMode::Dss) {
        OpenDssFile(context);
    }
    // The header comes before any series because it creates the report file and sets runDate,
    // which value lines compare their stamps against.
    WriteReportHeader(context);
    ExportAllSeries(context);
}

} // namespace

int RunWindowExport(const std::string& commandText) {
    // Info requests return here, so no output file is written and no session is opened.
    if (const InfoRequest info = InfoRequestOf(commandText); info != InfoRequest::None) {
        const std::string defaultOutputPath =
            platform::JoinPath(platform::ProgramDirectory(), kDefaultOutputName);
        const auto lines = UsageLines(defaultOutputPath);
        return AnswerInfoRequest(info, kProgramName, {lines.begin(), lines.end()});
    }
    RunContext context;
    RunCourse course(kProgramName, context.output);
    std::string defaultOutputPath;
    std::string programDirectory;
    course.RunMainWork([&] {
        programDirectory = platform::ProgramDirectory();
        defaultOutputPath = platform::JoinPath(programDirectory, kDefaultOutputName);
        // These defaults are in place before RunMainWork, so if it stops early the closing steps
        // still see a mode and the default output path.
        context.request.outputPath = defaultOutputPath;
        // An empty command line means usage; any other text counts as a report until parsing sets
        // the mode.
        context.request.runMode = commandText.empty() ? RunMode::Usage : RunMode::Report;
        RunMainWork(context, commandText, programDirectory, defaultOutputPath);
    });

    const ExportRequest& request = context.request;
    std::optional<std::string> publishFailure;
    const auto beforeFailureLine = [&] {
        if (request.runMode == RunMode::Dss) {
            CloseDssFile(context);
        }
        // Usage runs have no report, so they get no footer.
        if (request.runMode != RunMode::Usage) {
            WriteReportFooter(context);
        }
    };
    const auto afterEndMarker = [&] {
        // With a web password the file stays open, because Publish is given context.output; it is
        // closed once publishing is done.
        if (request.webPassword.empty()) {
            context.output.Close();
        }
        context.session.CloseSession();
        if (request.runMode == RunMode::Usage && !platform::StartViewer(defaultOutputPath)) {
            // No desktop to show the file in: show the usage text where the user is.
            for (const auto& line : UsageLines(defaultOutputPath)) {
                std::printf("%s\n", line.c_str());
            }
            std::printf("%s\n", kEndMarker.data());
        }
        if (!request.webPassword.empty()) {
            const PublishResult published = Publish({.programDirectory = programDirectory,
                                                     .outputPath = request.outputPath,
                                                     .remoteName = request.remoteName,
                                                     .webPassword = request.webPassword},
                                                    context.output);
            if (published.outcome == PublishOutcome::Failed) {
                // The failure is only kept here and becomes a problem line once the closing steps
                // succeed.
                publishFailure = published.reason;
            }
        }
        context.output.Close();
    };
    if (!course.RunClosingSteps(beforeFailureLine, afterEndMarker)) {
        // When the closing steps fail, the DSS and upload problems are not collected and the run
        // exits NotWritten.
        return static_cast<int>(ExitStatus::NotWritten);
    }
    // Everything else the file records as having gone wrong, for the scheduler: a DSS file
    // that could not be opened or a store that failed, a failed upload.
    std::vector<std::string> problems;
    // A DSS message counts only in DSS mode, and an empty message text means there is nothing to
    // report.
    if (request.runMode == RunMode::Dss && !context.dssMessage.text.empty()) {
        problems.push_back(DssProblemLine(context.dssMessage));
    }
    if (publishFailure) {
        // The reason is folded onto one line so the problem stays a single line; an empty reason
        // leaves only "FTP put failed".
        problems.push_back("FTP put failed" +
                           (publishFailure->empty() ? "" : ": " + FoldToOneLine(*publishFailure)));
    }
    return static_cast<int>(course.Finish(problems));
}

} // namespace rill::windowexport
