#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hecdss/dss_outcome.hpp"
#include "hecdss/dss_time.hpp"

namespace hecdss {

enum class OpenMode { ReadWrite, ReadOnly };

// The table sizes of a file that an open creates. The defaults make the standard layout that
// other DSS 7 programs create; smaller tables make small files, which tests and fuzzing use.
struct NewFileLayout {
    std::int64_t maxHash = 8192;      // hash table slots
    std::int64_t binsPerBlock = 32;   // pathname bins per bin block
    std::int64_t binSize = 200;       // words per bin, 20..1000
    std::int64_t reclaimWords = 1002; // size of the (unused) reclaim table
};

struct OpenOptions {
    // ReadWrite creates a missing file and holds an exclusive lock; ReadOnly a shared one.
    OpenMode mode = OpenMode::ReadWrite;
    // How long to wait for another run to release the file before giving up.
    std::chrono::milliseconds lockTimeout{10000};
    NewFileLayout newFileLayout{};
};

// One regular-interval series to store. The D part of the pathname is ignored: every block
// gets its own.
struct RegularSeriesInput {
    std::string pathname;
    DssTime start; // time of the first value; seconds 0 means 24:00 of the day before
    std::vector<float> values;
    std::string units;
    std::string type;
};

// One record read back: the stored range of one block.
struct RecordSeries {
    std::string pathname;
    std::int32_t version = 0;
    std::int32_t firstSlot = 0;
    std::int32_t lastSlot = 0;
    std::int32_t slotsInBlock = 0;
    std::int32_t offsetSeconds = 0;
    std::int32_t compression = 0;
    std::string units;
    std::string type;
    std::string timeZone;
    std::vector<DssTime> times; // actual value times, offset applied
    std::vector<float> values;  // missing values as stored (see IsMissing)
};

// A series gathered from all its blocks, in time order.
struct RegularSeries {
    std::string units;
    std::string type;
    std::vector<DssTime> times;
    std::vector<float> values;
};

// A DSS version 7 file opened for storing and reading regular-interval float series.
// Stores merge into existing blocks ("replace within the stored range").
class DssFile {
public:
    // Opens an existing DSS 7 file or, in ReadWrite mode, creates a new one. A store that was
    // interrupted is rolled back (ReadWrite) or read around (ReadOnly). Throws DssError:
    // CannotOpen, NotDssFile, Locked, or Damaged when a file opened for writing has a damaged
    // header or chain of bin blocks; a refused file is left untouched.
    static DssFile Open(const std::filesystem::path& path, const OpenOptions& options = {});

    DssFile(DssFile&& other) noexcept;
    DssFile& operator=(DssFile&& other) noexcept;
    DssFile(const DssFile&) = delete;
    DssFile& operator=(const DssFile&) = delete;
    ~DssFile();

    // Flushes and closes; throws when data may not have reached the disk.
    void Close();
    bool IsOpen() const noexcept;

    // Stores the values block by block. Every block's old record and the bins the store uses
    // are checked before the first write; invalid input (NoValues, BadPathname, BadInterval,
    // BadStart), incompatible and damaged records (Incompatible, Damaged, with the record or
    // catalog at fault as the reason) are refused with nothing written. The writes go through
    // a journal: a store that fails (a full disk) throws with the file as it was, and one that
    // is killed leaves the file as it was before or after it.
    DssOutcome StoreRegularSeries(const RegularSeriesInput& input);
    // The same store with the values where the caller keeps them.
    DssOutcome StoreRegularSeries(std::string_view pathname,
                                  DssTime start,
                                  std::span<const float> values,
                                  std::string_view units,
                                  std::string_view type);

    // Damage met while walking the catalog at a read-only open, one line each; what could be
    // read is still listed. A file opened for writing is not walked.
    const std::vector<std::string>& CatalogProblems() const noexcept;

    // True when the file's latest store was interrupted (a kill, a power loss) and nobody has
    // written the file since: this reader sees it as it was before that store, and the next
    // open for writing puts it back so.
    bool HasInterruptedStore() const noexcept;

    // Checks the whole file, as the HEC-DSS library's own check does and more: end of file,
    // every bin block, bin, entry and hash chain, every live record (reachable, its info block
    // sound, readable when of this library's kind) and every info block met in the file
    // (reachable). One line per problem; empty when the file is clean. Stores do not do this:
    // they check what they touch.
    std::vector<std::string> CheckWholeFile() const;

    // Pathnames of all live records, in catalog order.
    std::vector<std::string> ListPathnames() const;
    // The record of one block pathname (case ignored); null when there is none.
    std::optional<RecordSeries> ReadRecord(std::string_view pathname) const;
    // All blocks of a series whose pathname matches in every part but D.
    std::optional<RegularSeries> ReadRegularSeries(std::string_view seriesPathname) const;

private:
    struct Impl;
    explicit DssFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace hecdss
