#include "hecdss/dss_file.hpp"

#include <algorithm>
#include <span>

#include "hecdss/dss_catalog.hpp"
#include "hecdss/dss_checks.hpp"
#include "hecdss/dss_file_check.hpp"
#include "hecdss/dss_journal.hpp"
#include "hecdss/dss_outcome.hpp"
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
    // A reader found the journal of an interrupted store and sees the file as it was before.
    bool interruptedStore = false;

    // A store interrupted by a kill or a power loss left its journal at the end of the file: a
    // writer puts the file back as it was before that store, a reader sees it so without
    // writing.
    void RecoverInterruptedStore();

    void RequireWritable() const {
        if (mode != OpenMode::ReadWrite) {
            throw DssError(DssOutcomeKind::Io, file.name + " is open for reading only");
        }
    }
};

namespace {

// A record or bin met while planning or staging a store that refuses the store; other
// errors fail it.
bool RefusesStore(const DssError& error) {
    return error.Kind() == DssOutcomeKind::Incompatible || error.Kind() == DssOutcomeKind::Damaged;
}

// Runs one step of planning or staging a store: a refusal comes back as its outcome.
template <typename Step> std::optional<DssOutcome> RefusalOf(Step&& step) {
    try {
        step();
    } catch (const DssError& error) {
        if (!RefusesStore(error)) {
            throw;
        }
        return error.Outcome();
    }
    return std::nullopt;
}

// Creates a new, empty DSS file at `path` unless one appears there first; no other run ever
// sees it half written.
void CreateNewFile(const std::filesystem::path& path, const NewFileLayout& layout) {
    if (layout.maxHash < 1 || layout.maxHash > kMaxHashSlots || layout.binSize < 20 ||
        layout.binSize > 1000 || layout.binsPerBlock < 1 || layout.binsPerBlock > 1000 ||
        layout.reclaimWords < 0 || layout.reclaimWords > 100000) {
        throw DssError(DssOutcomeKind::CannotOpen,
                       "cannot create " + Utf8Text(path) + ": the table sizes are invalid");
    }
    const Header header = NewFileHeader(NowMs(), layout);
    std::vector<std::int64_t> words(static_cast<std::size_t>(header[kEofAddress] + 1), 0);
    std::copy(header.begin(), header.end(), words.begin());
    words.back() = kEofFlag;
    CreateWhole(path, std::as_bytes(std::span(words)));
}

} // namespace

void DssFile::Impl::RecoverInterruptedStore() {
    const auto journal = FindJournal(file.fd, file.physicalSize, file.name);
    // A journal whose store is not the file's last write was left by a store whose file other
    // programs have written since: it is left alone, and dropped by the next store.
    if (!journal || !journal->AppliesTo(file.header)) {
        return;
    }
    if (mode == OpenMode::ReadWrite) {
        RollBack(file.fd, *journal, file.name);
        file.physicalSize = journal->oldSize;
        file.overlay.Reset(file.physicalSize);
    } else {
        file.overlay.Reset(journal->oldSize);
        for (const JournalEntry& entry : journal->entries) {
            file.overlay.Put(entry.offset, entry.original);
        }
        interruptedStore = true;
    }
    file.ReadBytes(0, std::as_writable_bytes(std::span(file.header)));
}

DssFile::DssFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DssFile::DssFile(DssFile&& other) noexcept = default;
DssFile& DssFile::operator=(DssFile&& other) noexcept = default;
DssFile::~DssFile() = default;

DssFile DssFile::Open(const std::filesystem::path& path, const OpenOptions& options) {
    auto impl = std::make_unique<Impl>();
    FileWords& file = impl->file;
    file.name = Utf8Text(path);
    impl->mode = options.mode;
    const bool writing = options.mode == OpenMode::ReadWrite;
    const Access access = writing ? Access::ReadWrite : Access::Read;
    std::optional<FileDescriptor> fd = OpenExisting(path, access);
    if (!fd && writing) {
        CreateNewFile(path, options.newFileLayout);
        fd = OpenExisting(path, access);
    }
    if (!fd) {
        throw DssError(DssOutcomeKind::CannotOpen,
                       "cannot open " + file.name + ": there is no such file");
    }
    file.fd = std::move(*fd);
    if (!LockFile(file.fd, writing ? LockKind::Exclusive : LockKind::Shared, options.lockTimeout)) {
        throw DssError(DssOutcomeKind::Locked,
                       "cannot open " + file.name + ": another program holds it");
    }
    file.physicalSize = FileSize(file.fd, file.name);
    if (file.physicalSize < kHeaderWords * 8) {
        throw DssError(DssOutcomeKind::NotDssFile,
                       "cannot open " + file.name + ": it is not a DSS file (too short)");
    }
    file.overlay.Reset(file.physicalSize);
    file.ReadBytes(0, std::as_writable_bytes(std::span(file.header)));
    impl->RecoverInterruptedStore();
    std::string problem = HeaderProblem(file.header);
    const std::int64_t eof = file.EofAddress();
    const std::int64_t size = file.overlay.End();
    if (problem.empty() && writing) {
        // A store appends at the end-of-file word: the file must reach it, and nothing but
        // space may follow it when the word does not hold its mark.
        if (size < eof * 8) {
            problem = "it is shorter than its header says";
        } else if (size > (eof + 1) * 8 && file.ReadWord(eof) != kEofFlag) {
            problem = "its end-of-file mark is missing";
        }
    }
    if (!problem.empty()) {
        throw DssError(DssOutcomeKind::NotDssFile, "cannot use " + file.name + ": " + problem);
    }
    file.recordArea = file.header[kFirstBinBlock] + file.BlockWords();
    if (writing) {
        // A store checks what it touches; the header words it relies on and the bin blocks,
        // which tell bins from records, are checked here.
        const BlockChain chain = WalkBinBlocks(file);
        problem = chain.problem.empty() ? StoreProblem(file) : chain.problem;
        if (!problem.empty()) {
            throw DssError(DssOutcomeKind::Damaged,
                           "cannot use " + file.name + ": it is damaged: " + problem);
        }
        file.binBlocks = chain.blocks;
    } else {
        const Catalog catalog = WalkCatalog(file);
        for (const std::string& found : catalog.problems) {
            impl->catalogProblems.push_back(file.name + ": " + found);
        }
        file.binBlocks = catalog.blocks;
    }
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
    CloseFile(file.fd, file.name);
}

bool DssFile::IsOpen() const noexcept {
    return impl_ && impl_->file.fd.IsOpen();
}

const std::vector<std::string>& DssFile::CatalogProblems() const noexcept {
    return impl_->catalogProblems;
}

bool DssFile::HasInterruptedStore() const noexcept {
    return impl_->interruptedStore;
}

std::vector<std::string> DssFile::CheckWholeFile() const {
    std::vector<std::string> problems = detail::CheckWholeFile(impl_->file);
    for (std::string& problem : problems) {
        problem.insert(0, impl_->file.name + ": ");
    }
    return problems;
}

DssOutcome DssFile::StoreRegularSeries(const RegularSeriesInput& input) {
    return StoreRegularSeries(input.pathname, input.start, input.values, input.units, input.type);
}

DssOutcome DssFile::StoreRegularSeries(std::string_view seriesPathname,
                                       DssTime start,
                                       std::span<const float> values,
                                       std::string_view units,
                                       std::string_view type) {
    impl_->RequireWritable();
    if (values.empty()) {
        return DssOutcomeKind::NoValues;
    }
    const std::string pathname = NormalizePathname(seriesPathname);
    auto parts = SplitPathname(pathname);
    if (!parts || pathname.size() < 10 || (*parts)[5].find_first_of(":|") != std::string::npos) {
        return DssOutcomeKind::BadPathname;
    }
    const Interval* interval = FindInterval((*parts)[4]);
    if (interval == nullptr) {
        return DssOutcomeKind::BadInterval;
    }
    if (start.seconds < 0 || start.seconds > kSecondsPerDay) {
        return DssOutcomeKind::BadStart;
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
            return DssOutcomeKind::BadPathname;
        }
        const std::size_t count =
            std::min(static_cast<std::size_t>(plan.slotCount - slot), values.size() - consumed);
        const std::int32_t nextStart = NextBlockStart(*interval, blockStart);
        const bool covered = first.standard.julian < blockStart && last.julian > nextStart;
        const auto refused = RefusalOf([&] {
            if (const auto entry = FindEntry(impl_->file, plan.pathname)) {
                plan.existing =
                    ReadExisting(impl_->file, *entry, plan.pathname, *interval, plan.slotCount);
            } else {
                // The chain the new entry will join is walked now, while refusing is still free.
                ChainFor(impl_->file, TableHash(plan.pathname, impl_->file.header[kMaxHash]));
            }
            PlanContent(
                impl_->file, plan, *interval, values.subspan(consumed, count), slot, covered);
        });
        if (refused) {
            return *refused;
        }
        plans.push_back(std::move(plan));
        consumed += count;
        slot = 0;
        blockStart = nextStart;
    }
    // The blocks are staged, each seeing the ones before (their entries may share bins), and
    // written together: a bin that turns out to be damaged still refuses the whole store.
    StoreWriter writer(impl_->file);
    const auto refused = RefusalOf([&] {
        for (const BlockPlan& plan : plans) {
            writer.StageBlock(plan, *interval, first.offsetSeconds, units, type);
        }
    });
    if (refused) {
        return *refused;
    }
    writer.Commit();
    return {};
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
