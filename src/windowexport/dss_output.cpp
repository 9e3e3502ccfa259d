/*
 * Turns each DSID's rows into a regular-interval series and stores it in a DSS file through
 * heclib. DssSeriesBuilder takes rows as they arrive and fixes the interval from the table name
 * and the step between the first two rows. It puts each value into its slot, and Finish pads the
 * series out to the last row's slot. WriteDssSeries builds the pathname from the
 * semicolon-separated descriptor and stores those slots. OpenDssFile must come before any store
 * and CloseDssFile after the last, since all of them use the file table held in RunContext.
 */
#include "windowexport/dss_output.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "hecdss/heclib.hpp"
#include "windowexport/dss_store_message.hpp"
#include "windowexport/export_request.hpp"
#include "windowexport/run_context.hpp"

namespace rill::windowexport {

namespace {

// The missing-value flag of DSS 7 files.
constexpr float kDssMissing = -std::numeric_limits<float>::max();

constexpr std::size_t kPartWidth = 32;
constexpr std::size_t kConditionWidth = 23;
constexpr std::size_t kUnitsWidth = 8;
constexpr std::size_t kPathnameWidth = 80;

// A text as it comes out of a fixed-width field: cut to the width, then trimmed of blanks.
std::string FixedField(std::string_view text, std::size_t width) {
    // The width is taken before trimming, so leading blanks count against it: "  AB" cut to 3
    // gives "  A", then "A".
    return std::string(TrimBlanks(text.substr(0, std::min(width, text.size()))));
}

// The minute a time stamp falls in (its seconds dropped), counted from the zero date.
std::int64_t MinuteOf(DateTime value) {
    // A DateTime counts days (86,400,000 ms each). Rounding to whole milliseconds first keeps
    // 10:00 stored as 9:59:59.9999 out of minute 599.
    const auto ms = static_cast<std::int64_t>(std::llround(value * 86'400'000.0));
    // Negative stamps round toward minus infinity, so minutes stay 60 s long on both sides of the
    // zero date: -30,000 ms gives -((30,000 + 59,999) / 60,000) = -1.
    return ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
}

std::int64_t MonthIndex(DateTime value) {
    const CivilDateTime civil = ToCivil(value);
    // Months are counted from year 0, so March 2015 minus January 2014 is 24,182 - 24,168 = 14,
    // whatever the days.
    return static_cast<std::int64_t>(civil.year) * 12 + (civil.month - 1);
}

std::int32_t ToInt32(std::size_t count, const char* what) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw RunError(std::string("Overflow: too many values in ") + what);
    }
    return static_cast<std::int32_t>(count);
}

// The data type of the stored series, from the datatype_id of the descriptor.
std::string DataTypeOf(std::string_view datatypeField, bool subDaily) {
    const double number = std::nearbyint(LeadingNumericValue(datatypeField));
    if (number < std::numeric_limits<std::int16_t>::min() ||
        number > std::numeric_limits<std::int16_t>::max()) {
        throw RunError("Overflow: datatype_id " + std::string(datatypeField) +
                       " is outside the 16-bit range");
    }
    // Ids 9, 10, 11 and 27 mark cumulative data. Any other id is instantaneous for sub-daily
    // tables and a period average for the rest.
    switch (static_cast<int>(number)) {
    case 9:
        return "INST-CUM";
    case 10:
    case 11:
    case 27:
        return "PER-CUM";
    default:
        return subDaily ? "INST-VAL" : "PER-AVER";
    }
}

} // namespace

DssInterval IntervalOfTable(const std::string& queryTable, std::int64_t stepMinutes) {
    const std::string upper = ToUpperAscii(queryTable);
    DssInterval interval;
    if (upper == "RYEAR") {
        interval = {"1YEAR", false, DssInterval::Unit::Months, 12};
    } else if (upper == "RMONTH") {
        interval = {"1MONTH", false, DssInterval::Unit::Months, 1};
    } else if (upper == "RDAY") {
        interval = {"1DAY", false, DssInterval::Unit::Minutes, 1440};
    } else if (upper == "RHOUR") {
        interval = {"1HOUR", true, DssInterval::Unit::Minutes, 60};
    } else if (upper == "RUNIT") {
        // A 15-minute step gives E part "15MIN" and 15-minute slots. A step of zero or less leaves
        // a length that Place treats as no interval.
        interval = {
            std::to_string(stepMinutes) + "MIN", true, DssInterval::Unit::Minutes, stepMinutes};
    }
    // Any other name keeps the defaults: an empty E part, Unit::None and length 0, so values stay
    // in row order.
    return interval;
}

std::int64_t StepMinutes(DateTime first, DateTime second) {
    return MinuteOf(second) - MinuteOf(first);
}

DssSeriesBuilder::DssSeriesBuilder(std::string queryTable, std::int64_t fallbackStepMinutes)
    : queryTable_(std::move(queryTable)) {
    series_.stepMinutes = fallbackStepMinutes;
}

void DssSeriesBuilder::Add(DateTime time, float value) {
    ++series_.rowCount;
    lastTime_ = time;
    if (series_.rowCount == 1) {
        // The slots are counted in an interval that the second row may still decide.
        series_.firstTime = time;
        firstValue_ = value;
        return;
    }
    // Once the second row fixes the interval, the held first row is placed ahead of it, at slot 0.
    if (series_.rowCount == 2) {
        series_.stepMinutes = StepMinutes(series_.firstTime, time);
        series_.interval = IntervalOfTable(queryTable_, series_.stepMinutes);
        Place(series_.firstTime, firstValue_);
    }
    Place(time, value);
}

std::int64_t DssSeriesBuilder::SlotOf(DateTime time) const {
    const DssInterval& interval = series_.interval;
    if (interval.unit == DssInterval::Unit::Months) {
        // The whole months since the first row are divided by the months per slot, so in a yearly
        // table a row 14 months on goes to slot 1.
        return (MonthIndex(time) - MonthIndex(series_.firstTime)) / interval.length;
    }
    const double minutes = (time - series_.firstTime) * 1440.0;
    // Rounded to the nearest slot, so stamps slightly off the grid still land on it: an hourly row
    // 149 minutes on gives 2.48, which is slot 2.
    return static_cast<std::int64_t>(std::llround(minutes / static_cast<double>(interval.length)));
}

void DssSeriesBuilder::Place(DateTime time, float value) {
    const DssInterval& interval = series_.interval;
    std::vector<float>& slots = series_.slots;
    if (interval.unit == DssInterval::Unit::None || interval.length <= 0) {
        slots.push_back(value);
        return;
    }
    const std::int64_t slot = SlotOf(time);
    if (slot >= std::numeric_limits<std::int32_t>::max()) {
        throw RunError("Overflow: the series spans too many intervals to store");
    }
    // Rows earlier than the first row have no slot and are dropped without notice.
    if (slot < 0) {
        return;
    }
    if (static_cast<std::size_t>(slot) >= slots.size()) {
        // Skipped intervals get the missing flag. A row landing on an already filled slot
        // overwrites it, so the later duplicate wins.
        slots.resize(static_cast<std::size_t>(slot) + 1, kDssMissing);
    }
    slots[static_cast<std::size_t>(slot)] = value;
}

DssSeries DssSeriesBuilder::Finish() {
    // A lone row never reached the second-row step, so its interval comes from the fallback step.
    if (series_.rowCount == 1) {
        series_.interval = IntervalOfTable(queryTable_, series_.stepMinutes);
        Place(series_.firstTime, firstValue_);
    }
    const DssInterval& interval = series_.interval;
    if (series_.rowCount > 0 && interval.unit != DssInterval::Unit::None && interval.length > 0) {
        // The last row's slot ends the series; rows out of time order beyond it are dropped.
        const std::int64_t lastSlot = SlotOf(lastTime_);
        if (lastSlot < 0) {
            throw RunError("Overflow: the series spans too many intervals to store");
        }
        series_.slots.resize(static_cast<std::size_t>(lastSlot) + 1, kDssMissing);
    }
    return std::move(series_);
}

DssStart StartDateAndTime(DateTime firstTime, bool subDaily) {
    auto dateText = [](DateTime value) {
        const CivilDateTime civil = ToCivil(value);
        char buffer[32];
        std::snprintf(buffer,
                      sizeof buffer,
                      "%02d %s %04d",
                      civil.day,
                      std::string(MonthAbbrev(civil.month)).c_str(),
                      civil.year);
        return std::string(buffer);
    };
    const CivilDateTime civil = ToCivil(firstTime);
    char time[8];
    std::snprintf(time, sizeof time, "%02d%02d", civil.hour, civil.minute);
    DssStart start{dateText(firstTime), time};
    // A sub-daily series starting 14 Nov 2014 00:00 gets 13 Nov 2014 (one day back) and 2400. A
    // daily or longer one keeps 14 Nov 2014.
    if (start.time == "0000") {
        if (subDaily) {
            start.date = dateText(firstTime - 1.0);
        }
        start.time = "2400";
    }
    return start;
}

std::string DssProblemLine(const DssMessage& message) {
    // A store message without a text of its own ends in ": ", which the reason completes.
    std::string line = FoldToOneLine(message.text);
    if (!message.reason.empty()) {
        line += (line.ends_with(':') ? " " : ": ") + FoldToOneLine(message.reason);
    }
    return line;
}

void OpenDssFile(RunContext& context) {
    const std::string& path = context.request.dssPath;
    std::int32_t status = 0;
    // The path's length goes as a trailing argument, as it does for every text passed to the
    // library here.
    ZOPEN_(context.dssFileTable.data(), path.data(), &status, ToInt32(path.size(), "the DSS path"));
    // The status is derived from this outcome, which also says why an open failed.
    context.dssOpenStatus = DssLastOutcome();
}

void CloseDssFile(RunContext& context) {
    // The close flushes the stored series to the disk: a failure there loses data.
    if (const hecdss::DssOutcome closed = CloseDssFileTable(context.dssFileTable.data());
        !closed.Succeeded()) {
        throw RunError("Cannot close DSS file " + context.request.dssPath +
                       ": the stored series may not have reached the disk (" + closed.reason + ")");
    }
    context.output.WriteLine(context.dssMessage.text);
    context.output.WriteLine("DSS output file: " + context.request.dssPath);
}

void WriteDssSeries(RunContext& context, const std::string& dssDescriptor, DssSeries& series) {
    const DssInterval& interval = series.interval;

    std::vector<std::string> fields = SplitAll(dssDescriptor, ';');
    // Padded to six fields so a short descriptor yields empty fields instead of indexing past the
    // end.
    fields.resize(std::max<std::size_t>(fields.size(), 6));
    const std::string& dsid = fields[5];
    // "01234567" gives "567", which is appended to field 4 for the A part. A DSID of three
    // characters or fewer is used whole.
    const std::string lastThree = dsid.size() > 3 ? dsid.substr(dsid.size() - 3) : dsid;

    const DssStart start = StartDateAndTime(series.firstTime, interval.subDaily);
    const std::string a = FixedField(fields[4] + lastThree, kPartWidth);
    const std::string b = FixedField(FixedField(dsid + " " + fields[2], kPartWidth), kPartWidth);
    const std::string c = ToUpperAscii(FixedField(fields[0], kConditionWidth));
    const std::string d = FixedField(start.date, kPartWidth);
    const std::string e = FixedField(interval.ePart, kPartWidth);
    const std::string f = "MSA";
    const std::string units = FixedField(ToUpperAscii(fields[1]), kUnitsWidth);
    const std::string type = DataTypeOf(fields[3], interval.subDaily);

    // The library writes the assembled pathname into these 80 blanks and sets its length. The
    // trailing blanks are trimmed afterwards.
    std::string pathField(kPathnameWidth, ' ');
    std::int32_t pathLength = 0;
    ZPATH_(a.data(),
           b.data(),
           c.data(),
           d.data(),
           e.data(),
           f.data(),
           pathField.data(),
           &pathLength,
           ToInt32(a.size(), "A"),
           ToInt32(b.size(), "B"),
           ToInt32(c.size(), "C"),
           ToInt32(d.size(), "D"),
           ToInt32(e.size(), "E"),
           ToInt32(f.size(), "F"),
           static_cast<std::int32_t>(kPathnameWidth));
    std::string pathname(TrimBlanks(pathField));

    std::int32_t checkStatus = 0;
    ZCHKPN_(pathname.data(), &pathLength, &checkStatus, ToInt32(pathname.size(), "the pathname"));
    // A pathname that the check rejects skips the store and both log lines for this series, and
    // the run goes on.
    if (checkStatus != 0) {
        return;
    }

    // The library takes the values where they are (it may write into any argument).
    std::vector<float>& values = series.slots;
    std::int32_t count = ToInt32(values.size(), "the series");
    std::int32_t plan = 0;
    std::int32_t storeStatus = 0;
    ZSRTS_(context.dssFileTable.data(),
           pathname.data(),
           start.date.data(),
           start.time.data(),
           &count,
           values.data(),
           units.data(),
           type.data(),
           &plan,
           &storeStatus,
           pathLength,
           ToInt32(start.date.size(), "the date"),
           ToInt32(start.time.size(), "the time"),
           ToInt32(units.size(), "the units"),
           ToInt32(type.size(), "the type"));
    // Only a positive status replaces the context's message. Otherwise the text logged below is
    // that of an earlier failure, or empty.
    if (storeStatus > 0) {
        context.dssMessage = {dssDescriptor + ": " + DssStoreMessage(storeStatus),
                              DssLastOutcome().reason};
    }
    context.output.WriteLine(dssDescriptor + " values: " + std::to_string(series.rowCount) + " ");
    context.output.WriteLine(context.dssMessage.text);
}

} // namespace rill::windowexport
