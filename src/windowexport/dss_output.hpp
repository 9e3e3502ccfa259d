#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.hpp"

namespace rill::windowexport {

struct RunContext;

// How a value table's rows are spaced, from the table name.
struct DssInterval {
    std::string ePart;     // empty for a table that names no interval
    bool subDaily = false; // hourly and unit values
    enum class Unit { None, Minutes, Months } unit = Unit::None;
    std::int64_t length = 0; // minutes, or months
};

// The E part and spacing of a table: RYEAR, RMONTH, RDAY, RHOUR and RUNIT (which takes the
// series' own step in minutes) in any letter case; any other table names no interval.
DssInterval IntervalOfTable(const std::string& queryTable, std::int64_t stepMinutes);

// Whole minutes between two time stamps, each first taken down to its minute.
std::int64_t StepMinutes(DateTime first, DateTime second);

// The regular series of one DSID, ready to store.
struct DssSeries {
    DateTime firstTime = 0.0;
    std::size_t rowCount = 0;
    std::int64_t stepMinutes = 0; // between the first two rows; the fallback for one row
    DssInterval interval;
    std::vector<float> slots;
};

// Builds the series of one DSID from its rows as they stream in: each value goes to the slot of
// its own time stamp, counted in intervals from the first row, and slots without a row hold the
// missing flag. The interval of a unit-value table is the step between the first two rows, or
// `fallbackStepMinutes` (the run's last step) for a series of one row. A table without an
// interval keeps the values in row order. Only the slots are held, never the rows.
class DssSeriesBuilder {
public:
    DssSeriesBuilder(std::string queryTable, std::int64_t fallbackStepMinutes);

    void Add(DateTime time, float value);
    // The series after the last row; throws RunError ("Overflow") for a series that spans more
    // intervals than a store can take.
    DssSeries Finish();

private:
    void Place(DateTime time, float value);
    std::int64_t SlotOf(DateTime time) const;

    std::string queryTable_;
    DssSeries series_;
    float firstValue_ = 0.0F;
    DateTime lastTime_ = 0.0;
};

// "dd MMM yyyy" and "HHMM" of the first value, with midnight written as 2400 of the day before
// for hourly and unit values, and of the same day for the others.
struct DssStart {
    std::string date;
    std::string time;
};
DssStart StartDateAndTime(DateTime firstTime, bool subDaily);

// The log's line for the latest DSS open or store of a run that failed ("Could not open PATH",
// "<descriptor>: <text of the store status>"), and why it failed in the library's words, for
// the run's line on standard error; the log keeps its fixed texts. Empty while none failed.
struct DssMessage {
    std::string text;
    std::string reason;
};

// The message as one line for standard error: its text, completed by the reason.
std::string DssProblemLine(const DssMessage& message);

// Opens (or creates) the DSS file of the request; keeps how it went in the context.
void OpenDssFile(RunContext& context);

// Closes the DSS file and writes the run's DSS message line and the "DSS output file: " line.
void CloseDssFile(RunContext& context);

// Stores one DSID's series as a regular-interval series and logs the store. The library gets
// the series' own slots.
void WriteDssSeries(RunContext& context, const std::string& dssDescriptor, DssSeries& series);

} // namespace rill::windowexport
