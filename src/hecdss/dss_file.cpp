#include "hecdss/dss_file.hpp"

#include <algorithm>
#include <span>

#include "hecdss/dss_catalog.hpp"
#include "hecdss/dss_checks.hpp"
#include "hecdss/dss_error.hpp"
#include "hecdss/dss_pathname.hpp"
#include "hecdss/dss_record.hpp"
#include "hecdss/dss_writer.hpp"
#include "hecdss/file_descriptor.hpp"

namespace hecdss {

using namespace detail;

struct DssFile::Impl {
    FileWords file;
    OpenMode mode = OpenMode::ReadWrite;
    // Damage the walk of the catalog found at open; a file open for writing has none.
    std::vector<std::string> catalogProblems;
    // Why the latest store was refused, when a record or the catalog was at fault.
    std::string lastProblem;

    void RequireWritable() const {
        if (mode != OpenMode::ReadWrite) {
            throw DssError(DssErrorKind::Io, file.name + " is open for reading only");
        }
    }
};

namespace {

// Creates a new, empty DSS file at `path` unless one appears there first; no other run ever
// sees it half written.
void CreateNewFile(const std::filesystem::path& path, const NewFileLayout& layout) {
    if (layout.maxHash < 1 || layout.maxHash > kMaxHashSlots || layout.binSize < 20 ||
        layout.binSize > 1000 || layout.binsPerBlock < 1 || layout.binsPerBlock > 1000 ||
        layout.reclaimWords < 0 || layout.reclaimWords > 100000) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot create " + Utf8Text(path) + ": the table sizes are invalid");
    }
    const Header header = NewFileHeader(NowMs(), layout);
    std::vector<std::int64_t> words(static_cast<std::size_t>(header[kEofAddress] + 1), 0);
    std::copy(header.begin(), header.end(), words.begin());
    words.back() = kEofFlag;
    CreateWhole(path, std::as_bytes(std::span(words)));
}

} // namespace

DssFile::DssFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DssFile::DssFile(DssFile&& other) noexcept = default;
DssFile& DssFile::operator=(DssFile&& other) noexcept = default;
DssFile::~DssFile() = default;

DssFile DssFile::Open(const std::filesystem::path& path, const OpenOptions& options) {
    auto impl = std::make_unique<Impl>();
    FileWords& file = impl->file;
    file.name = Utf8Text(path);
    impl->mode = options.mode;
    const Access access = options.mode == OpenMode::ReadWrite ? Access::ReadWrite : Access::Read;
    std::optional<FileDescriptor> fd = OpenExisting(path, access);
    if (!fd && options.mode == OpenMode::ReadWrite) {
        CreateNewFile(path, options.newFileLayout);
        fd = OpenExisting(path, access);
    }
    if (!fd) {
        throw DssError(DssErrorKind::CannotOpen,
                       "cannot open " + file.name + ": there is no such file");
    }
    file.fd = std::move(*fd);
    const LockKind lock =
        options.mode == OpenMode::ReadWrite ? LockKind::Exclusive : LockKind::Shared;
    if (!LockFile(file.fd, lock, options.lockTimeout)) {
        throw DssError(DssErrorKind::Locked,
                       "cannot open " + file.name + ": another program holds it");
    }
    file.physicalSize = FileSize(file.fd, file.name);
    if (file.physicalSize < kHeaderWords * 8) {
        throw DssError(DssErrorKind::NotDssFile,
                       "cannot open " + file.name + ": it is not a DSS file (too short)");
    }
    ReadAt(file.fd, std::as_writable_bytes(std::span(file.header)), 0, file.name);
    std::string problem = HeaderProblem(file.header, file.physicalSize);
    if (problem.empty() && file.ReadWord(file.EofAddress()) != kEofFlag) {
        problem = "its end-of-file mark is missing";
    }
    if (!problem.empty()) {
        throw DssError(DssErrorKind::NotDssFile, "cannot use " + file.name + ": " + problem);
    }
    file.recordArea = file.header[kFirstBinBlock] + file.BlockWords();
    const Catalog catalog = WalkCatalog(file);
    if (impl->mode == OpenMode::ReadWrite) {
        // A store relies on the whole catalog and the allocation words: a file that fails here
        // is refused before anything is written.
        problem = WriteProblem(file, catalog);
        if (problem.empty()) {
            problem = RecordSpaceProblem(file, catalog);
        }
        if (!problem.empty()) {
            throw DssError(DssErrorKind::Corrupt,
                           "cannot use " + file.name + ": it is damaged: " + problem);
        }
    } else {
        for (const std::string& found : catalog.problems) {
            impl->catalogProblems.push_back(file.name + ": " + found);
        }
    }
    MapObjects(file, catalog);
    return DssFile(std::move(impl));
}

void DssFile::Close() {
    if (!impl_ || !impl_->file.fd.IsOpen()) {
        return;
    }
    FileWords& file = impl_->file;
    if (impl_->mode == OpenMode::ReadWrite) {
        SyncData(file.fd, file.name);
    }
    file.fd.Close(file.name);
}

bool DssFile::IsOpen() const noexcept {
    return impl_ && impl_->file.fd.IsOpen();
}

const std::string& DssFile::LastStoreProblem() const noexcept {
    return impl_->lastProblem;
}

const std::vector<std::string>& DssFile::CatalogProblems() const noexcept {
    return impl_->catalogProblems;
}

StoreStatus DssFile::StoreRegularSeries(const RegularSeriesInput& input) {
    return StoreRegularSeries(input.pathname, input.start, input.values, input.units, input.type);
}

StoreStatus DssFile::StoreRegularSeries(std::string_view seriesPathname,
                                        DssTime start,
                                        std::span<const float> values,
                                        std::string_view units,
                                        std::string_view type) {
    impl_->RequireWritable();
    impl_->lastProblem.clear();
    if (values.empty()) {
        return StoreStatus::NoValues;
    }
    const std::string pathname = NormalizePathname(seriesPathname);
    auto parts = SplitPathname(pathname);
    if (!parts || pathname.size() < 10 || (*parts)[5].find_first_of(":|") != std::string::npos) {
        return StoreStatus::BadPathname;
    }
    const Interval* interval = FindInterval((*parts)[4]);
    if (interval == nullptr) {
        return StoreStatus::BadInterval;
    }
    if (start.seconds < 0 || start.seconds > kSecondsPerDay) {
        return StoreStatus::BadStartTime;
    }
    (*parts)[4] = std::string(interval->name);

    const StandardizedTime first = Standardize(*interval, start);
    const DssTime last =
        AddIntervals(*interval, first.standard, static_cast<std::int64_t>(values.size()) - 1);

    // Every block is planned (and every old record checked) before anything is written.
    std::vector<BlockPlan> plans;
    std::int32_t blockStart = BlockStart(*interval, first.standard.julian);
    std::int32_t slot = SlotOf(*interval, blockStart, first.standard);
    std::size_t consumed = 0;
    while (consumed < values.size()) {
        BlockPlan plan;
        plan.blockStart = blockStart;
        plan.slotCount = SlotsInBlock(*interval, blockStart);
        (*parts)[3] = FormatDPart(blockStart);
        plan.pathname = JoinPathname(*parts);
        if (plan.pathname.size() > kMaxStoredPathnameLength) {
            return StoreStatus::BadPathname;
        }
        const std::size_t count =
            std::min(static_cast<std::size_t>(plan.slotCount - slot), values.size() - consumed);
        const std::int32_t nextStart = NextBlockStart(*interval, blockStart);
        const bool covered = first.standard.julian < blockStart && last.julian > nextStart;
        try {
            if (const auto entry = FindEntry(impl_->file, plan.pathname)) {
                plan.existing = ReadExisting(
                    impl_->file, *entry, plan.pathname, *interval, plan.slotCount, Use::Rewrite);
            } else {
                // The chain the new entry will join is walked now, while refusing is still free.
                ChainFor(impl_->file, TableHash(plan.pathname, impl_->file.header[kMaxHash]));
            }
            PlanContent(
                impl_->file, plan, *interval, values.subspan(consumed, count), slot, covered);
        } catch (const DssError& error) {
            if (error.Kind() == DssErrorKind::Unsupported) {
                impl_->lastProblem = error.what();
                return StoreStatus::IncompatibleRecord;
            }
            if (error.Kind() == DssErrorKind::Corrupt) {
                impl_->lastProblem = error.what();
                return StoreStatus::DamagedRecord;
            }
            throw;
        }
        plans.push_back(std::move(plan));
        consumed += count;
        slot = 0;
        blockStart = nextStart;
    }
    StoreWriter writer(impl_->file);
    writer.Atomically([&] {
        for (const BlockPlan& plan : plans) {
            writer.WriteBlock(plan, *interval, first.offsetSeconds, units, type);
        }
    });
    return StoreStatus::Stored;
}

std::vector<std::string> DssFile::ListPathnames() const {
    std::vector<std::string> pathnames = AllPathnames(impl_->file);
    std::sort(pathnames.begin(), pathnames.end(), [](const std::string& a, const std::string& b) {
        return CatalogLess(a, b);
    });
    return pathnames;
}

std::optional<RecordSeries> DssFile::ReadRecord(std::string_view pathname) const {
    const auto entry = FindEntry(impl_->file, pathname);
    if (!entry) {
        return std::nullopt;
    }
    return ReadSeriesRecord(impl_->file, *entry, pathname);
}

std::optional<RegularSeries> DssFile::ReadRegularSeries(std::string_view seriesPathname) const {
    auto wanted = SplitPathname(seriesPathname);
    if (!wanted) {
        return std::nullopt;
    }
    // Callers may spell the interval as they store it ("1HOUR" for "1Hour").
    if (const Interval* interval = FindInterval((*wanted)[4])) {
        (*wanted)[4] = std::string(interval->name);
    }
    std::optional<RegularSeries> series;
    for (const std::string& pathname : ListPathnames()) {
        const auto parts = SplitPathname(pathname);
        bool same = parts.has_value();
        for (std::size_t p = 0; same && p < 6; ++p) {
            same = p == 3 || SamePathname((*parts)[p], (*wanted)[p]);
        }
        if (!same) {
            continue;
        }
        const auto record = ReadRecord(pathname);
        if (!record) {
            throw impl_->file.Damaged("the listed pathname " + PrintablePathname(pathname) +
                                      " cannot be found through its hash chain");
        }
        if (!series) {
            series.emplace();
        }
        series->units = record->units;
        series->type = record->type;
        series->times.insert(series->times.end(), record->times.begin(), record->times.end());
        series->values.insert(series->values.end(), record->values.begin(), record->values.end());
    }
    return series;
}

} // namespace hecdss
