// libpq, loaded when a run connects to PostgreSQL: every function of libpq-fe.h is defined here
// with libpq's own prototype and calls the library's definition, looked up on its first call.
#include <libpq-fe.h>

#include "dbsession/client_libraries.hpp"
#include "platform/shared_library.hpp"

namespace rill {

namespace {
// The SharedLibrary is a function-local static, so it is built on the first call to Libpq(),
// whether that comes from LoadLibpq or from a wrapper's lookup. C++ runs that construction exactly
// once, even when threads race on the first call, and the object lives until the program exits.
platform::SharedLibrary& Libpq() {
    // The first argument is the file name the library is opened under and the second is a readable
    // description of it. Changing either affects LoadLibpq and every wrapper below, since they all
    // share this one object.
    static platform::SharedLibrary library("libpq.so.5", "the PostgreSQL client library");
    return library;
}
} // namespace

// Loads the library on the same object that the wrappers look their functions up in, so a run that
// connects can call this before its first libpq call.
void LoadLibpq() {
    Libpq().Load();
}

} // namespace rill

// The library's own definition of a function defined below.
#define FORWARD(function) rill::platform::LibraryFunction<function, rill::Libpq>(#function)

extern "C" {

// Inside its own body a wrapper's name refers to the wrapper itself, so FORWARD passes this very
// function, whose type fixes the call's prototype, together with its name as a string; every
// wrapper below follows the same pattern. libpq-fe.h declares these names with C linkage, so a
// wrapper whose parameters drift from the header fails to compile. This starts a nonblocking
// connect, which PQconnectPoll then drives to completion.
PGconn* PQconnectStart(const char* conninfo) {
    return FORWARD(PQconnectStart)(conninfo);
}

// keywords and values are parallel arrays ended by a null keyword; a nonzero expand_dbname lets
// the dbname value hold a whole connection string.
PGconn*
PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
    return FORWARD(PQconnectStartParams)(keywords, values, expand_dbname);
}

// Each call is made after the socket from PQsocket becomes readable or writable, as the previous
// poll result asked, until it reports PGRES_POLLING_OK or PGRES_POLLING_FAILED.
PostgresPollingStatusType PQconnectPoll(PGconn* conn) {
    return FORWARD(PQconnectPoll)(conn);
}

// Blocks until connected or failed; a failed attempt still returns a PGconn, so callers check
// PQstatus and must still PQfinish it.
PGconn* PQconnectdb(const char* conninfo) {
    return FORWARD(PQconnectdb)(conninfo);
}

PGconn*
PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
    return FORWARD(PQconnectdbParams)(keywords, values, expand_dbname);
}

PGconn* PQsetdbLogin(const char* pghost,
                     const char* pgport,
                     const char* pgoptions,
                     const char* pgtty,
                     const char* dbName,
                     const char* login,
                     const char* pwd) {
    return FORWARD(PQsetdbLogin)(pghost, pgport, pgoptions, pgtty, dbName, login, pwd);
}

// Closes the connection and frees the PGconn, failed ones included; the pointer must not be used
// afterwards.
void PQfinish(PGconn* conn) {
    FORWARD(PQfinish)(conn);
}

// The option arrays returned here, by PQconninfoParse and by PQconninfo are released with
// PQconninfoFree.
PQconninfoOption* PQconndefaults() {
    return FORWARD(PQconndefaults)();
}

// On a parse error this returns null and, when errmsg is not null, stores a message there that is
// released with PQfreemem.
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
    return FORWARD(PQconninfoParse)(conninfo, errmsg);
}

PQconninfoOption* PQconninfo(PGconn* conn) {
    return FORWARD(PQconninfo)(conn);
}

void PQconninfoFree(PQconninfoOption* connOptions) {
    FORWARD(PQconninfoFree)(connOptions);
}

// Like connecting, a reset started here is driven by PQresetPoll; PQreset does the same work
// blocking.
int PQresetStart(PGconn* conn) {
    return FORWARD(PQresetStart)(conn);
}

PostgresPollingStatusType PQresetPoll(PGconn* conn) {
    return FORWARD(PQresetPoll)(conn);
}

void PQreset(PGconn* conn) {
    FORWARD(PQreset)(conn);
}

// The PGcancel object can be used from another thread while the connection is busy, and is
// released with PQfreeCancel.
PGcancel* PQgetCancel(PGconn* conn) {
    return FORWARD(PQgetCancel)(conn);
}

void PQfreeCancel(PGcancel* cancel) {
    FORWARD(PQfreeCancel)(cancel);
}

// Returns 1 when the cancel request was sent and 0 otherwise, writing the reason into errbuf,
// limited to errbufsize bytes.
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
    return FORWARD(PQcancel)(cancel, errbuf, errbufsize);
}

int PQrequestCancel(PGconn* conn) {
    return FORWARD(PQrequestCancel)(conn);
}

// This and the string getters that follow return memory owned by the PGconn; it stays valid until
// PQfinish and must not be freed.
char* PQdb(const PGconn* conn) {
    return FORWARD(PQdb)(conn);
}

char* PQuser(const PGconn* conn) {
    return FORWARD(PQuser)(conn);
}

char* PQpass(const PGconn* conn) {
    return FORWARD(PQpass)(conn);
}

char* PQhost(const PGconn* conn) {
    return FORWARD(PQhost)(conn);
}

char* PQhostaddr(const PGconn* conn) {
    return FORWARD(PQhostaddr)(conn);
}

char* PQport(const PGconn* conn) {
    return FORWARD(PQport)(conn);
}

char* PQtty(const PGconn* conn) {
    return FORWARD(PQtty)(conn);
}

char* PQoptions(const PGconn* conn) {
    return FORWARD(PQoptions)(conn);
}

// CONNECTION_OK and CONNECTION_BAD are the states a blocking connect ends in; the other states
// occur while polling.
ConnStatusType PQstatus(const PGconn* conn) {
    return FORWARD(PQstatus)(conn);
}

PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
    return FORWARD(PQtransactionStatus)(conn);
}

// Returns null for a parameter the server has not reported.
const char* PQparameterStatus(const PGconn* conn, const char* paramName) {
    return FORWARD(PQparameterStatus)(conn, paramName);
}

int PQprotocolVersion(const PGconn* conn) {
    return FORWARD(PQprotocolVersion)(conn);
}

// Encodes the version as a number: 15.2 reads as 150002 (15 × 10000 + 2), and an older 9.6.3 as
// 90603.
int PQserverVersion(const PGconn* conn) {
    return FORWARD(PQserverVersion)(conn);
}

// The message is owned by the connection, replaced by later operations, and usually ends with a
// newline.
char* PQerrorMessage(const PGconn* conn) {
    return FORWARD(PQerrorMessage)(conn);
}

// Returns -1 when no server connection is open.
int PQsocket(const PGconn* conn) {
    return FORWARD(PQsocket)(conn);
}

int PQbackendPID(const PGconn* conn) {
    return FORWARD(PQbackendPID)(conn);
}

PGpipelineStatus PQpipelineStatus(const PGconn* conn) {
    return FORWARD(PQpipelineStatus)(conn);
}

int PQconnectionNeedsPassword(const PGconn* conn) {
    return FORWARD(PQconnectionNeedsPassword)(conn);
}

int PQconnectionUsedPassword(const PGconn* conn) {
    return FORWARD(PQconnectionUsedPassword)(conn);
}

int PQclientEncoding(const PGconn* conn) {
    return FORWARD(PQclientEncoding)(conn);
}

// Returns 0 on success and -1 on failure.
int PQsetClientEncoding(PGconn* conn, const char* encoding) {
    return FORWARD(PQsetClientEncoding)(conn, encoding);
}

int PQsslInUse(PGconn* conn) {
    return FORWARD(PQsslInUse)(conn);
}

void* PQsslStruct(PGconn* conn, const char* struct_name) {
    return FORWARD(PQsslStruct)(conn, struct_name);
}

const char* PQsslAttribute(PGconn* conn, const char* attribute_name) {
    return FORWARD(PQsslAttribute)(conn, attribute_name);
}

const char* const* PQsslAttributeNames(PGconn* conn) {
    return FORWARD(PQsslAttributeNames)(conn);
}

void* PQgetssl(PGconn* conn) {
    return FORWARD(PQgetssl)(conn);
}

// Takes effect only if called before the first connection is opened; PQinitOpenSSL splits the same
// choice into its SSL and crypto parts.
void PQinitSSL(int do_init) {
    FORWARD(PQinitSSL)(do_init);
}

void PQinitOpenSSL(int do_ssl, int do_crypto) {
    FORWARD(PQinitOpenSSL)(do_ssl, do_crypto);
}

int PQgssEncInUse(PGconn* conn) {
    return FORWARD(PQgssEncInUse)(conn);
}

void* PQgetgssctx(PGconn* conn) {
    return FORWARD(PQgetgssctx)(conn);
}

PGVerbosity PQsetErrorVerbosity(PGconn* conn, PGVerbosity verbosity) {
    return FORWARD(PQsetErrorVerbosity)(conn, verbosity);
}

PGContextVisibility PQsetErrorContextVisibility(PGconn* conn, PGContextVisibility show_context) {
    return FORWARD(PQsetErrorContextVisibility)(conn, show_context);
}

// Returns the previous receiver so a caller can restore it; arg is handed back to proc on each
// notice.
PQnoticeReceiver PQsetNoticeReceiver(PGconn* conn, PQnoticeReceiver proc, void* arg) {
    return FORWARD(PQsetNoticeReceiver)(conn, proc, arg);
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    return FORWARD(PQsetNoticeProcessor)(conn, proc, arg);
}

pgthreadlock_t PQregisterThreadLock(pgthreadlock_t newhandler) {
    return FORWARD(PQregisterThreadLock)(newhandler);
}

// Protocol traffic is written to debug_port until PQuntrace is called.
void PQtrace(PGconn* conn, FILE* debug_port) {
    FORWARD(PQtrace)(conn, debug_port);
}

void PQuntrace(PGconn* conn) {
    FORWARD(PQuntrace)(conn);
}

void PQsetTraceFlags(PGconn* conn, int flags) {
    FORWARD(PQsetTraceFlags)(conn, flags);
}

// The returned result must be freed with PQclear even when it reports an error; when the query
// holds several statements, only the last one's result is returned.
PGresult* PQexec(PGconn* conn, const char* query) {
    return FORWARD(PQexec)(conn, query);
}

// A null entry in paramValues sends SQL NULL; paramLengths are read only for binary parameters
// (format 1), and resultFormat 0 asks for text while 1 asks for binary. A null paramTypes lets the
// server infer the types.
PGresult* PQexecParams(PGconn* conn,
                       const char* command,
                       int nParams,
                       const Oid* paramTypes,
                       const char* const* paramValues,
                       const int* paramLengths,
                       const int* paramFormats,
                       int resultFormat) {
    return FORWARD(PQexecParams)(
        conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

// The prepared statement lives on this connection under stmtName, and PQexecPrepared names it
// again.
PGresult* PQprepare(
    PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
    return FORWARD(PQprepare)(conn, stmtName, query, nParams, paramTypes);
}

PGresult* PQexecPrepared(PGconn* conn,
                         const char* stmtName,
                         int nParams,
                         const char* const* paramValues,
                         const int* paramLengths,
                         const int* paramFormats,
                         int resultFormat) {
    return FORWARD(PQexecPrepared)(
        conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

// Returns 1 when the query was dispatched; PQgetResult must then be called until it returns null
// before the connection takes another command.
int PQsendQuery(PGconn* conn, const char* query) {
    return FORWARD(PQsendQuery)(conn, query);
}

int PQsendQueryParams(PGconn* conn,
                      const char* command,
                      int nParams,
                      const Oid* paramTypes,
                      const char* const* paramValues,
                      const int* paramLengths,
                      const int* paramFormats,
                      int resultFormat) {
    return FORWARD(PQsendQueryParams)(
        conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

int PQsendPrepare(
    PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
    return FORWARD(PQsendPrepare)(conn, stmtName, query, nParams, paramTypes);
}

int PQsendQueryPrepared(PGconn* conn,
                        const char* stmtName,
                        int nParams,
                        const char* const* paramValues,
                        const int* paramLengths,
                        const int* paramFormats,
                        int resultFormat) {
    return FORWARD(PQsendQueryPrepared)(
        conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

// Works only right after a PQsend call and before the first PQgetResult; each row then arrives as
// its own PGRES_SINGLE_TUPLE result.
int PQsetSingleRowMode(PGconn* conn) {
    return FORWARD(PQsetSingleRowMode)(conn);
}

// A null return means the command is complete; each non-null result must be freed with PQclear.
PGresult* PQgetResult(PGconn* conn) {
    return FORWARD(PQgetResult)(conn);
}

// 1 means PQgetResult would block; PQconsumeInput reads whatever the socket holds so that this can
// change.
int PQisBusy(PGconn* conn) {
    return FORWARD(PQisBusy)(conn);
}

int PQconsumeInput(PGconn* conn) {
    return FORWARD(PQconsumeInput)(conn);
}

// Succeeds only on an idle connection; PQpipelineSync later marks a sync point that yields a
// PGRES_PIPELINE_SYNC result.
int PQenterPipelineMode(PGconn* conn) {
    return FORWARD(PQenterPipelineMode)(conn);
}

int PQexitPipelineMode(PGconn* conn) {
    return FORWARD(PQexitPipelineMode)(conn);
}

int PQpipelineSync(PGconn* conn) {
    return FORWARD(PQpipelineSync)(conn);
}

int PQsendFlushRequest(PGconn* conn) {
    return FORWARD(PQsendFlushRequest)(conn);
}

// Returns one notification per call, freed with PQfreemem; PQconsumeInput must run first for newly
// arrived ones to show.
PGnotify* PQnotifies(PGconn* conn) {
    return FORWARD(PQnotifies)(conn);
}

// Returns 1 when queued, 0 when a nonblocking connection could not take the data yet, and -1 on
// error.
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
    return FORWARD(PQputCopyData)(conn, buffer, nbytes);
}

// A non-null errormsg makes the server fail the COPY instead of finishing it.
int PQputCopyEnd(PGconn* conn, const char* errormsg) {
    return FORWARD(PQputCopyEnd)(conn, errormsg);
}

// Returns the row's byte length, -1 when the COPY is done, -2 on error, or 0 when async is nonzero
// and no row has arrived yet; the buffer is freed with PQfreemem.
int PQgetCopyData(PGconn* conn, char** buffer, int async) {
    return FORWARD(PQgetCopyData)(conn, buffer, async);
}

int PQgetline(PGconn* conn, char* string, int length) {
    return FORWARD(PQgetline)(conn, string, length);
}

int PQputline(PGconn* conn, const char* string) {
    return FORWARD(PQputline)(conn, string);
}

int PQgetlineAsync(PGconn* conn, char* buffer, int bufsize) {
    return FORWARD(PQgetlineAsync)(conn, buffer, bufsize);
}

int PQputnbytes(PGconn* conn, const char* buffer, int nbytes) {
    return FORWARD(PQputnbytes)(conn, buffer, nbytes);
}

int PQendcopy(PGconn* conn) {
    return FORWARD(PQendcopy)(conn);
}

// In nonblocking mode PQflush must be repeated until it returns 0 before all queued output has
// reached the server.
int PQsetnonblocking(PGconn* conn, int arg) {
    return FORWARD(PQsetnonblocking)(conn, arg);
}

int PQisnonblocking(const PGconn* conn) {
    return FORWARD(PQisnonblocking)(conn);
}

int PQisthreadsafe() {
    return FORWARD(PQisthreadsafe)();
}

// Reports whether the server accepts connections without returning a PGconn, so there is nothing
// to free.
PGPing PQping(const char* conninfo) {
    return FORWARD(PQping)(conninfo);
}

PGPing PQpingParams(const char* const* keywords, const char* const* values, int expand_dbname) {
    return FORWARD(PQpingParams)(keywords, values, expand_dbname);
}

// Returns 0 once everything is sent, 1 while data remains queued, and -1 on failure.
int PQflush(PGconn* conn) {
    return FORWARD(PQflush)(conn);
}

PGresult* PQfn(PGconn* conn,
               int fnid,
               int* result_buf,
               int* result_len,
               int result_is_int,
               const PQArgBlock* args,
               int nargs) {
    return FORWARD(PQfn)(conn, fnid, result_buf, result_len, result_is_int, args, nargs);
}

// A null result reports PGRES_FATAL_ERROR.
ExecStatusType PQresultStatus(const PGresult* res) {
    return FORWARD(PQresultStatus)(res);
}

char* PQresStatus(ExecStatusType status) {
    return FORWARD(PQresStatus)(status);
}

char* PQresultErrorMessage(const PGresult* res) {
    return FORWARD(PQresultErrorMessage)(res);
}

char* PQresultVerboseErrorMessage(const PGresult* res,
                                  PGVerbosity verbosity,
                                  PGContextVisibility show_context) {
    return FORWARD(PQresultVerboseErrorMessage)(res, verbosity, show_context);
}

// fieldcode picks a diagnostic such as PG_DIAG_SQLSTATE; the call returns null when the result
// lacks that field.
char* PQresultErrorField(const PGresult* res, int fieldcode) {
    return FORWARD(PQresultErrorField)(res, fieldcode);
}

// PQntuples and PQnfields bound the zero-based tup_num and field_num indices that the accessors
// below take.
int PQntuples(const PGresult* res) {
    return FORWARD(PQntuples)(res);
}

int PQnfields(const PGresult* res) {
    return FORWARD(PQnfields)(res);
}

int PQbinaryTuples(const PGresult* res) {
    return FORWARD(PQbinaryTuples)(res);
}

char* PQfname(const PGresult* res, int field_num) {
    return FORWARD(PQfname)(res, field_num);
}

// Returns -1 when no column matches; unquoted names are compared in lower case.
int PQfnumber(const PGresult* res, const char* field_name) {
    return FORWARD(PQfnumber)(res, field_name);
}

Oid PQftable(const PGresult* res, int field_num) {
    return FORWARD(PQftable)(res, field_num);
}

int PQftablecol(const PGresult* res, int field_num) {
    return FORWARD(PQftablecol)(res, field_num);
}

int PQfformat(const PGresult* res, int field_num) {
    return FORWARD(PQfformat)(res, field_num);
}

Oid PQftype(const PGresult* res, int field_num) {
    return FORWARD(PQftype)(res, field_num);
}

int PQfsize(const PGresult* res, int field_num) {
    return FORWARD(PQfsize)(res, field_num);
}

int PQfmod(const PGresult* res, int field_num) {
    return FORWARD(PQfmod)(res, field_num);
}

// For an insert of one row the tag reads "INSERT 0 1", and PQcmdTuples returns "1" for that same
// result.
char* PQcmdStatus(PGresult* res) {
    return FORWARD(PQcmdStatus)(res);
}

char* PQoidStatus(const PGresult* res) {
    return FORWARD(PQoidStatus)(res);
}

Oid PQoidValue(const PGresult* res) {
    return FORWARD(PQoidValue)(res);
}

char* PQcmdTuples(PGresult* res) {
    return FORWARD(PQcmdTuples)(res);
}

// A NULL field reads as an empty string here, so only PQgetisnull tells it apart; the pointer dies
// with PQclear, and PQgetlength gives the byte count needed for binary values.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    return FORWARD(PQgetvalue)(res, tup_num, field_num);
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    return FORWARD(PQgetlength)(res, tup_num, field_num);
}

int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    return FORWARD(PQgetisnull)(res, tup_num, field_num);
}

int PQnparams(const PGresult* res) {
    return FORWARD(PQnparams)(res);
}

Oid PQparamtype(const PGresult* res, int param_num) {
    return FORWARD(PQparamtype)(res, param_num);
}

// The result describes the statement's parameters, which PQnparams and PQparamtype then read.
PGresult* PQdescribePrepared(PGconn* conn, const char* stmt) {
    return FORWARD(PQdescribePrepared)(conn, stmt);
}

PGresult* PQdescribePortal(PGconn* conn, const char* portal) {
    return FORWARD(PQdescribePortal)(conn, portal);
}

int PQsendDescribePrepared(PGconn* conn, const char* stmt) {
    return FORWARD(PQsendDescribePrepared)(conn, stmt);
}

int PQsendDescribePortal(PGconn* conn, const char* portal) {
    return FORWARD(PQsendDescribePortal)(conn, portal);
}

// Frees the result and every string obtained from it; a null result is accepted.
void PQclear(PGresult* res) {
    FORWARD(PQclear)(res);
}

// Frees memory that libpq hands out outside results, such as escaped strings, notifications and
// COPY rows.
void PQfreemem(void* ptr) {
    FORWARD(PQfreemem)(ptr);
}

// Results built by hand with this and the calls down to PQsetvalue are still freed with PQclear;
// memory from PQresultAlloc lives as long as its result.
PGresult* PQmakeEmptyPGresult(PGconn* conn, ExecStatusType status) {
    return FORWARD(PQmakeEmptyPGresult)(conn, status);
}

PGresult* PQcopyResult(const PGresult* src, int flags) {
    return FORWARD(PQcopyResult)(src, flags);
}

int PQsetResultAttrs(PGresult* res, int numAttributes, PGresAttDesc* attDescs) {
    return FORWARD(PQsetResultAttrs)(res, numAttributes, attDescs);
}

void* PQresultAlloc(PGresult* res, size_t nBytes) {
    return FORWARD(PQresultAlloc)(res, nBytes);
}

size_t PQresultMemorySize(const PGresult* res) {
    return FORWARD(PQresultMemorySize)(res);
}

int PQsetvalue(PGresult* res, int tup_num, int field_num, char* value, int len) {
    return FORWARD(PQsetvalue)(res, tup_num, field_num, value, len);
}

// to must hold at least 2 × length + 1 bytes, so 4 input bytes need 9. The call returns the number
// of bytes written without the terminator and sets *error to nonzero on invalid encoding.
size_t PQescapeStringConn(PGconn* conn, char* to, const char* from, size_t length, int* error) {
    return FORWARD(PQescapeStringConn)(conn, to, from, length, error);
}

// Adds the surrounding quotes itself; the string is freed with PQfreemem, and a null return leaves
// the reason in PQerrorMessage.
char* PQescapeLiteral(PGconn* conn, const char* str, size_t len) {
    return FORWARD(PQescapeLiteral)(conn, str, len);
}

char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) {
    return FORWARD(PQescapeIdentifier)(conn, str, len);
}

unsigned char*
PQescapeByteaConn(PGconn* conn, const unsigned char* from, size_t from_length, size_t* to_length) {
    return FORWARD(PQescapeByteaConn)(conn, from, from_length, to_length);
}

// The result is freed with PQfreemem, and *retbuflen receives its length.
unsigned char* PQunescapeBytea(const unsigned char* strtext, size_t* retbuflen) {
    return FORWARD(PQunescapeBytea)(strtext, retbuflen);
}

// Unlike the Conn forms, this and PQescapeBytea take no connection, so they cannot follow its
// encoding or string settings.
size_t PQescapeString(char* to, const char* from, size_t length) {
    return FORWARD(PQescapeString)(to, from, length);
}

unsigned char* PQescapeBytea(const unsigned char* from, size_t from_length, size_t* to_length) {
    return FORWARD(PQescapeBytea)(from, from_length, to_length);
}

void PQprint(FILE* fout, const PGresult* res, const PQprintOpt* ps) {
    FORWARD(PQprint)(fout, res, ps);
}

void PQdisplayTuples(const PGresult* res,
                     FILE* fp,
                     int fillAlign,
                     const char* fieldSep,
                     int printHeader,
                     int quiet) {
    FORWARD(PQdisplayTuples)(res, fp, fillAlign, fieldSep, printHeader, quiet);
}

void PQprintTuples(
    const PGresult* res, FILE* fout, int PrintAttNames, int TerseOutput, int colWidth) {
    FORWARD(PQprintTuples)(res, fout, PrintAttNames, TerseOutput, colWidth);
}

// Large-object calls run inside a transaction, and the fd they return is valid only within it.
int lo_open(PGconn* conn, Oid lobjId, int mode) {
    return FORWARD(lo_open)(conn, lobjId, mode);
}

int lo_close(PGconn* conn, int fd) {
    return FORWARD(lo_close)(conn, fd);
}

int lo_read(PGconn* conn, int fd, char* buf, size_t len) {
    return FORWARD(lo_read)(conn, fd, buf, len);
}

int lo_write(PGconn* conn, int fd, const char* buf, size_t len) {
    return FORWARD(lo_write)(conn, fd, buf, len);
}

// The offset is an int; lo_lseek64 and the other 64-bit forms reach positions past 2^31 bytes.
int lo_lseek(PGconn* conn, int fd, int offset, int whence) {
    return FORWARD(lo_lseek)(conn, fd, offset, whence);
}

pg_int64 lo_lseek64(PGconn* conn, int fd, pg_int64 offset, int whence) {
    return FORWARD(lo_lseek64)(conn, fd, offset, whence);
}

// Returns the new object's Oid, or InvalidOid on failure; lo_create with lobjId set to InvalidOid
// lets the server choose.
Oid lo_creat(PGconn* conn, int mode) {
    return FORWARD(lo_creat)(conn, mode);
}

Oid lo_create(PGconn* conn, Oid lobjId) {
    return FORWARD(lo_create)(conn, lobjId);
}

int lo_tell(PGconn* conn, int fd) {
    return FORWARD(lo_tell)(conn, fd);
}

pg_int64 lo_tell64(PGconn* conn, int fd) {
    return FORWARD(lo_tell64)(conn, fd);
}

int lo_truncate(PGconn* conn, int fd, size_t len) {
    return FORWARD(lo_truncate)(conn, fd, len);
}

int lo_truncate64(PGconn* conn, int fd, pg_int64 len) {
    return FORWARD(lo_truncate64)(conn, fd, len);
}

int lo_unlink(PGconn* conn, Oid lobjId) {
    return FORWARD(lo_unlink)(conn, lobjId);
}

// filename is read from the client's file system, while lo_export writes to it.
Oid lo_import(PGconn* conn, const char* filename) {
    return FORWARD(lo_import)(conn, filename);
}

Oid lo_import_with_oid(PGconn* conn, const char* filename, Oid lobjId) {
    return FORWARD(lo_import_with_oid)(conn, filename, lobjId);
}

int lo_export(PGconn* conn, Oid lobjId, const char* filename) {
    return FORWARD(lo_export)(conn, lobjId, filename);
}

// Uses the same encoding as PQserverVersion.
int PQlibVersion() {
    return FORWARD(PQlibVersion)();
}

// Gives the byte length of the character starting at s; the Bounded form never reads past a
// terminating null.
int PQmblen(const char* s, int encoding) {
    return FORWARD(PQmblen)(s, encoding);
}

int PQmblenBounded(const char* s, int encoding) {
    return FORWARD(PQmblenBounded)(s, encoding);
}

int PQdsplen(const char* s, int encoding) {
    return FORWARD(PQdsplen)(s, encoding);
}

int PQenv2encoding() {
    return FORWARD(PQenv2encoding)();
}

char* PQencryptPassword(const char* passwd, const char* user) {
    return FORWARD(PQencryptPassword)(passwd, user);
}

// A null algorithm asks the server's password_encryption setting; the result is freed with
// PQfreemem.
char* PQencryptPasswordConn(PGconn* conn,
                            const char* passwd,
                            const char* user,
                            const char* algorithm) {
    return FORWARD(PQencryptPasswordConn)(conn, passwd, user, algorithm);
}

// Returns -1 for a name it does not know.
int pg_char_to_encoding(const char* name) {
    return FORWARD(pg_char_to_encoding)(name);
}

const char* pg_encoding_to_char(int encoding) {
    return FORWARD(pg_encoding_to_char)(encoding);
}

int pg_valid_server_encoding_id(int encoding) {
    return FORWARD(pg_valid_server_encoding_id)(encoding);
}

// The hook supplies the passphrase for an encrypted SSL key; PQdefaultSSLKeyPassHook_OpenSSL is
// the built-in one, which a custom hook can call.
PQsslKeyPassHook_OpenSSL_type PQgetSSLKeyPassHook_OpenSSL() {
    return FORWARD(PQgetSSLKeyPassHook_OpenSSL)();
}

void PQsetSSLKeyPassHook_OpenSSL(PQsslKeyPassHook_OpenSSL_type hook) {
    FORWARD(PQsetSSLKeyPassHook_OpenSSL)(hook);
}

int PQdefaultSSLKeyPassHook_OpenSSL(char* buf, int size, PGconn* conn) {
    return FORWARD(PQdefaultSSLKeyPassHook_OpenSSL)(buf, size, conn);
}

} // extern "C"
