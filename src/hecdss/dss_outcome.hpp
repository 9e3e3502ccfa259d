#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace hecdss {

// How an open, a store or a close of this library went. The entry points derive their status
// integers from it; a DssError carries the kinds of the file's own failures.
enum class DssOutcomeKind {
    Done,
    // The input of a store, refused before the file is touched.
    NoValues,    // fewer than one value
    AllMissing,  // every value is missing: nothing to store
    BadPathname, // not six parts, too short or too long, or a tagged F part
    BadInterval, // the E part is no regular interval this library stores
    BadStart,    // the start date or time is invalid
    BadPlan,     // a store plan other than 0
    // The file table of the entry points.
    NotOpen, // it holds no open file
    InUse,   // it already holds an open file
    // The file.
    CannotOpen,   // missing directory, no permission, not a regular file
    NotDssFile,   // exists but is not a DSS version 7 file this library can write
    Locked,       // another run holds the file
    Io,           // a read or write failed (full disk, vanished file)
    Damaged,      // the file's structure, or a record a store touches, contradicts itself
    Incompatible, // a record of a kind this library does not handle
    Failed,       // anything else: no file table, out of memory, an unexpected error
};

struct DssOutcome {
    DssOutcome() = default;
    // An outcome of `outcomeKind`; a refusal of the input needs no reason.
    DssOutcome(DssOutcomeKind outcomeKind, std::string why = {})
        : kind(outcomeKind), reason(std::move(why)) {}

    DssOutcomeKind kind = DssOutcomeKind::Done;
    // Why, as one line ("cannot write /data/x.dss at byte 126192: No space left on device");
    // empty when it went well and for refused input, which the kind names.
    std::string reason;

    bool Succeeded() const noexcept { return kind == DssOutcomeKind::Done; }
};

// A run-time error of the file with one self-contained line of text.
class DssError : public std::runtime_error {
public:
    DssError(DssOutcomeKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    DssOutcomeKind Kind() const noexcept { return kind_; }
    DssOutcome Outcome() const { return {kind_, what()}; }

private:
    DssOutcomeKind kind_;
};

} // namespace hecdss
