// The ODBC driver manager (unixODBC), loaded when a run connects through ODBC: every function of
// sql.h and sqlext.h is defined here with the header's prototype and calls the driver manager's
// definition, looked up on its first call.
#include "dbsession/client_libraries.hpp"
#include "dbsession/odbc_headers.hpp"
#include "platform/shared_library.hpp"

namespace rill {

namespace {
// One library object for the whole process, built on the first call; the language makes that first
// construction happen once even when several threads call at the same time.
platform::SharedLibrary& DriverManager() {
    // The name asked for carries the driver manager's major version, 2.
    static platform::SharedLibrary library("libodbc.so.2", "the ODBC driver manager");
    return library;
}
} // namespace

// Works on the same object that DriverManager builds for the forwarding functions below, so the
// library loaded here is the one their lookups use.
void LoadOdbcDriverManager() {
    DriverManager().Load();
}

} // namespace rill

// The driver manager's own definition of a function defined below.
#define FORWARD(function) rill::platform::LibraryFunction<function, rill::DriverManager>(#function)

extern "C" {

// The ODBC 2 way to make a connection handle, which ODBC 3 does with
// SQLAllocHandle(SQL_HANDLE_DBC, ...). Like every definition here, it passes its arguments through
// in order and returns the driver manager's code unchanged, so Check judges that code as it would
// judge a direct call.
SQLRETURN SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    return FORWARD(SQLAllocConnect)(EnvironmentHandle, ConnectionHandle);
}

// ODBC 2 allocation of an environment handle; the driver manager writes the handle through the
// pointer.
SQLRETURN SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    return FORWARD(SQLAllocEnv)(EnvironmentHandle);
}

// The ODBC 3 allocator for environment, connection, statement and descriptor handles: the handle
// type selects which, and InputHandle is the parent, SQL_NULL_HANDLE for an environment.
SQLRETURN SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    return FORWARD(SQLAllocHandle)(HandleType, InputHandle, OutputHandle);
}

// ODBC 2 allocation of a statement handle on a connection.
SQLRETURN SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    return FORWARD(SQLAllocStmt)(ConnectionHandle, StatementHandle);
}

// The driver keeps the buffer and indicator pointers and writes to them at each later fetch, so
// they must stay valid and in place while the column is bound; CellReader sizes its vectors before
// binding and does not resize them afterwards.
SQLRETURN SQLBindCol(SQLHSTMT StatementHandle,
                     SQLUSMALLINT ColumnNumber,
                     SQLSMALLINT TargetType,
                     SQLPOINTER TargetValue,
                     SQLLEN BufferLength,
                     SQLLEN* StrLen_or_Ind) {
    return FORWARD(SQLBindCol)(
        StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
}

// The ISO call-level form of parameter binding; it has no input or output direction, which
// SQLBindParameter adds.
SQLRETURN SQLBindParam(SQLHSTMT StatementHandle,
                       SQLUSMALLINT ParameterNumber,
                       SQLSMALLINT ValueType,
                       SQLSMALLINT ParameterType,
                       SQLULEN LengthPrecision,
                       SQLSMALLINT ParameterScale,
                       SQLPOINTER ParameterValue,
                       SQLLEN* StrLen_or_Ind) {
    return FORWARD(SQLBindParam)(StatementHandle,
                                 ParameterNumber,
                                 ValueType,
                                 ParameterType,
                                 LengthPrecision,
                                 ParameterScale,
                                 ParameterValue,
                                 StrLen_or_Ind);
}

// Cancels the work under way on a statement.
SQLRETURN SQLCancel(SQLHSTMT StatementHandle) {
    return FORWARD(SQLCancel)(StatementHandle);
}

// Takes a handle type, so it can cancel on a connection as well as on a statement.
SQLRETURN SQLCancelHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle) {
    return FORWARD(SQLCancelHandle)(HandleType, InputHandle);
}

// Closes the statement's open cursor, and returns an error with SQLSTATE 24000 when no cursor is
// open, where SQLFreeStmt with SQL_CLOSE would not.
SQLRETURN SQLCloseCursor(SQLHSTMT StatementHandle) {
    return FORWARD(SQLCloseCursor)(StatementHandle);
}

// A character attribute comes back through CharacterAttribute with its length in bytes, and a
// numeric one through NumericAttribute.
SQLRETURN SQLColAttribute(SQLHSTMT StatementHandle,
                          SQLUSMALLINT ColumnNumber,
                          SQLUSMALLINT FieldIdentifier,
                          SQLPOINTER CharacterAttribute,
                          SQLSMALLINT BufferLength,
                          SQLSMALLINT* StringLength,
                          SQLLEN* NumericAttribute) {
    return FORWARD(SQLColAttribute)(StatementHandle,
                                    ColumnNumber,
                                    FieldIdentifier,
                                    CharacterAttribute,
                                    BufferLength,
                                    StringLength,
                                    NumericAttribute);
}

// A catalog call: it produces a result set of column descriptions that is read with SQLFetch like
// any query; each name comes with a length, which may be SQL_NTS for terminated text.
SQLRETURN SQLColumns(SQLHSTMT StatementHandle,
                     SQLCHAR* CatalogName,
                     SQLSMALLINT NameLength1,
                     SQLCHAR* SchemaName,
                     SQLSMALLINT NameLength2,
                     SQLCHAR* TableName,
                     SQLSMALLINT NameLength3,
                     SQLCHAR* ColumnName,
                     SQLSMALLINT NameLength4) {
    return FORWARD(SQLColumns)(StatementHandle,
                               CatalogName,
                               NameLength1,
                               SchemaName,
                               NameLength2,
                               TableName,
                               NameLength3,
                               ColumnName,
                               NameLength4);
}

// Connects by data source name, user and password, each with a length that may be SQL_NTS.
SQLRETURN SQLConnect(SQLHDBC ConnectionHandle,
                     SQLCHAR* ServerName,
                     SQLSMALLINT NameLength1,
                     SQLCHAR* UserName,
                     SQLSMALLINT NameLength2,
                     SQLCHAR* Authentication,
                     SQLSMALLINT NameLength3) {
    return FORWARD(SQLConnect)(ConnectionHandle,
                               ServerName,
                               NameLength1,
                               UserName,
                               NameLength2,
                               Authentication,
                               NameLength3);
}

// Copies the fields of one descriptor into another.
SQLRETURN SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    return FORWARD(SQLCopyDesc)(SourceDescHandle, TargetDescHandle);
}

// Lists data sources one per call: SQL_FETCH_FIRST gives the first, SQL_FETCH_NEXT the next, until
// SQL_NO_DATA.
SQLRETURN SQLDataSources(SQLHENV EnvironmentHandle,
                         SQLUSMALLINT Direction,
                         SQLCHAR* ServerName,
                         SQLSMALLINT BufferLength1,
                         SQLSMALLINT* NameLength1,
                         SQLCHAR* Description,
                         SQLSMALLINT BufferLength2,
                         SQLSMALLINT* NameLength2) {
    return FORWARD(SQLDataSources)(EnvironmentHandle,
                                   Direction,
                                   ServerName,
                                   BufferLength1,
                                   NameLength1,
                                   Description,
                                   BufferLength2,
                                   NameLength2);
}

// The column name, SQL type, size, digits and nullability come back through pointers the driver
// writes during this call only.
SQLRETURN SQLDescribeCol(SQLHSTMT StatementHandle,
                         SQLUSMALLINT ColumnNumber,
                         SQLCHAR* ColumnName,
                         SQLSMALLINT BufferLength,
                         SQLSMALLINT* NameLength,
                         SQLSMALLINT* DataType,
                         SQLULEN* ColumnSize,
                         SQLSMALLINT* DecimalDigits,
                         SQLSMALLINT* Nullable) {
    return FORWARD(SQLDescribeCol)(StatementHandle,
                                   ColumnNumber,
                                   ColumnName,
                                   BufferLength,
                                   NameLength,
                                   DataType,
                                   ColumnSize,
                                   DecimalDigits,
                                   Nullable);
}

// Ends the connection; the connection handle still has to be freed afterwards.
SQLRETURN SQLDisconnect(SQLHDBC ConnectionHandle) {
    return FORWARD(SQLDisconnect)(ConnectionHandle);
}

// Commits or rolls back as CompletionType says (SQL_COMMIT or SQL_ROLLBACK), on one connection or,
// given an environment handle, on every connection of that environment.
SQLRETURN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    return FORWARD(SQLEndTran)(HandleType, Handle, CompletionType);
}

// ODBC 2 error retrieval, replaced by SQLGetDiagRec; it takes all three handle kinds and reads
// from the most specific one given.
SQLRETURN SQLError(SQLHENV EnvironmentHandle,
                   SQLHDBC ConnectionHandle,
                   SQLHSTMT StatementHandle,
                   SQLCHAR* Sqlstate,
                   SQLINTEGER* NativeError,
                   SQLCHAR* MessageText,
                   SQLSMALLINT BufferLength,
                   SQLSMALLINT* TextLength) {
    return FORWARD(SQLError)(EnvironmentHandle,
                             ConnectionHandle,
                             StatementHandle,
                             Sqlstate,
                             NativeError,
                             MessageText,
                             BufferLength,
                             TextLength);
}

// Prepares and runs a statement in one call; TextLength may be SQL_NTS for terminated text.
SQLRETURN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
    return FORWARD(SQLExecDirect)(StatementHandle, StatementText, TextLength);
}

// Runs a statement made ready by SQLPrepare, reading the bound parameter values as they are at
// this moment.
SQLRETURN SQLExecute(SQLHSTMT StatementHandle) {
    return FORWARD(SQLExecute)(StatementHandle);
}

// Fetches the next rowset, a block of rows when SQL_ATTR_ROW_ARRAY_SIZE is above 1, writing the
// row count to the SQL_ATTR_ROWS_FETCHED_PTR target set beforehand; it returns SQL_NO_DATA after
// the last row.
SQLRETURN SQLFetch(SQLHSTMT StatementHandle) {
    return FORWARD(SQLFetch)(StatementHandle);
}

// Fetches a rowset by orientation and offset; SQL_FETCH_NEXT with offset 0 moves as SQLFetch does.
SQLRETURN
SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) {
    return FORWARD(SQLFetchScroll)(StatementHandle, FetchOrientation, FetchOffset);
}

// ODBC 2 release of a connection handle, replaced by SQLFreeHandle.
SQLRETURN SQLFreeConnect(SQLHDBC ConnectionHandle) {
    return FORWARD(SQLFreeConnect)(ConnectionHandle);
}

// ODBC 2 release of an environment handle, replaced by SQLFreeHandle.
SQLRETURN SQLFreeEnv(SQLHENV EnvironmentHandle) {
    return FORWARD(SQLFreeEnv)(EnvironmentHandle);
}

// Frees a handle of any type; the handle must not be used after this call succeeds.
SQLRETURN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    return FORWARD(SQLFreeHandle)(HandleType, Handle);
}

// Acts on a statement as Option says: SQL_CLOSE closes its cursor, SQL_UNBIND drops its column
// bindings and SQL_RESET_PARAMS drops its parameter bindings.
SQLRETURN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    return FORWARD(SQLFreeStmt)(StatementHandle, Option);
}

// Reads a connection attribute; BufferLength matters only for string attributes.
SQLRETURN SQLGetConnectAttr(SQLHDBC ConnectionHandle,
                            SQLINTEGER Attribute,
                            SQLPOINTER Value,
                            SQLINTEGER BufferLength,
                            SQLINTEGER* StringLength) {
    return FORWARD(SQLGetConnectAttr)(
        ConnectionHandle, Attribute, Value, BufferLength, StringLength);
}

// ODBC 2 form of SQLGetConnectAttr.
SQLRETURN SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
    return FORWARD(SQLGetConnectOption)(ConnectionHandle, Option, Value);
}

// Reads the cursor name, which the driver makes up when none was set.
SQLRETURN SQLGetCursorName(SQLHSTMT StatementHandle,
                           SQLCHAR* CursorName,
                           SQLSMALLINT BufferLength,
                           SQLSMALLINT* NameLength) {
    return FORWARD(SQLGetCursorName)(StatementHandle, CursorName, BufferLength, NameLength);
}

// Reads one column of the current row, whole or in part; repeated calls on a character or binary
// column go on after the bytes the last call returned, until SQL_NO_DATA, which the chunk loop in
// CellReader::ReadWithGetData depends on.
SQLRETURN SQLGetData(SQLHSTMT StatementHandle,
                     SQLUSMALLINT ColumnNumber,
                     SQLSMALLINT TargetType,
                     SQLPOINTER TargetValue,
                     SQLLEN BufferLength,
                     SQLLEN* StrLen_or_Ind) {
    return FORWARD(SQLGetData)(
        StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
}

// Reads one field of one descriptor record.
SQLRETURN SQLGetDescField(SQLHDESC DescriptorHandle,
                          SQLSMALLINT RecNumber,
                          SQLSMALLINT FieldIdentifier,
                          SQLPOINTER Value,
                          SQLINTEGER BufferLength,
                          SQLINTEGER* StringLength) {
    return FORWARD(SQLGetDescField)(
        DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength);
}

// Reads the main fields of one descriptor record in a single call.
SQLRETURN SQLGetDescRec(SQLHDESC DescriptorHandle,
                        SQLSMALLINT RecNumber,
                        SQLCHAR* Name,
                        SQLSMALLINT BufferLength,
                        SQLSMALLINT* StringLength,
                        SQLSMALLINT* Type,
                        SQLSMALLINT* SubType,
                        SQLLEN* Length,
                        SQLSMALLINT* Precision,
                        SQLSMALLINT* Scale,
                        SQLSMALLINT* Nullable) {
    return FORWARD(SQLGetDescRec)(DescriptorHandle,
                                  RecNumber,
                                  Name,
                                  BufferLength,
                                  StringLength,
                                  Type,
                                  SubType,
                                  Length,
                                  Precision,
                                  Scale,
                                  Nullable);
}

// Reads one field of a diagnostic record, such as a row count or a class origin, where
// SQLGetDiagRec gives only the SQLSTATE, the native code and the message.
SQLRETURN SQLGetDiagField(SQLSMALLINT HandleType,
                          SQLHANDLE Handle,
                          SQLSMALLINT RecNumber,
                          SQLSMALLINT DiagIdentifier,
                          SQLPOINTER DiagInfo,
                          SQLSMALLINT BufferLength,
                          SQLSMALLINT* StringLength) {
    return FORWARD(SQLGetDiagField)(
        HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
}

// Record numbers start at 1, and a number past the last record returns SQL_NO_DATA.
SQLRETURN SQLGetDiagRec(SQLSMALLINT HandleType,
                        SQLHANDLE Handle,
                        SQLSMALLINT RecNumber,
                        SQLCHAR* Sqlstate,
                        SQLINTEGER* NativeError,
                        SQLCHAR* MessageText,
                        SQLSMALLINT BufferLength,
                        SQLSMALLINT* TextLength) {
    return FORWARD(SQLGetDiagRec)(HandleType,
                                  Handle,
                                  RecNumber,
                                  Sqlstate,
                                  NativeError,
                                  MessageText,
                                  BufferLength,
                                  TextLength);
}

// Reads an environment attribute such as SQL_ATTR_ODBC_VERSION.
SQLRETURN SQLGetEnvAttr(SQLHENV EnvironmentHandle,
                        SQLINTEGER Attribute,
                        SQLPOINTER Value,
                        SQLINTEGER BufferLength,
                        SQLINTEGER* StringLength) {
    return FORWARD(SQLGetEnvAttr)(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

// Tells whether the driver supports a function; with SQL_API_ODBC3_ALL_FUNCTIONS, Supported must
// point to an array of SQL_API_ODBC3_ALL_FUNCTIONS_SIZE entries.
SQLRETURN
SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) {
    return FORWARD(SQLGetFunctions)(ConnectionHandle, FunctionId, Supported);
}

// Reads driver and data source information, such as SQL_GETDATA_EXTENSIONS, the bit mask
// CellReader::Bind takes; for a string result BufferLength is in bytes.
SQLRETURN SQLGetInfo(SQLHDBC ConnectionHandle,
                     SQLUSMALLINT InfoType,
                     SQLPOINTER InfoValue,
                     SQLSMALLINT BufferLength,
                     SQLSMALLINT* StringLength) {
    return FORWARD(SQLGetInfo)(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}

// For an integer attribute such as SQL_ATTR_ROW_ARRAY_SIZE, Value points to an SQLULEN and
// BufferLength is not used.
SQLRETURN SQLGetStmtAttr(SQLHSTMT StatementHandle,
                         SQLINTEGER Attribute,
                         SQLPOINTER Value,
                         SQLINTEGER BufferLength,
                         SQLINTEGER* StringLength) {
    return FORWARD(SQLGetStmtAttr)(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// ODBC 2 form of SQLGetStmtAttr.
SQLRETURN SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
    return FORWARD(SQLGetStmtOption)(StatementHandle, Option, Value);
}

// Produces a result set that describes the data types the source supports, or only those of
// DataType.
SQLRETURN SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    return FORWARD(SQLGetTypeInfo)(StatementHandle, DataType);
}

// Gives the number of columns in the result, 0 for a statement that returns no rows.
SQLRETURN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
    return FORWARD(SQLNumResultCols)(StatementHandle, ColumnCount);
}

// While data-at-execution parameters remain, it returns SQL_NEED_DATA with the next parameter's
// token in Value; each value then goes in through SQLPutData.
SQLRETURN SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    return FORWARD(SQLParamData)(StatementHandle, Value);
}

// Prepares a statement to be run by SQLExecute, possibly many times.
SQLRETURN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
    return FORWARD(SQLPrepare)(StatementHandle, StatementText, TextLength);
}

// Sends a data-at-execution value, which may take several calls for one parameter.
SQLRETURN SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    return FORWARD(SQLPutData)(StatementHandle, Data, StrLen_or_Ind);
}

// Counts the rows an UPDATE, INSERT or DELETE affected; for a SELECT the value is up to the
// driver.
SQLRETURN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
    return FORWARD(SQLRowCount)(StatementHandle, RowCount);
}

// StringLength is the length of a string Value and is ignored for an integer, which travels in the
// pointer itself.
SQLRETURN SQLSetConnectAttr(SQLHDBC ConnectionHandle,
                            SQLINTEGER Attribute,
                            SQLPOINTER Value,
                            SQLINTEGER StringLength) {
    return FORWARD(SQLSetConnectAttr)(ConnectionHandle, Attribute, Value, StringLength);
}

// ODBC 2 form of SQLSetConnectAttr.
SQLRETURN SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value) {
    return FORWARD(SQLSetConnectOption)(ConnectionHandle, Option, Value);
}

// Names the statement's cursor for positioned updates and deletes.
SQLRETURN SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength) {
    return FORWARD(SQLSetCursorName)(StatementHandle, CursorName, NameLength);
}

// Sets one field of one descriptor record.
SQLRETURN SQLSetDescField(SQLHDESC DescriptorHandle,
                          SQLSMALLINT RecNumber,
                          SQLSMALLINT FieldIdentifier,
                          SQLPOINTER Value,
                          SQLINTEGER BufferLength) {
    return FORWARD(SQLSetDescField)(
        DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

// Sets the type, length, precision, scale and data pointers of one descriptor record in a single
// call.
SQLRETURN SQLSetDescRec(SQLHDESC DescriptorHandle,
                        SQLSMALLINT RecNumber,
                        SQLSMALLINT Type,
                        SQLSMALLINT SubType,
                        SQLLEN Length,
                        SQLSMALLINT Precision,
                        SQLSMALLINT Scale,
                        SQLPOINTER Data,
                        SQLLEN* StringLength,
                        SQLLEN* Indicator) {
    return FORWARD(SQLSetDescRec)(DescriptorHandle,
                                  RecNumber,
                                  Type,
                                  SubType,
                                  Length,
                                  Precision,
                                  Scale,
                                  Data,
                                  StringLength,
                                  Indicator);
}

// Environment attributes such as SQL_ATTR_ODBC_VERSION must be set before any connection is
// allocated on the environment.
SQLRETURN SQLSetEnvAttr(SQLHENV EnvironmentHandle,
                        SQLINTEGER Attribute,
                        SQLPOINTER Value,
                        SQLINTEGER StringLength) {
    return FORWARD(SQLSetEnvAttr)(EnvironmentHandle, Attribute, Value, StringLength);
}

// ODBC 2 parameter binding, replaced by SQLBindParameter.
SQLRETURN SQLSetParam(SQLHSTMT StatementHandle,
                      SQLUSMALLINT ParameterNumber,
                      SQLSMALLINT ValueType,
                      SQLSMALLINT ParameterType,
                      SQLULEN LengthPrecision,
                      SQLSMALLINT ParameterScale,
                      SQLPOINTER ParameterValue,
                      SQLLEN* StrLen_or_Ind) {
    return FORWARD(SQLSetParam)(StatementHandle,
                                ParameterNumber,
                                ValueType,
                                ParameterType,
                                LengthPrecision,
                                ParameterScale,
                                ParameterValue,
                                StrLen_or_Ind);
}

// An integer attribute travels in the pointer value itself, as CellReader does with
// SQL_BIND_BY_COLUMN and the row count; a pointer attribute such as SQL_ATTR_ROWS_FETCHED_PTR
// gives an address the driver writes to at each fetch.
SQLRETURN SQLSetStmtAttr(SQLHSTMT StatementHandle,
                         SQLINTEGER Attribute,
                         SQLPOINTER Value,
                         SQLINTEGER StringLength) {
    return FORWARD(SQLSetStmtAttr)(StatementHandle, Attribute, Value, StringLength);
}

// ODBC 2 form of SQLSetStmtAttr.
SQLRETURN SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value) {
    return FORWARD(SQLSetStmtOption)(StatementHandle, Option, Value);
}

// Produces a result set naming the columns that identify a row, or that change when the row is
// updated.
SQLRETURN SQLSpecialColumns(SQLHSTMT StatementHandle,
                            SQLUSMALLINT IdentifierType,
                            SQLCHAR* CatalogName,
                            SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName,
                            SQLSMALLINT NameLength2,
                            SQLCHAR* TableName,
                            SQLSMALLINT NameLength3,
                            SQLUSMALLINT Scope,
                            SQLUSMALLINT Nullable) {
    return FORWARD(SQLSpecialColumns)(StatementHandle,
                                      IdentifierType,
                                      CatalogName,
                                      NameLength1,
                                      SchemaName,
                                      NameLength2,
                                      TableName,
                                      NameLength3,
                                      Scope,
                                      Nullable);
}

// Produces a result set describing a table and its indexes.
SQLRETURN SQLStatistics(SQLHSTMT StatementHandle,
                        SQLCHAR* CatalogName,
                        SQLSMALLINT NameLength1,
                        SQLCHAR* SchemaName,
                        SQLSMALLINT NameLength2,
                        SQLCHAR* TableName,
                        SQLSMALLINT NameLength3,
                        SQLUSMALLINT Unique,
                        SQLUSMALLINT Reserved) {
    return FORWARD(SQLStatistics)(StatementHandle,
                                  CatalogName,
                                  NameLength1,
                                  SchemaName,
                                  NameLength2,
                                  TableName,
                                  NameLength3,
                                  Unique,
                                  Reserved);
}

// Produces a result set of tables, filtered by catalog, schema, name and type.
SQLRETURN SQLTables(SQLHSTMT StatementHandle,
                    SQLCHAR* CatalogName,
                    SQLSMALLINT NameLength1,
                    SQLCHAR* SchemaName,
                    SQLSMALLINT NameLength2,
                    SQLCHAR* TableName,
                    SQLSMALLINT NameLength3,
                    SQLCHAR* TableType,
                    SQLSMALLINT NameLength4) {
    return FORWARD(SQLTables)(StatementHandle,
                              CatalogName,
                              NameLength1,
                              SchemaName,
                              NameLength2,
                              TableName,
                              NameLength3,
                              TableType,
                              NameLength4);
}

// ODBC 2 commit or rollback, replaced by SQLEndTran; it takes both handle kinds and uses the
// connection when one is given.
SQLRETURN
SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType) {
    return FORWARD(SQLTransact)(EnvironmentHandle, ConnectionHandle, CompletionType);
}

// Connects from a connection string; with no window and SQL_DRIVER_NOPROMPT, the driver asks
// nothing and fails when the string lacks what it needs.
SQLRETURN SQLDriverConnect(SQLHDBC hdbc,
                           SQLHWND hwnd,
                           SQLCHAR* szConnStrIn,
                           SQLSMALLINT cbConnStrIn,
                           SQLCHAR* szConnStrOut,
                           SQLSMALLINT cbConnStrOutMax,
                           SQLSMALLINT* pcbConnStrOut,
                           SQLUSMALLINT fDriverCompletion) {
    return FORWARD(SQLDriverConnect)(hdbc,
                                     hwnd,
                                     szConnStrIn,
                                     cbConnStrIn,
                                     szConnStrOut,
                                     cbConnStrOutMax,
                                     pcbConnStrOut,
                                     fDriverCompletion);
}

// Connects in rounds: it returns SQL_NEED_DATA, with the attributes still wanted in the output
// string, until the connection is complete.
SQLRETURN SQLBrowseConnect(SQLHDBC hdbc,
                           SQLCHAR* szConnStrIn,
                           SQLSMALLINT cbConnStrIn,
                           SQLCHAR* szConnStrOut,
                           SQLSMALLINT cbConnStrOutMax,
                           SQLSMALLINT* pcbConnStrOut) {
    return FORWARD(SQLBrowseConnect)(
        hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
}

// Adds, updates, deletes or fetches rows by bookmark, working on the bound rowset.
SQLRETURN SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation) {
    return FORWARD(SQLBulkOperations)(StatementHandle, Operation);
}

// The ODBC 2 name of SQLColAttribute, taking ODBC 2 field identifiers.
SQLRETURN SQLColAttributes(SQLHSTMT hstmt,
                           SQLUSMALLINT icol,
                           SQLUSMALLINT fDescType,
                           SQLPOINTER rgbDesc,
                           SQLSMALLINT cbDescMax,
                           SQLSMALLINT* pcbDesc,
                           SQLLEN* pfDesc) {
    return FORWARD(SQLColAttributes)(hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
}

// Produces a result set of the privileges on a table's columns.
SQLRETURN SQLColumnPrivileges(SQLHSTMT hstmt,
                              SQLCHAR* szCatalogName,
                              SQLSMALLINT cbCatalogName,
                              SQLCHAR* szSchemaName,
                              SQLSMALLINT cbSchemaName,
                              SQLCHAR* szTableName,
                              SQLSMALLINT cbTableName,
                              SQLCHAR* szColumnName,
                              SQLSMALLINT cbColumnName) {
    return FORWARD(SQLColumnPrivileges)(hstmt,
                                        szCatalogName,
                                        cbCatalogName,
                                        szSchemaName,
                                        cbSchemaName,
                                        szTableName,
                                        cbTableName,
                                        szColumnName,
                                        cbColumnName);
}

// Describes a parameter marker of a prepared statement; ipar counts from 1.
SQLRETURN SQLDescribeParam(SQLHSTMT hstmt,
                           SQLUSMALLINT ipar,
                           SQLSMALLINT* pfSqlType,
                           SQLULEN* pcbParamDef,
                           SQLSMALLINT* pibScale,
                           SQLSMALLINT* pfNullable) {
    return FORWARD(SQLDescribeParam)(hstmt, ipar, pfSqlType, pcbParamDef, pibScale, pfNullable);
}

// ODBC 2 block fetch, replaced by SQLFetchScroll; the row count and the status array are passed
// with each call rather than set as statement attributes.
SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt,
                           SQLUSMALLINT fFetchType,
                           SQLLEN irow,
                           SQLULEN* pcrow,
                           SQLUSMALLINT* rgfRowStatus) {
    return FORWARD(SQLExtendedFetch)(hstmt, fFetchType, irow, pcrow, rgfRowStatus);
}

// Produces a result set of foreign keys, for the primary key of one table or the foreign keys of
// another.
SQLRETURN SQLForeignKeys(SQLHSTMT hstmt,
                         SQLCHAR* szPkCatalogName,
                         SQLSMALLINT cbPkCatalogName,
                         SQLCHAR* szPkSchemaName,
                         SQLSMALLINT cbPkSchemaName,
                         SQLCHAR* szPkTableName,
                         SQLSMALLINT cbPkTableName,
                         SQLCHAR* szFkCatalogName,
                         SQLSMALLINT cbFkCatalogName,
                         SQLCHAR* szFkSchemaName,
                         SQLSMALLINT cbFkSchemaName,
                         SQLCHAR* szFkTableName,
                         SQLSMALLINT cbFkTableName) {
    return FORWARD(SQLForeignKeys)(hstmt,
                                   szPkCatalogName,
                                   cbPkCatalogName,
                                   szPkSchemaName,
                                   cbPkSchemaName,
                                   szPkTableName,
                                   cbPkTableName,
                                   szFkCatalogName,
                                   cbFkCatalogName,
                                   szFkSchemaName,
                                   cbFkSchemaName,
                                   szFkTableName,
                                   cbFkTableName);
}

// Moves to the statement's next result, returning SQL_NO_DATA when there is none.
SQLRETURN SQLMoreResults(SQLHSTMT hstmt) {
    return FORWARD(SQLMoreResults)(hstmt);
}

// Returns the SQL text as the driver would send it, with escape sequences translated, without
// running it.
SQLRETURN SQLNativeSql(SQLHDBC hdbc,
                       SQLCHAR* szSqlStrIn,
                       SQLINTEGER cbSqlStrIn,
                       SQLCHAR* szSqlStr,
                       SQLINTEGER cbSqlStrMax,
                       SQLINTEGER* pcbSqlStr) {
    return FORWARD(SQLNativeSql)(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// Counts the parameter markers of a prepared statement.
SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    return FORWARD(SQLNumParams)(hstmt, pcpar);
}

// ODBC 2 setup of parameter arrays, replaced by statement attributes.
SQLRETURN SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
    return FORWARD(SQLParamOptions)(hstmt, crow, pirow);
}

// Produces a result set of the columns that make up a table's primary key.
SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt,
                         SQLCHAR* szCatalogName,
                         SQLSMALLINT cbCatalogName,
                         SQLCHAR* szSchemaName,
                         SQLSMALLINT cbSchemaName,
                         SQLCHAR* szTableName,
                         SQLSMALLINT cbTableName) {
    return FORWARD(SQLPrimaryKeys)(
        hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName);
}

// Produces a result set of procedure parameters and result columns.
SQLRETURN SQLProcedureColumns(SQLHSTMT hstmt,
                              SQLCHAR* szCatalogName,
                              SQLSMALLINT cbCatalogName,
                              SQLCHAR* szSchemaName,
                              SQLSMALLINT cbSchemaName,
                              SQLCHAR* szProcName,
                              SQLSMALLINT cbProcName,
                              SQLCHAR* szColumnName,
                              SQLSMALLINT cbColumnName) {
    return FORWARD(SQLProcedureColumns)(hstmt,
                                        szCatalogName,
                                        cbCatalogName,
                                        szSchemaName,
                                        cbSchemaName,
                                        szProcName,
                                        cbProcName,
                                        szColumnName,
                                        cbColumnName);
}

// Produces a result set of the procedures in a catalog.
SQLRETURN SQLProcedures(SQLHSTMT hstmt,
                        SQLCHAR* szCatalogName,
                        SQLSMALLINT cbCatalogName,
                        SQLCHAR* szSchemaName,
                        SQLSMALLINT cbSchemaName,
                        SQLCHAR* szProcName,
                        SQLSMALLINT cbProcName) {
    return FORWARD(SQLProcedures)(
        hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName);
}

// irow counts from 1 within the current rowset, hence the index + 1 that CellReader passes for its
// zero-based row.
SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
    return FORWARD(SQLSetPos)(hstmt, irow, fOption, fLock);
}

// Produces a result set of the privileges on tables.
SQLRETURN SQLTablePrivileges(SQLHSTMT hstmt,
                             SQLCHAR* szCatalogName,
                             SQLSMALLINT cbCatalogName,
                             SQLCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName,
                             SQLCHAR* szTableName,
                             SQLSMALLINT cbTableName) {
    return FORWARD(SQLTablePrivileges)(
        hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName);
}

// Lists installed drivers one per call, stepping with SQL_FETCH_FIRST and SQL_FETCH_NEXT until
// SQL_NO_DATA.
SQLRETURN SQLDrivers(SQLHENV henv,
                     SQLUSMALLINT fDirection,
                     SQLCHAR* szDriverDesc,
                     SQLSMALLINT cbDriverDescMax,
                     SQLSMALLINT* pcbDriverDesc,
                     SQLCHAR* szDriverAttributes,
                     SQLSMALLINT cbDrvrAttrMax,
                     SQLSMALLINT* pcbDrvrAttr) {
    return FORWARD(SQLDrivers)(henv,
                               fDirection,
                               szDriverDesc,
                               cbDriverDescMax,
                               pcbDriverDesc,
                               szDriverAttributes,
                               cbDrvrAttrMax,
                               pcbDrvrAttr);
}

// Binds a parameter with a direction (input, output or both), a C type and an SQL type; rgbValue
// and pcbValue are read at execution, so they must stay valid until then.
SQLRETURN SQLBindParameter(SQLHSTMT hstmt,
                           SQLUSMALLINT ipar,
                           SQLSMALLINT fParamType,
                           SQLSMALLINT fCType,
                           SQLSMALLINT fSqlType,
                           SQLULEN cbColDef,
                           SQLSMALLINT ibScale,
                           SQLPOINTER rgbValue,
                           SQLLEN cbValueMax,
                           SQLLEN* pcbValue) {
    return FORWARD(SQLBindParameter)(hstmt,
                                     ipar,
                                     fParamType,
                                     fCType,
                                     fSqlType,
                                     cbColDef,
                                     ibScale,
                                     rgbValue,
                                     cbValueMax,
                                     pcbValue);
}

// The X/Open form of SQLAllocHandle; for an environment it sets SQL_ATTR_ODBC_VERSION to ODBC 3
// itself.
SQLRETURN SQLAllocHandleStd(SQLSMALLINT fHandleType, SQLHANDLE hInput, SQLHANDLE* phOutput) {
    return FORWARD(SQLAllocHandleStd)(fHandleType, hInput, phOutput);
}

// ODBC 2 scrolling setup, replaced by statement attributes for the cursor type, the concurrency
// and the rowset size.
SQLRETURN SQLSetScrollOptions(SQLHSTMT hstmt,
                              SQLUSMALLINT fConcurrency,
                              SQLLEN crowKeyset,
                              SQLUSMALLINT crowRowset) {
    return FORWARD(SQLSetScrollOptions)(hstmt, fConcurrency, crowKeyset, crowRowset);
}

} // extern "C"
