#include "windowexport/export_all_series.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.hpp"
#include "common/text.hpp"
#include "windowexport/dss_output.hpp"
#include "windowexport/report_lines.hpp"
#include "windowexport/run_context.hpp"
#include "windowexport/series_query.hpp"
#include "windowexport/value_format.hpp"

namespace rill::windowexport {

namespace {

// The rsite row of one series, by column position of the rsite query.
struct SiteHeader {
    std::string seriesTitle;
    std::string dssDescriptor;
    std::string unitName;
    std::int16_t datatypeId = 0;
    std::string notes;
};

enum SiteColumn : int { kSiteName = 0, kDatatypeName, kUnitName, kDatatypeId, kState, kNotes };
enum DataColumn : int { kDateTime = 1, kValue = 2 };

[[noreturn]] void NullInRsite(std::string_view column, std::string_view item) {
    throw RunError("Invalid use of Null: " + std::string(column) + " of DSID " + std::string(item) +
                   " in rsite is Null");
}

std::string RequiredText(const Value& value, std::string_view column, std::string_view item) {
    if (value.IsNull()) {
        NullInRsite(column, item);
    }
    return ValueToText(value, column);
}

std::string OptionalText(const Value& value, std::string_view column) {
    return value.IsNull() ? std::string() : ValueToText(value, column);
}

std::int16_t ReadDatatypeId(const Value& value, std::string_view item) {
    if (value.IsNull()) {
        NullInRsite("datatype_id", item);
    }
    // Read as a 16-bit integer: a fraction rounds to the nearest, halves to even.
    const double number = std::nearbyint(ValueToDouble(value, "datatype_id"));
    if (!(number >= INT16_MIN && number <= INT16_MAX)) {
        throw RunError("Overflow: datatype_id " + ValueToText(value, "datatype_id") + " of DSID " +
                       std::string(item) + " in rsite does not fit a 16-bit integer");
    }
    return static_cast<std::int16_t>(number);
}

SiteHeader ReadSiteHeader(const DbSession& session, std::string_view item, RunMode runMode) {
    SiteHeader site;
    const std::string datatypeName =
        RequiredText(session.Field(kDatatypeName), "datatype_name", item);
    const std::string siteName = OptionalText(session.Field(kSiteName), "site_name");
    site.seriesTitle = SeriesTitle(datatypeName, siteName);
    site.unitName = RequiredText(session.Field(kUnitName), "unit_name", item);
    site.datatypeId = ReadDatatypeId(session.Field(kDatatypeId), item);
    if (runMode == RunMode::Dss) {
        // datatype_name;unit_name;site_name;datatype_id;state;DSID, nothing upper-cased.
        site.dssDescriptor = datatypeName + ";" + site.unitName + ";" + siteName + ";" +
                             std::to_string(site.datatypeId) + ";" +
                             OptionalText(session.Field(kState), "state") + ";" + std::string(item);
    }
    site.notes = OptionalText(session.Field(kNotes), "notes");
    return site;
}

// The series of the open data query as the DSS file takes it, built as the rows stream in.
DssSeries ReadDssSeries(DbSession& session,
                        std::string_view item,
                        const std::string& queryTable,
                        std::int64_t lastStepMinutes) {
    DssSeriesBuilder builder(queryTable, lastStepMinutes);
    for (; !session.Eof(); session.MoveNext()) {
        const DateTime stamp = ValueToDateTime(session.Field(kDateTime), "date_time");
        const Value& value = session.Field(kValue);
        if (value.IsNull()) {
            throw RunError("Invalid use of Null: value of DSID " + std::string(item) + " in " +
                           queryTable + " at " + FormatIsoDateTime(stamp) + " is Null");
        }
        const double number = ValueToDouble(value, "value");
        if (std::fabs(number) > std::numeric_limits<float>::max()) {
            throw RunError("Overflow: value " + ValueToText(value, "value") + " of DSID " +
                           std::string(item) + " does not fit a single-precision number");
        }
        builder.Add(stamp, static_cast<float>(number));
    }
    return builder.Finish();
}

// One value line per row of the open data query, straight from the result set to the file.
void WriteValueLines(RunContext& context,
                     const SiteHeader& site,
                     std::string_view item,
                     std::string_view queryTable) {
    DbSession& session = context.session;
    std::string line;
    char valueText[kFormattedValueCapacity];
    for (; !session.Eof(); session.MoveNext()) {
        const DateTime stamp = ValueToDateTime(session.Field(kDateTime), "date_time");
        const Value& value = session.Field(kValue);
        if (value.IsNull()) {
            throw RunError("Invalid use of Null: value of DSID " + std::string(item) + " in " +
                           std::string(queryTable) + " at " + FormatIsoDateTime(stamp) +
                           " is Null");
        }
        const std::size_t length =
            FormatValueTo(valueText, ValueToDouble(value, "value"), site.datatypeId);
        line.clear();
        AppendValueLine(
            line, stamp, context.runDate, std::string_view(valueText, length), site.unitName);
        line.append("\r\n", 2);
        context.output.Write(line);
    }
}

enum class SeriesOutcome { Continue, StopRun };

// What the rsite query of an item found, and the data query it leads to; an error stops the
// run when the item's block is reached.
struct SeriesPlan {
    bool found = false;
    SiteHeader site;
    std::string queryTable;
    std::optional<std::int64_t> dsid;
    std::exception_ptr error;
};

void QueueSiteQuery(DbSession& session, const std::string& item, SeriesPlan& plan) {
    CheckDsidItem(item);
    plan.dsid = DsidNumber(item);
    if (plan.dsid) {
        Value parameter;
        parameter.SetInteger(*plan.dsid);
        session.QueueQuery(SiteQueryText("?"), std::span<const Value>(&parameter, 1));
    } else {
        session.QueueQuery(SiteQueryText(item));
    }
}

// Reads the item's rsite row, the oldest query queued.
void ReadSitePlan(RunContext& context, const std::string& item, SeriesPlan& plan) {
    DbSession& session = context.session;
    const ExportRequest& request = context.request;
    session.OpenQueuedQuery();
    if (session.Eof()) {
        session.CloseQuery();
        return;
    }
    try {
        plan.site = ReadSiteHeader(session, item, request.runMode);
    } catch (...) {
        session.CloseQuery();
        throw;
    }
    session.CloseQuery();
    // The DSS file takes the named table as it is; the report switches daily data types to rday.
    plan.queryTable = request.runMode == RunMode::Dss
                          ? request.tableName
                          : QueryTable(request.tableName, plan.site.datatypeId);
    CheckTableName(plan.queryTable);
    plan.found = true;
}

// The window's minutes go to the database as date-time values, or as its own literals, never
// as text dates such as 01/05/2009, which some servers read day-first and SQLite compares as
// text.
void QueueDataQuery(RunContext& context, const std::string& item, const SeriesPlan& plan) {
    DbSession& session = context.session;
    const ExportRequest& request = context.request;
    if (plan.dsid) {
        std::array<Value, 3> parameters;
        parameters[0].SetInteger(*plan.dsid);
        parameters[1].SetDateTime(MinuteShown(request.windowStart));
        parameters[2].SetDateTime(MinuteShown(request.windowEnd));
        session.QueueQuery(DataQueryText(plan.queryTable, "?", "?", "?"), parameters);
    } else {
        session.QueueQuery(DataQueryText(plan.queryTable,
                                         item,
                                         session.DateTimeLiteral(MinuteShown(request.windowStart)),
                                         session.DateTimeLiteral(MinuteShown(request.windowEnd))));
    }
}

// The block of one series whose data query is the oldest one queued.
SeriesOutcome WriteSeries(RunContext& context, const std::string& item, const SeriesPlan& plan) {
    DbSession& session = context.session;
    TextOutput& output = context.output;
    const ExportRequest& request = context.request;
    const SiteHeader& site = plan.site;
    const std::string& queryTable = plan.queryTable;
    session.OpenQueuedQuery();
    if (session.Eof()) {
        output.WriteLine(request.runMode == RunMode::Dss ? site.dssDescriptor : site.seriesTitle);
        output.WriteLine(TableLine(queryTable, item, site.notes));
        output.WriteLine(NoDataLine(item));
    } else if (request.runMode == RunMode::Dss) {
        if (!context.dssOpenStatus.Succeeded()) {
            // Reported once the run closes the DSS file; the loop ends here.
            context.dssMessage = {"Could not open " + request.dssPath,
                                  context.dssOpenStatus.reason};
            return SeriesOutcome::StopRun;
        }
        DssSeries series = ReadDssSeries(session, item, queryTable, context.lastStepMinutes);
        if (series.rowCount >= 2) {
            context.lastStepMinutes = series.stepMinutes;
        }
        WriteDssSeries(context, site.dssDescriptor, series);
    } else {
        output.WriteLine(site.seriesTitle);
        output.WriteLine(TableLine(queryTable, item, site.notes));
        WriteValueLines(context, site, item, queryTable);
    }
    session.CloseQuery();
    output.EndLine();
    return SeriesOutcome::Continue;
}

// The series of items [first, last): their rsite queries are queued and read in turn, then the
// data queries of the series found, and the blocks are written in order. Where the connection
// pipelines, each group goes to the server at once; the file holds what a run of one query at
// a time writes, up to the same failure.
SeriesOutcome ExportSeriesGroup(RunContext& context,
                                const std::vector<std::string>& items,
                                std::size_t first,
                                std::size_t last) {
    DbSession& session = context.session;
    std::vector<SeriesPlan> plans(last - first);
    // The first failure ends the run when its block is reached; the series after it are not.
    std::size_t end = last;
    std::vector<std::size_t> queued;
    for (std::size_t i = first; i < end; ++i) {
        if (items[i].size() < kShortestDsidItem) {
            continue;
        }
        try {
            QueueSiteQuery(session, items[i], plans[i - first]);
            queued.push_back(i);
        } catch (...) {
            plans[i - first].error = std::current_exception();
            end = i + 1;
        }
    }
    for (const std::size_t i : queued) {
        if (i >= end) {
            break;
        }
        try {
            ReadSitePlan(context, items[i], plans[i - first]);
        } catch (...) {
            plans[i - first].error = std::current_exception();
            end = i + 1;
        }
    }
    // After a failure the site queries still queued are not needed.
    session.DropQueuedQueries();
    for (std::size_t i = first; i < end; ++i) {
        if (plans[i - first].found && !plans[i - first].error) {
            QueueDataQuery(context, items[i], plans[i - first]);
        }
    }
    for (std::size_t i = first; i < end; ++i) {
        const SeriesPlan& plan = plans[i - first];
        if (plan.error) {
            std::rethrow_exception(plan.error);
        }
        if (!plan.found) {
            context.output.WriteLine(NotFoundLine(items[i]));
            context.output.EndLine();
            continue;
        }
        if (WriteSeries(context, items[i], plan) == SeriesOutcome::StopRun) {
            return SeriesOutcome::StopRun;
        }
    }
    return SeriesOutcome::Continue;
}

} // namespace

void ExportAllSeries(RunContext& context) {
    const std::string& dsidList = context.request.dsidList;
    if (dsidList.empty()) {
        return;
    }
    const std::vector<std::string> items = SplitAll(dsidList, ' ');
    const std::size_t width = context.session.SendAheadWindow();
    for (std::size_t first = 0; first < items.size(); first += width) {
        const std::size_t last = std::min(items.size(), first + width);
        if (ExportSeriesGroup(context, items, first, last) == SeriesOutcome::StopRun) {
            return;
        }
    }
}

} // namespace rill::windowexport
