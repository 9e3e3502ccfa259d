/*
 * Implements the dssdump command line. RunDssDump reads its arguments and opens the named file
 * read-only with a two-second lock timeout. It then lists pathnames, prints records as date, time
 * and value lines, or hands the file to CheckFile for a whole-file check. Results go to `out`, and
 * problems go to `err` as lines prefixed "dssdump: ". The returned status is 0 when nothing went
 * wrong, 1 after any reported problem and 2 for unusable arguments.
 */
#include "hecdss/dss_dump.hpp"

#include <charconv>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>

#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {
namespace {

constexpr std::string_view kUsage =
    "Usage: dssdump FILE [PATHNAME... | --all]\n"
    "       dssdump --check FILE\n"
    "  dssdump FILE             list the pathnames of the records in FILE\n"
    "  dssdump FILE PATHNAME    print the values of a record as date, time and value lines;\n"
    "                           a pathname with an empty D part prints every block of the series\n"
    "  dssdump FILE --all       print the values of every record\n"
    "  dssdump --check FILE     check the whole file: catalog, hash chains, records and info\n"
    "                           blocks; one line per problem\n"
    "  dssdump --version        print the version\n"
    "Exit status: 0 done (and, with --check, no problem found), 1 a file or record could not be\n"
    "read (or a problem was found), 2 wrong arguments.\n";

// "06Jan2009 24:00"; seconds are shown only when the time has some.
std::string FormatTime(const DssTime& time) {
    std::string text = FormatDateTime(time);
    // A trailing ":00" is dropped, so "06Jan2009 24:00:00" prints as "06Jan2009 24:00".
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ":00") == 0) {
        text.resize(text.size() - 3);
    }
    return text;
}

std::string FormatValue(float value) {
    if (IsMissing(value)) {
        return "M";
    }
    char buffer[32];
    // Without a format, to_chars writes the shortest text that reads back as the same float, so
    // 0.1f prints as "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, result.ptr};
}

void PrintValues(std::ostream& out,
                 const std::vector<DssTime>& times,
                 const std::vector<float>& values) {
    // times must hold at least as many entries as values, since both are indexed by the same i.
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << FormatTime(times[i]) << "  " << FormatValue(values[i]) << '\n';
    }
}

// The pathname a record is stored under when the one asked for spells its interval (E part)
// another way, as stores take it: "15MIN" for "15Minute". nullopt when there is none.
std::optional<std::string> StoredPathname(const DssFile& file, const std::string& pathname) {
    const auto parts = SplitPathname(pathname);
    const Interval* interval = parts ? FindInterval((*parts)[4]) : nullptr;
    if (interval == nullptr) {
        return std::nullopt;
    }
    // Each listed pathname whose E part names the same interval is tried with its E part replaced
    // by the spelling asked for. So a stored "/A/B/C/01JAN2009/15MIN/F/" matches a request for
    // ".../15Minute/F/" when every other part agrees, case ignored.
    for (const std::string& candidate : file.ListPathnames()) {
        auto candidateParts = SplitPathname(candidate);
        if (!candidateParts || FindInterval((*candidateParts)[4]) != interval) {
            continue;
        }
        (*candidateParts)[4] = (*parts)[4];
        if (SamePathname(JoinPathname(*candidateParts), pathname)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Prints one record or, for a pathname without D part, every block of its series; the
// interval may be spelt either way.
bool PrintSeries(const DssFile& file, const std::string& pathname, std::ostream& out) {
    const auto parts = SplitPathname(pathname);
    // An empty D part (index 3) asks for the whole series, read across its blocks; its header line
    // shows the pathname as asked.
    if (parts && (*parts)[3].empty()) {
        const auto series = file.ReadRegularSeries(pathname);
        if (!series) {
            return false;
        }
        out << pathname << "  units " << series->units << "  type " << series->type << '\n';
        PrintValues(out, series->times, series->values);
        return true;
    }
    auto record = file.ReadRecord(pathname);
    if (!record) {
        // The interval is respelt only when the exact pathname has no record, and the header line
        // then shows the stored pathname.
        if (const auto stored = StoredPathname(file, pathname)) {
            record = file.ReadRecord(*stored);
        }
    }
    if (!record) {
        return false;
    }
    out << record->pathname << "  units " << record->units << "  type " << record->type << '\n';
    PrintValues(out, record->times, record->values);
    return true;
}

// The whole-file check: what stores do not read before they write.
int CheckFile(const std::string& path, std::ostream& out, std::ostream& err) {
    const DssFile file = DssFile::Open(
        PathFromUtf8(path), {.mode = OpenMode::ReadOnly, .lockTimeout = std::chrono::seconds(2)});
    // This note goes to out and leaves the exit status unchanged.
    if (file.HasInterruptedStore()) {
        out << path
            << ": a store into this file was interrupted; the file is checked as it was before "
               "that store, which the next store into it puts back\n";
    }
    const std::vector<std::string> problems = file.CheckWholeFile();
    for (const std::string& problem : problems) {
        err << "dssdump: " << problem << '\n';
    }
    if (!problems.empty()) {
        return 1;
    }
    out << path << ": no problems found in " << file.ListPathnames().size() << " records\n";
    return 0;
}

} // namespace

int RunDssDump(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() == 1 && (arguments.front() == "--help" || arguments.front() == "-h")) {
        out << kUsage;
        return 0;
    }
    if (arguments.size() == 1 && arguments.front() == "--version") {
        out << "dssdump " << RILLFETCH_VERSION << '\n';
        return 0;
    }
    // Exactly "--check FILE" runs the check; any exception from opening or checking ends it with
    // status 1.
    if (arguments.size() == 2 && arguments.front() == "--check" && !arguments.back().empty()) {
        try {
            return CheckFile(arguments.back(), out, err);
        } catch (const std::bad_alloc&) {
            err << "dssdump: out of memory\n";
        } catch (const std::exception& error) {
            err << "dssdump: " << error.what() << '\n';
        }
        return 1;
    }
    // Any other first argument beginning with '-' is a usage error, including "--check" with the
    // wrong number of arguments.
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() == '-') {
        err << kUsage;
        return 2;
    }
    // Damage is reported one line at a time and whatever can still be read is printed; only a
    // file that cannot be opened at all ends the dump early.
    int status = 0;
    const auto report = [&](std::string_view problem) {
        err << "dssdump: " << problem << '\n';
        status = 1;
    };
    try {
        const DssFile file =
            DssFile::Open(PathFromUtf8(arguments.front()),
                          {.mode = OpenMode::ReadOnly, .lockTimeout = std::chrono::seconds(2)});
        // Catalog damage is reported, but the dump goes on with whatever the catalog still yields.
        for (const std::string& problem : file.CatalogProblems()) {
            report(problem);
        }
        std::vector<std::string> wanted(arguments.begin() + 1, arguments.end());
        if (wanted.empty()) {
            for (const std::string& pathname : file.ListPathnames()) {
                out << pathname << '\n';
            }
            return status;
        }
        // "--all" counts only as the sole argument after FILE; mixed with pathnames, it is looked
        // up as a pathname.
        if (wanted.size() == 1 && wanted.front() == "--all") {
            wanted = file.ListPathnames();
        }
        bool printed = false;
        for (const std::string& pathname : wanted) {
            // Each record is built in its own buffer, so one that fails part way adds nothing to
            // the output.
            std::ostringstream text;
            try {
                if (!PrintSeries(file, pathname, text)) {
                    report("no record " + pathname + " in " + arguments.front());
                    continue;
                }
            } catch (const DssError& error) {
                // Damaged records and records of other kinds (paired data, text, doubles) are
                // named and skipped.
                report(error.what());
                // Only DssError is handled per record; any other exception leaves the loop and is
                // reported by the outer handlers.
                continue;
            }
            // A blank line separates printed records; failed ones leave no gap.
            out << (printed ? "\n" : "") << text.str();
            printed = true;
        }
    } catch (const std::bad_alloc&) {
        report("out of memory");
    } catch (const std::exception& error) {
        report(error.what());
    }
    return status;
}

} // namespace hecdss
