#include "sqlexport/result_blocks.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.hpp"
#include "sqlexport/dsid_items.hpp"
#include "sqlexport/value_text.hpp"

namespace rill::sqlexport {

namespace {
constexpr int kMaxColumns = 32767;

// The site header line of a single DSID: datatype_name;unit_name;site_name;DSID, or nullopt
// when rsite has no row for it.
// The site query is the oldest one queued.
std::optional<std::string> ReadSiteHeader(DbSession& session, const std::string& dsidText) {
    session.OpenQueuedQuery();
    if (session.Eof()) {
        session.CloseQuery();
        return std::nullopt;
    }
    LineText header;
    for (const int column : {1, 2, 0}) {
        header.AppendPlain(session.Field(column));
        header.Append(';');
    }
    header.Append(dsidText);
    session.CloseQuery();
    return std::string(header.Text());
}

// Column names and rows, each cell followed by a TAB; rows stream from the open query and each
// is handed to the output as one piece.
void WriteRows(DbSession& session, TextOutput& output) {
    const int columns = session.FieldCount();
    if (columns > kMaxColumns) {
        throw RunError("Overflow: the result has " + std::to_string(columns) +
                       " columns, more than 32767");
    }
    session.MoveFirst();
    LineText line;
    for (int i = 0; i < columns; ++i) {
        line.Append(session.FieldName(i));
        line.Append('\t');
    }
    output.WriteLine(line.Text());
    while (!session.Eof()) {
        line.Clear();
        for (int i = 0; i < columns; ++i) {
            line.AppendCell(session.Field(i));
            line.Append('\t');
        }
        line.Append('\r');
        line.Append('\n');
        output.Write(line.Text());
        session.MoveNext();
    }
}

// What the site query of an item found: its header line, no row, or the error that stops the
// run when the item's block is reached.
struct SitePlan {
    std::optional<std::string> header;
    std::exception_ptr error;
};

// The blocks of items [first, last): the site queries of the single DSIDs are queued and read
// in turn, then the statements of the items that run, and the blocks are written in order. Where
// the connection pipelines, each group goes to the server at once; the file holds what a run of
// one query at a time writes, up to the same failure.
// Returns true once a statement has returned its rows.
bool WriteBlocks(DbSession& session,
                 TextOutput& output,
                 const std::vector<DsidItem>& items,
                 std::size_t first,
                 std::size_t last) {
    std::vector<SitePlan> plans(last - first);
    for (std::size_t i = first; i < last; ++i) {
        if (items[i].kind == ItemKind::Single) {
            session.QueueQuery(SiteQuery(items[i].dsidText));
        }
    }
    // The first failure ends the run when its block is reached; the blocks after it are not.
    std::size_t end = last;
    for (std::size_t i = first; i < end; ++i) {
        if (items[i].kind != ItemKind::Single) {
            continue;
        }
        try {
            plans[i - first].header = ReadSiteHeader(session, items[i].dsidText);
        } catch (...) {
            plans[i - first].error = std::current_exception();
            end = i + 1;
            if (session.QueryIsOpen()) {
                session.CloseQuery();
            }
        }
    }
    // After a failure the site queries still queued are not needed.
    session.DropQueuedQueries();
    for (std::size_t i = first; i < end; ++i) {
        const SitePlan& plan = plans[i - first];
        if (!plan.error && (items[i].kind != ItemKind::Single || plan.header)) {
            session.QueueQuery(items[i].statement);
        }
    }
    bool statementRan = false;
    for (std::size_t i = first; i < end; ++i) {
        const DsidItem& item = items[i];
        const SitePlan& plan = plans[i - first];
        output.WriteLine(item.statement);
        output.WriteLine("");
        if (plan.error) {
            std::rethrow_exception(plan.error);
        }
        if (item.kind == ItemKind::Single && !plan.header) {
            output.WriteLine(item.dsidText + " not found.");
            output.WriteLine("END");
            continue;
        }
        session.OpenQueuedQuery();
        statementRan = true;
        if (session.Eof()) {
            output.WriteLine(item.dsidText + " has no data.");
        } else {
            output.WriteLine(plan.header.value_or(std::string()));
            WriteRows(session, output);
        }
        session.CloseQuery();
        output.WriteLine("END");
    }
    return statementRan;
}
} // namespace

void WriteResultBlocks(DbSession& session,
                       TextOutput& output,
                       std::string_view dsidList,
                       std::string_view statement) {
    const std::vector<DsidItem> items = MakeDsidItems(dsidList, statement);
    // The statement first runs alone: one that returns no rows ends the run before any other
    // item's statement has been sent.
    bool statementRan = false;
    std::size_t first = 0;
    while (first < items.size()) {
        const std::size_t width = statementRan ? session.SendAheadWindow() : 1;
        const std::size_t last = std::min(items.size(), first + width);
        statementRan = WriteBlocks(session, output, items, first, last) || statementRan;
        first = last;
    }
}

} // namespace rill::sqlexport
