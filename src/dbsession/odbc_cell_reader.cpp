#include "dbsession/odbc_cell_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/date_time.hpp"
#include "common/run_error.hpp"
#include "common/text.hpp"
#include "dbsession/odbc_calls.hpp"
#include "dbsession/odbc_check.hpp"

namespace rill::odbc {

namespace {

// Rows are fetched in blocks of up to kMaxRowsPerBlock rows and kBlockBudgetBytes of bound
// buffers. The budget stays under the C library's threshold for returning freed memory to the
// system: with a megabyte, a run of many short queries spent more time faulting in fresh pages
// for every statement's buffers than waiting for the server.
constexpr SQLULEN kMaxRowsPerBlock = 256;
constexpr std::size_t kBlockBudgetBytes = std::size_t{1} << 16;
// Character and binary columns declared up to this size are bound whole; longer or unbounded
// ones get a head buffer of kLongHeadBytes and the rest is read when a value overflows it.
constexpr SQLULEN kBoundWholeLimit = 8192;
constexpr std::size_t kLongHeadBytes = 4096;
constexpr std::size_t kGetDataChunkBytes = 65536;

bool IsCharacterType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// How a column of the given SQL type is read. PostgreSQL's boolean arrives as a character
// column named "bool" when psqlODBC's BoolsAsChar is on (its default); it is read as Bool too.
CellKind KindOf(SQLSMALLINT type, std::string_view typeName) {
    switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return CellKind::Integer;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return CellKind::Number;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
        return CellKind::Timestamp;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return CellKind::Time;
    case SQL_BIT:
        return CellKind::Bool;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return CellKind::Bytes;
    default:
        if (IsCharacterType(type) &&
            (EqualsIgnoreCase(typeName, "bool") || EqualsIgnoreCase(typeName, "boolean"))) {
            return CellKind::BoolText;
        }
        return CellKind::Text;
    }
}

bool IsVariableLength(CellKind kind) {
    return kind == CellKind::Text || kind == CellKind::Bytes;
}

// Bound bytes per value: the whole declared size where it is known and modest (four bytes a
// character, as UTF-8 and UTF-16 may need, plus the terminator), else a head buffer.
std::size_t BoundSize(CellKind kind, SQLSMALLINT type, SQLULEN columnSize) {
    switch (kind) {
    case CellKind::Integer:
        return sizeof(SQLBIGINT);
    case CellKind::Number:
        return sizeof(SQLDOUBLE);
    case CellKind::Timestamp:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case CellKind::Time:
        return sizeof(SQL_TIME_STRUCT);
    case CellKind::Bool:
        return sizeof(SQLCHAR);
    case CellKind::BoolText:
        return 8;
    case CellKind::Text:
    case CellKind::Bytes:
        break;
    }
    const bool longType =
        type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
    if (longType || columnSize == 0 || columnSize > kBoundWholeLimit) {
        return kLongHeadBytes;
    }
    return kind == CellKind::Text ? static_cast<std::size_t>(columnSize) * 4 + kCharUnitBytes
                                  : static_cast<std::size_t>(columnSize);
}

SQLSMALLINT CTypeOf(CellKind kind) {
    switch (kind) {
    case CellKind::Integer:
        return SQL_C_SBIGINT;
    case CellKind::Number:
        return SQL_C_DOUBLE;
    case CellKind::Timestamp:
        return SQL_C_TYPE_TIMESTAMP;
    case CellKind::Time:
        return SQL_C_TYPE_TIME;
    case CellKind::Bool:
        return SQL_C_BIT;
    case CellKind::Bytes:
        return SQL_C_BINARY;
    case CellKind::Text:
    case CellKind::BoolText:
        break;
    }
    return kCharCType;
}

template <typename T> T Load(const unsigned char* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

DateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
    CivilDateTime civil;
    civil.year = ts.year;
    civil.month = ts.month;
    civil.day = ts.day;
    civil.hour = ts.hour;
    civil.minute = ts.minute;
    civil.second = ts.second;
    civil.millisecond = static_cast<int>((ts.fraction + 500'000) / 1'000'000);
    return ToDateTime(civil);
}

// A time of day alone lies on the zero date, 1899-12-30.
DateTime FromTime(const SQL_TIME_STRUCT& time) {
    CivilDateTime civil;
    civil.hour = time.hour;
    civil.minute = time.minute;
    civil.second = time.second;
    return ToDateTime(civil);
}

bool BoolFromText(std::string_view text) {
    const std::string_view value = TrimBlanks(text);
    return !value.empty() && (value[0] == '1' || value[0] == 't' || value[0] == 'T' ||
                              value[0] == 'y' || value[0] == 'Y');
}

} // namespace

void CellReader::Bind(SQLUSMALLINT columnCount, SQLUINTEGER getDataExtensions) {
    Describe(columnCount);
    BindColumns(getDataExtensions);
    bound_ = true;
}

void CellReader::Rewind() {
    fetched_ = 0;
    next_ = 0;
    done_ = false;
}

void CellReader::Stop() {
    done_ = true;
}

void CellReader::Describe(SQLUSMALLINT columnCount) {
    names_.reserve(columnCount);
    columns_.resize(columnCount);
    for (SQLUSMALLINT number = 1; number <= columnCount; ++number) {
        std::string name;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        Check(DescribeColumn(statement_, number, name, type, size),
              SQL_HANDLE_STMT,
              statement_,
              "cannot describe a column of the query");
        names_.push_back(std::move(name));

        std::string typeName;
        if (IsCharacterType(type)) {
            Check(ColumnTypeName(statement_, number, typeName),
                  SQL_HANDLE_STMT,
                  statement_,
                  "cannot read a column's type name");
        }
        BoundColumn& column = columns_[number - 1U];
        column.kind = KindOf(type, typeName);
        column.cType = CTypeOf(column.kind);
        column.elementSize = BoundSize(column.kind, type, size);
    }
}

// Blocks of rows need SQLGetData on bound columns of a positioned row to finish an
// overflowing value. A driver without that reads one row at a time; one that cannot read a
// bound column again leaves text and binary columns, and all after them, to SQLGetData.
void CellReader::BindColumns(SQLUINTEGER getDataExtensions) {
    const bool hasVariable =
        std::any_of(columns_.begin(), columns_.end(), [](const BoundColumn& c) {
            return IsVariableLength(c.kind);
        });
    const bool getDataOnBound = (getDataExtensions & SQL_GD_BOUND) != 0;
    const bool getDataInBlock = (getDataExtensions & SQL_GD_BLOCK) != 0;
    if (hasVariable && !getDataOnBound) {
        bool unbind = false;
        for (BoundColumn& column : columns_) {
            unbind = unbind || IsVariableLength(column.kind);
            if (unbind) {
                column.elementSize = 0;
            }
        }
    }
    std::size_t rowBytes = 0;
    for (const BoundColumn& column : columns_) {
        rowBytes += column.elementSize + sizeof(SQLLEN);
    }
    // A result has a column at least (the statement refuses one without), so a row takes one
    // indicator's bytes at least.
    rowsPerBlock_ = std::clamp<SQLULEN>(
        kBlockBudgetBytes / std::max(rowBytes, sizeof(SQLLEN)), 1, kMaxRowsPerBlock);
    if (hasVariable && !(getDataOnBound && getDataInBlock)) {
        rowsPerBlock_ = 1;
    }

    Check(SQLSetStmtAttr(statement_,
                         SQL_ATTR_ROW_BIND_TYPE,
                         reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                         0),
          SQL_HANDLE_STMT,
          statement_,
          "cannot bind the query's columns");
    Check(SQLSetStmtAttr(
              statement_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerBlock_), 0),
          SQL_HANDLE_STMT,
          statement_,
          "cannot set the number of rows fetched at once");
    // A driver may lower the block size; it reports the size it uses.
    Check(SQLGetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE, &rowsPerBlock_, 0, nullptr),
          SQL_HANDLE_STMT,
          statement_,
          "cannot read the number of rows fetched at once");
    Check(SQLSetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0),
          SQL_HANDLE_STMT,
          statement_,
          "cannot bind the fetched-row count");
    rowStatus_.resize(rowsPerBlock_);
    Check(SQLSetStmtAttr(statement_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0),
          SQL_HANDLE_STMT,
          statement_,
          "cannot bind the row status array");

    for (std::size_t i = 0; i < columns_.size(); ++i) {
        BoundColumn& column = columns_[i];
        if (column.elementSize == 0) {
            continue;
        }
        column.buffer.resize(column.elementSize * rowsPerBlock_);
        column.indicators.resize(rowsPerBlock_);
        Check(SQLBindCol(statement_,
                         static_cast<SQLUSMALLINT>(i + 1),
                         column.cType,
                         column.buffer.data(),
                         static_cast<SQLLEN>(column.elementSize),
                         column.indicators.data()),
              SQL_HANDLE_STMT,
              statement_,
              "cannot bind a column of the query");
    }
}

bool CellReader::Fetch(std::vector<Value>& row) {
    if (next_ >= fetched_) {
        if (done_ || !FetchBlock()) {
            return false;
        }
    }
    const SQLULEN index = next_++;
    positioned_ = false;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ReadCell(i, index, row[i]);
    }
    return true;
}

bool CellReader::FetchBlock() {
    fetched_ = 0;
    next_ = 0;
    const SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) {
        done_ = true;
        return false;
    }
    Check(rc, SQL_HANDLE_STMT, statement_, "cannot read the query's rows");
    for (SQLULEN i = 0; i < fetched_; ++i) {
        if (rowStatus_[i] == SQL_ROW_ERROR) {
            throw RunError("ODBC: cannot read a row of the query: " +
                           Diagnostics(SQL_HANDLE_STMT, statement_));
        }
    }
    return fetched_ > 0;
}

void CellReader::ReadCell(std::size_t i, SQLULEN index, Value& out) {
    BoundColumn& column = columns_[i];
    if (column.elementSize == 0) {
        ReadWithGetData(i, out);
        return;
    }
    const SQLLEN indicator = column.indicators[index];
    if (indicator == SQL_NULL_DATA) {
        out.SetNull();
        return;
    }
    const unsigned char* data = column.buffer.data() + index * column.elementSize;
    switch (column.kind) {
    case CellKind::Integer:
        out.SetInteger(Load<SQLBIGINT>(data));
        return;
    case CellKind::Number:
        out.SetNumber(Load<SQLDOUBLE>(data));
        return;
    case CellKind::Timestamp:
        out.SetDateTime(FromTimestamp(Load<SQL_TIMESTAMP_STRUCT>(data)));
        return;
    case CellKind::Time:
        out.SetDateTime(FromTime(Load<SQL_TIME_STRUCT>(data)));
        return;
    case CellKind::Bool:
        out.SetBool(data[0] != 0);
        return;
    case CellKind::BoolText:
        out.SetBool(
            BoolFromText(CharText(data,
                                  std::min(static_cast<std::size_t>(std::max<SQLLEN>(indicator, 0)),
                                           column.elementSize - kCharUnitBytes),
                                  converted_)));
        return;
    case CellKind::Text:
    case CellKind::Bytes:
        break;
    }
    // A character value needs room for its terminator; a binary one does not.
    const std::size_t room =
        column.kind == CellKind::Text ? column.elementSize - kCharUnitBytes : column.elementSize;
    if (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room) {
        PositionOn(index);
        ReadWithGetData(i, out);
    } else if (column.kind == CellKind::Text) {
        out.SetText(CharText(data, static_cast<std::size_t>(indicator), converted_));
    } else {
        out.SetBytes(data, static_cast<std::size_t>(indicator));
    }
}

// SQLGetData reads from the cursor's current row, which in a block is chosen by SQLSetPos.
void CellReader::PositionOn(SQLULEN index) {
    if (rowsPerBlock_ == 1 || positioned_) {
        return;
    }
    Check(SQLSetPos(
              statement_, static_cast<SQLSETPOSIROW>(index + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
          SQL_HANDLE_STMT,
          statement_,
          "cannot position on a row of the query");
    positioned_ = true;
}

void CellReader::ReadWithGetData(std::size_t i, Value& out) {
    const BoundColumn& column = columns_[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN indicator = 0;
    const auto get = [&](SQLSMALLINT cType, SQLPOINTER target, SQLLEN size) {
        const SQLRETURN rc = SQLGetData(statement_, number, cType, target, size, &indicator);
        if (rc != SQL_NO_DATA) {
            Check(rc, SQL_HANDLE_STMT, statement_, "cannot read a value of the query");
        }
        return rc;
    };
    switch (column.kind) {
    case CellKind::Integer: {
        SQLBIGINT value = 0;
        get(column.cType, &value, 0);
        indicator == SQL_NULL_DATA ? out.SetNull() : out.SetInteger(value);
        return;
    }
    case CellKind::Number: {
        SQLDOUBLE value = 0;
        get(column.cType, &value, 0);
        indicator == SQL_NULL_DATA ? out.SetNull() : out.SetNumber(value);
        return;
    }
    case CellKind::Timestamp: {
        SQL_TIMESTAMP_STRUCT value{};
        get(column.cType, &value, 0);
        indicator == SQL_NULL_DATA ? out.SetNull() : out.SetDateTime(FromTimestamp(value));
        return;
    }
    case CellKind::Time: {
        SQL_TIME_STRUCT value{};
        get(column.cType, &value, 0);
        indicator == SQL_NULL_DATA ? out.SetNull() : out.SetDateTime(FromTime(value));
        return;
    }
    case CellKind::Bool: {
        SQLCHAR value = 0;
        get(column.cType, &value, 0);
        indicator == SQL_NULL_DATA ? out.SetNull() : out.SetBool(value != 0);
        return;
    }
    case CellKind::BoolText:
    case CellKind::Text:
    case CellKind::Bytes:
        break;
    }
    // Character and binary data arrive in pieces; each piece but the last fills the buffer
    // (less the terminator for characters).
    const bool characters = column.kind != CellKind::Bytes;
    chunk_.resize(kGetDataChunkBytes);
    whole_.clear();
    for (;;) {
        const SQLRETURN rc = get(column.cType, chunk_.data(), static_cast<SQLLEN>(chunk_.size()));
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (indicator == SQL_NULL_DATA) {
            out.SetNull();
            return;
        }
        const std::size_t room = characters ? chunk_.size() - kCharUnitBytes : chunk_.size();
        const bool partial =
            indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room;
        whole_.insert(whole_.end(),
                      chunk_.begin(),
                      chunk_.begin() + static_cast<std::ptrdiff_t>(
                                           partial ? room : static_cast<std::size_t>(indicator)));
        if (!partial) {
            break;
        }
    }
    if (column.kind == CellKind::Bytes) {
        out.SetBytes(whole_.data(), whole_.size());
        return;
    }
    const std::string_view text = CharText(whole_.data(), whole_.size(), converted_);
    if (column.kind == CellKind::BoolText) {
        out.SetBool(BoolFromText(text));
    } else {
        out.SetText(text);
    }
}

} // namespace rill::odbc
