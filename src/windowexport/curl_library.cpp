// libcurl, loaded when a run publishes: its easy, URL, string list, global and version functions
// are defined here with libcurl's own prototypes (the two that take a variable argument list in
// curl_variadic.c) and call the library's definitions, looked up on their first call.
#include "windowexport/curl_library.hpp"

#include <curl/curl.h>

#include "platform/shared_library.hpp"
#include "windowexport/curl_variadic.h"

namespace rill::windowexport::ftp {

namespace {
// A function-local static: it is built on the first call from any wrapper here or from
// LoadLibcurl, then kept for the rest of the program. The second text describes what the library
// is for.
platform::SharedLibrary& Libcurl() {
    static platform::SharedLibrary library("libcurl.so.4", "the FTP client library");
    return library;
}
} // namespace

void LoadLibcurl() {
    // Loading here makes a run that publishes meet any load failure up front rather than at its
    // first libcurl call.
    Libcurl().Load();
}

} // namespace rill::windowexport::ftp

// The library's own definition of a function defined below.
#define FORWARD(function)                                                                          \
    rill::platform::LibraryFunction<function, rill::windowexport::ftp::Libcurl>(#function)

extern "C" {

// libcurl's definitions of the two functions defined in curl_variadic.c.
CurlEasySetopt RillfetchCurlEasySetopt() {
    // A pointer is handed back instead of a call because C++ cannot pass on a variable argument
    // list. The C definition reads the one value and calls through this pointer.
    return FORWARD(curl_easy_setopt);
}

CurlEasyGetinfo RillfetchCurlEasyGetinfo() {
    return FORWARD(curl_easy_getinfo);
}

CURLcode curl_global_init(long flags) {
    // Each wrapper below resolves its own name, as text made by the macro, in the loaded library.
    // It returns libcurl's result unchanged, so codes and pointers keep libcurl's meaning.
    return FORWARD(curl_global_init)(flags);
}

CURLcode curl_global_init_mem(long flags,
                              curl_malloc_callback m,
                              curl_free_callback f,
                              curl_realloc_callback r,
                              curl_strdup_callback s,
                              curl_calloc_callback c) {
    return FORWARD(curl_global_init_mem)(flags, m, f, r, s, c);
}

void curl_global_cleanup() {
    // curl_global_cleanup releases what curl_global_init set up. Each belongs once per program,
    // outside any transfer.
    FORWARD(curl_global_cleanup)();
}

CURLsslset
curl_global_sslset(curl_sslbackend id, const char* name, const curl_ssl_backend*** avail) {
    return FORWARD(curl_global_sslset)(id, name, avail);
}

char* curl_version() {
    // The text returned lives in libcurl's own storage and must not be freed by the caller.
    return FORWARD(curl_version)();
}

curl_version_info_data* curl_version_info(CURLversion age) {
    return FORWARD(curl_version_info)(age);
}

CURL* curl_easy_init() {
    return FORWARD(curl_easy_init)();
}

CURLcode curl_easy_perform(CURL* curl) {
    return FORWARD(curl_easy_perform)(curl);
}

void curl_easy_cleanup(CURL* curl) {
    FORWARD(curl_easy_cleanup)(curl);
}

CURL* curl_easy_duphandle(CURL* curl) {
    return FORWARD(curl_easy_duphandle)(curl);
}

void curl_easy_reset(CURL* curl) {
    FORWARD(curl_easy_reset)(curl);
}

CURLcode curl_easy_recv(CURL* curl, void* buffer, size_t buflen, size_t* n) {
    return FORWARD(curl_easy_recv)(curl, buffer, buflen, n);
}

CURLcode curl_easy_send(CURL* curl, const void* buffer, size_t buflen, size_t* n) {
    return FORWARD(curl_easy_send)(curl, buffer, buflen, n);
}

CURLcode curl_easy_upkeep(CURL* curl) {
    return FORWARD(curl_easy_upkeep)(curl);
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    return FORWARD(curl_easy_pause)(handle, bitmask);
}

const char* curl_easy_strerror(CURLcode code) {
    // Returns a fixed text from libcurl that needs no freeing.
    return FORWARD(curl_easy_strerror)(code);
}

char* curl_easy_escape(CURL* handle, const char* string, int length) {
    // The escaped copy is allocated by libcurl and goes back through curl_free below, so the
    // loaded library's own allocator releases it.
    return FORWARD(curl_easy_escape)(handle, string, length);
}

char* curl_easy_unescape(CURL* handle, const char* string, int length, int* outlength) {
    return FORWARD(curl_easy_unescape)(handle, string, length, outlength);
}

void curl_free(void* p) {
    // Frees what libcurl handed out, such as escaped and URL texts, in the library that allocated
    // it.
    FORWARD(curl_free)(p);
}

const struct curl_easyoption* curl_easy_option_by_name(const char* name) {
    return FORWARD(curl_easy_option_by_name)(name);
}

const struct curl_easyoption* curl_easy_option_by_id(CURLoption id) {
    return FORWARD(curl_easy_option_by_id)(id);
}

const struct curl_easyoption* curl_easy_option_next(const struct curl_easyoption* prev) {
    return FORWARD(curl_easy_option_next)(prev);
}

CURLHcode curl_easy_header(CURL* easy,
                           const char* name,
                           size_t index,
                           unsigned int origin,
                           int request,
                           struct curl_header** hout) {
    return FORWARD(curl_easy_header)(easy, name, index, origin, request, hout);
}

struct curl_header*
curl_easy_nextheader(CURL* easy, unsigned int origin, int request, struct curl_header* prev) {
    return FORWARD(curl_easy_nextheader)(easy, origin, request, prev);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    // On failure libcurl returns null and leaves the given list as it was, so keep the old pointer
    // until the result is checked. The list is released with curl_slist_free_all.
    return FORWARD(curl_slist_append)(list, data);
}

void curl_slist_free_all(struct curl_slist* list) {
    FORWARD(curl_slist_free_all)(list);
}

time_t curl_getdate(const char* p, const time_t* unused) {
    return FORWARD(curl_getdate)(p, unused);
}

CURLU* curl_url() {
    // A URL handle created here is released with curl_url_cleanup, and texts from curl_url_get
    // with curl_free.
    return FORWARD(curl_url)();
}

void curl_url_cleanup(CURLU* handle) {
    FORWARD(curl_url_cleanup)(handle);
}

CURLU* curl_url_dup(CURLU* in) {
    return FORWARD(curl_url_dup)(in);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return FORWARD(curl_url_get)(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return FORWARD(curl_url_set)(handle, what, part, flags);
}

const char* curl_url_strerror(CURLUcode code) {
    return FORWARD(curl_url_strerror)(code);
}

} // extern "C"
