#pragma once

// The rows of an ODBC statement's result, read as Values. Rows are fetched in blocks into
// column-wise bound arrays; text and binary values longer than their bound buffer are read
// whole with SQLGetData.
#include <cstddef>
#include <string>
#include <vector>

#include "dbsession/odbc_headers.hpp"
#include "dbsession/value.hpp"

namespace rill::odbc {

// How a column's values are read.
enum class CellKind { Text, Integer, Number, Timestamp, Time, Bool, BoolText, Bytes };

struct BoundColumn {
    CellKind kind = CellKind::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    // Bytes per element of the bound array; 0 for a column read with SQLGetData only.
    std::size_t elementSize = 0;
    std::vector<unsigned char> buffer;
    std::vector<SQLLEN> indicators;
};

// The reader of one statement's rows. The columns are described and bound after the
// statement's first run and stay bound for the runs after it. The driver writes into the
// reader's arrays and counters, so it stays where it was made.
class CellReader {
public:
    explicit CellReader(SQLHSTMT statement) : statement_(statement) {}
    CellReader(const CellReader&) = delete;
    CellReader& operator=(const CellReader&) = delete;

    // Describes and binds the `columnCount` columns of the statement's result, as the driver's
    // SQLGetData extensions (SQL_GETDATA_EXTENSIONS) allow.
    void Bind(SQLUSMALLINT columnCount, SQLUINTEGER getDataExtensions);
    bool IsBound() const { return bound_; }
    std::size_t ColumnCount() const { return columns_.size(); }
    const std::vector<std::string>& ColumnNames() const { return names_; }

    // Reads a new run of the statement from its first row.
    void Rewind();
    // Reads no more rows until the next Rewind().
    void Stop();
    // Fills `row` (sized to the column count) with the next row; false after the last row.
    bool Fetch(std::vector<Value>& row);

private:
    void Describe(SQLUSMALLINT columnCount);
    void BindColumns(SQLUINTEGER getDataExtensions);
    bool FetchBlock();
    void ReadCell(std::size_t i, SQLULEN index, Value& out);
    void PositionOn(SQLULEN index);
    void ReadWithGetData(std::size_t i, Value& out);

    SQLHSTMT statement_;
    bool bound_ = false;
    std::vector<std::string> names_;
    std::vector<BoundColumn> columns_;
    SQLULEN rowsPerBlock_ = 1;
    SQLULEN fetched_ = 0;
    SQLULEN next_ = 0;
    std::vector<SQLUSMALLINT> rowStatus_;
    bool done_ = false;
    bool positioned_ = false;
    std::vector<unsigned char> chunk_;
    std::vector<unsigned char> whole_;
    std::string converted_; // character data turned into UTF-8, where it has to be
};

} // namespace rill::odbc
