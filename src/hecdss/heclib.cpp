/*
 * Provides the Fortran-style DSS entry points on top of DssFile. Open files live in one
 * process-wide Registry keyed by number: ZOPEN_ stamps the caller's ifltab with kTableMark and
 * that number, and ZSRTS_ and ZCLOSE_ find the file again through FileOf. Each of these holds the
 * registry mutex for its whole call, so files are used one call at a time. Every entry point
 * catches all exceptions into a DssOutcome, maps its kind to a numeric status and keeps it in a
 * thread-local for DssLastOutcome.
 */
#include "hecdss/heclib.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "hecdss/dss_file.hpp"
#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_time.hpp"
#include "hecdss/dss_values.hpp"
#include "hecdss/file_descriptor.hpp"

namespace {

using hecdss::DssError;
using hecdss::DssFile;
using hecdss::DssOutcome;
using hecdss::DssOutcomeKind;

// ifltab[0] marks a table that refers to an open file, ifltab[1] is its number here.
constexpr std::int32_t kTableMark = 0x52464453;

// The map owns each DssFile. Numbers only count up from 1, so a table whose file was closed finds
// nothing even if a new file was opened since.
struct Registry {
    std::mutex mutex;
    std::map<std::int32_t, DssFile> files;
    std::int32_t nextNumber = 1;
};

// Each thread sees only the outcome of its own latest call.
thread_local DssOutcome lastOutcome;

Registry& OpenFiles() {
    // A function-local static is built on first use, and that first use is safe even when several
    // threads arrive at once.
    static Registry registry;
    return registry;
}

// A null pointer or a length of zero or less gives an empty view. The text needs no terminator
// because length alone bounds it.
std::string_view Text(const char* text, std::int32_t length) {
    if (text == nullptr || length <= 0) {
        return {};
    }
    return {text, static_cast<std::size_t>(length)};
}

std::string_view TrimBlanks(std::string_view text) {
    // NUL bytes and blanks are dropped from the end but only blanks from the front, so "  a.dss  "
    // gives "a.dss".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

// The open file of a table, or null; the caller holds the registry's mutex.
DssFile* FileOf(Registry& registry, const std::int32_t* ifltab) {
    // The mark is checked first, so a zeroed table, as required at the start, is never looked up.
    if (ifltab == nullptr || ifltab[0] != kTableMark) {
        return nullptr;
    }
    const auto found = registry.files.find(ifltab[1]);
    return found == registry.files.end() ? nullptr : &found->second;
}

// The statuses of ZOPEN_ and ZSRTS_, each derived from the kind of the call's outcome here
// alone.
std::int32_t ZopenStatus(DssOutcomeKind kind) {
    switch (kind) {
    case DssOutcomeKind::Done:
        return 0;
    case DssOutcomeKind::CannotOpen:
        return kZopenCannotOpen;
    case DssOutcomeKind::NotDssFile:
        return kZopenNotDss;
    case DssOutcomeKind::Locked:
        return kZopenLocked;
    case DssOutcomeKind::InUse:
        return kZopenInUse;
    case DssOutcomeKind::Damaged:
        return kZopenDamaged;
    // Any kind not listed here gives the general failure status.
    default:
        return kZopenFailed;
    }
}

std::int32_t ZsrtsStatus(DssOutcomeKind kind) {
    switch (kind) {
    case DssOutcomeKind::Done:
        return 0;
    case DssOutcomeKind::AllMissing:
        return kZsrtsAllMissing;
    case DssOutcomeKind::NoValues:
        return kZsrtsNoValues;
    case DssOutcomeKind::BadInterval:
        return kZsrtsBadInterval;
    case DssOutcomeKind::BadPlan:
        return kZsrtsBadPlan;
    case DssOutcomeKind::BadStart:
        return kZsrtsBadStart;
    case DssOutcomeKind::BadPathname:
        return kZsrtsBadPathname;
    case DssOutcomeKind::NotOpen:
        return kZsrtsNotOpen;
    case DssOutcomeKind::Incompatible:
        return kZsrtsIncompatible;
    case DssOutcomeKind::Damaged:
        return kZsrtsDamaged;
    // Any kind not listed, including a general failure, gives kZsrtsWriteFailed.
    default:
        return kZsrtsWriteFailed;
    }
}

// The ZSRTS_ checks that come before the file is touched; Done when the input may be stored.
DssOutcomeKind CheckStoreInput(std::string_view pathname, std::int32_t count) {
    // Checks run in a fixed order, so the status names the first problem found; zero values with a
    // bad pathname gives NoValues.
    if (count < 1) {
        return DssOutcomeKind::NoValues;
    }
    const std::string normalized = hecdss::NormalizePathname(pathname);
    const auto parts = hecdss::SplitPathname(normalized);
    // The pathname must split into its parts and be at least 10 characters after normalizing, and
    // its F part (index 5) may hold neither ':' nor '|'.
    if (!parts || normalized.size() < 10 || (*parts)[5].find_first_of(":|") != std::string::npos) {
        return DssOutcomeKind::BadPathname;
    }
    // The E part (index 4) must name an interval that FindInterval knows.
    if (hecdss::FindInterval((*parts)[4]) == nullptr) {
        return DssOutcomeKind::BadInterval;
    }
    return DssOutcomeKind::Done;
}

// The outcome of whatever left an entry point's work by an exception.
DssOutcome CaughtOutcome(const std::exception_ptr& caught) {
    // Rethrowing is how the type of a stored exception is found. A DssError carries its own
    // outcome; anything else becomes Failed with its text.
    try {
        std::rethrow_exception(caught);
    } catch (const DssError& error) {
        return error.Outcome();
    } catch (const std::bad_alloc&) {
        return {DssOutcomeKind::Failed, "out of memory"};
    } catch (const std::exception& error) {
        return {DssOutcomeKind::Failed, error.what()};
    } catch (...) {
        return {DssOutcomeKind::Failed, "unknown error"};
    }
}

// The open of ZOPEN_ into a file table.
DssOutcome OpenIntoTable(std::int32_t* ifltab, std::string_view name) {
    if (ifltab == nullptr) {
        return {DssOutcomeKind::Failed, "no file table was given"};
    }
    try {
        Registry& registry = OpenFiles();
        const std::lock_guard lock(registry.mutex);
        // A table that already names an open file is refused, so a second ZOPEN_ never replaces
        // the file it holds.
        if (FileOf(registry, ifltab) != nullptr) {
            return {DssOutcomeKind::InUse, "the file table already holds an open file"};
        }
        // This comes after the in-use check, so a table in use reports InUse even without a name.
        if (name.empty()) {
            return {DssOutcomeKind::CannotOpen, "no file name was given"};
        }
        DssFile file = DssFile::Open(hecdss::PathFromUtf8(name));
        // The table is marked only after Open succeeded; if Open throws, ifltab is left untouched
        // and nextNumber does not advance.
        const std::int32_t number = registry.nextNumber++;
        registry.files.emplace(number, std::move(file));
        ifltab[0] = kTableMark;
        ifltab[1] = number;
        return {};
    } catch (...) {
        return CaughtOutcome(std::current_exception());
    }
}

// The arguments of ZSRTS_, their texts trimmed.
struct StoreArguments {
    const std::int32_t* ifltab;
    std::string_view pathname;
    std::string_view date;
    std::string_view time;
    std::int32_t count;
    const float* values;
    std::string_view units;
    std::string_view type;
    const std::int32_t* plan;
};

// The store of ZSRTS_ from the file of a file table.
DssOutcome StoreFromTable(const StoreArguments& arguments) {
    try {
        Registry& registry = OpenFiles();
        const std::lock_guard lock(registry.mutex);
        DssFile* file = FileOf(registry, arguments.ifltab);
        if (file == nullptr) {
            return {DssOutcomeKind::NotOpen, "no DSS file is open"};
        }
        if (const auto refused = CheckStoreInput(arguments.pathname, arguments.count);
            refused != DssOutcomeKind::Done) {
            return refused;
        }
        const auto julian = hecdss::ParseDate(arguments.date);
        const auto seconds = hecdss::ParseTimeOfDay(arguments.time);
        if (!julian || !seconds) {
            return DssOutcomeKind::BadStart;
        }
        // Only store plan 0 is accepted, and a null plan pointer counts as an unsupported plan.
        if (arguments.plan == nullptr || *arguments.plan != 0) {
            return DssOutcomeKind::BadPlan;
        }
        if (arguments.values == nullptr) {
            return DssOutcomeKind::NoValues;
        }
        // The values are stored from where the caller keeps them, never copied whole.
        const std::span<const float> series(arguments.values,
                                            static_cast<std::size_t>(arguments.count));
        // If every value is missing, nothing is written to the file.
        if (std::all_of(series.begin(), series.end(), hecdss::IsMissing)) {
            return DssOutcomeKind::AllMissing;
        }
        return file->StoreRegularSeries(
            arguments.pathname, {*julian, *seconds}, series, arguments.units, arguments.type);
    } catch (...) {
        return CaughtOutcome(std::current_exception());
    }
}

// The close of ZCLOSE_: the file leaves the table even when its close fails.
DssOutcome CloseTable(std::int32_t* ifltab) {
    // A table that was never opened, or is already closed, gives Done without touching the
    // registry.
    if (ifltab == nullptr || ifltab[0] != kTableMark) {
        return {};
    }
    try {
        Registry& registry = OpenFiles();
        const std::lock_guard lock(registry.mutex);
        const auto found = registry.files.find(ifltab[1]);
        // The table is cleared before the lookup result is used, so even a number the registry no
        // longer knows leaves the table free for ZOPEN_.
        ifltab[0] = 0;
        ifltab[1] = 0;
        if (found == registry.files.end()) {
            return {};
        }
        // The file is moved out and erased from the map before Close runs, so a failing close
        // still frees the table and its number.
        DssFile file = std::move(found->second);
        registry.files.erase(found);
        // On failure the destructor still releases the file.
        file.Close();
        return {};
    } catch (...) {
        return CaughtOutcome(std::current_exception());
    }
}

} // namespace

extern "C" {

void ZOPEN_(std::int32_t* ifltab, const char* path, std::int32_t* status, std::int32_t pathLen) {
    // The outcome is reset first, so a call that returns early for a null status reports Done
    // instead of an older call's outcome.
    lastOutcome = {};
    if (status == nullptr) {
        return;
    }
    lastOutcome = OpenIntoTable(ifltab, TrimBlanks(Text(path, pathLen)));
    *status = ZopenStatus(lastOutcome.kind);
}

void ZPATH_(const char* a,
            const char* b,
            const char* c,
            const char* d,
            const char* e,
            const char* f,
            char* pathname,
            std::int32_t* pathLen,
            std::int32_t la,
            std::int32_t lb,
            std::int32_t lc,
            std::int32_t ld,
            std::int32_t le,
            std::int32_t lf,
            std::int32_t lpath) {
    try {
        const std::string built = hecdss::BuildPathname(
            {Text(a, la), Text(b, lb), Text(c, lc), Text(d, ld), Text(e, le), Text(f, lf)});
        // A field length of zero or less gives an empty field: nothing is written into it and the
        // length is 0.
        const std::size_t field = lpath > 0 ? static_cast<std::size_t>(lpath) : 0;
        const std::size_t length = std::min(built.size(), field);
        if (pathname != nullptr) {
            // The whole field is blanked and then the pathname is copied in, cut to the field. A
            // 20-character pathname in a 16-character field keeps 16 characters and returns 16.
            std::fill(pathname, pathname + field, ' ');
            std::copy(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(length), pathname);
        }
        if (pathLen != nullptr) {
            *pathLen = static_cast<std::int32_t>(length);
        }
    } catch (...) {
        // If building fails, the length is 0 and the field is left as it was.
        if (pathLen != nullptr) {
            *pathLen = 0;
        }
    }
}

// The Fortran-style entry points take every argument by reference and may write into any of
// them, so pointers stay non-const even where this library only reads.
void ZCHKPN_(const char* path,
             std::int32_t* pathLen, // NOLINT(readability-non-const-parameter)
             std::int32_t* status,
             std::int32_t lpath) {
    if (status == nullptr) {
        return;
    }
    // The length checked is *pathLen when given, otherwise the field length, held within 0 to
    // lpath; *pathLen 50 with lpath 40 checks 40 characters.
    std::int32_t length = pathLen != nullptr ? *pathLen : lpath;
    length = std::clamp(length, 0, std::max(lpath, 0));
    *status = hecdss::CheckPathname(Text(path, length));
}

void ZSRTS_(std::int32_t* ifltab, // NOLINT(readability-non-const-parameter)
            const char* path,
            const char* date,
            const char* time,
            std::int32_t* count, // NOLINT(readability-non-const-parameter)
            float* values,       // NOLINT(readability-non-const-parameter)
            const char* units,
            const char* type,
            std::int32_t* plan, // NOLINT(readability-non-const-parameter)
            std::int32_t* status,
            std::int32_t lpath,
            std::int32_t ldate,
            std::int32_t ltime,
            std::int32_t lunits,
            std::int32_t ltype) {
    // The outcome is reset here for the same reason as in ZOPEN_.
    lastOutcome = {};
    if (status == nullptr) {
        return;
    }
    // A null count becomes 0, which CheckStoreInput refuses as NoValues.
    lastOutcome = StoreFromTable({.ifltab = ifltab,
                                  .pathname = TrimBlanks(Text(path, lpath)),
                                  .date = TrimBlanks(Text(date, ldate)),
                                  .time = TrimBlanks(Text(time, ltime)),
                                  .count = count != nullptr ? *count : 0,
                                  .values = values,
                                  .units = TrimBlanks(Text(units, lunits)),
                                  .type = TrimBlanks(Text(type, ltype)),
                                  .plan = plan});
    *status = ZsrtsStatus(lastOutcome.kind);
}

// The outcome is discarded here but stays available through DssLastOutcome.
void ZCLOSE_(std::int32_t* ifltab) {
    (void)CloseDssFileTable(ifltab);
}

} // extern "C"

hecdss::DssOutcome DssLastOutcome() {
    return lastOutcome;
}

hecdss::DssOutcome CloseDssFileTable(std::int32_t* ifltab) {
    // The close outcome is kept for this thread and also returned to the caller.
    lastOutcome = CloseTable(ifltab);
    return lastOutcome;
}
