// libcurl's two functions that take a value after their fixed arguments, defined in C: the
// last fixed argument is an enum, which C's va_start accepts and C++'s does not. Compiled with
// -fexceptions, so that the run's error thrown while libcurl is looked up passes through.
#include "windowexport/curl_variadic.h"

#include <stdarg.h>

// An option takes one value, of the kind that the range of the option's number gives (libcurl
// reads it by the same rule): it is read here as that kind and passed on.
// (In C, curl.h makes both names macros that check the value's type; the parentheses keep the
// definitions from being taken for uses of them.)
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    const CurlEasySetopt target = RillfetchCurlEasySetopt();
    va_list values;
    va_start(values, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = target(curl, option, va_arg(values, long));
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        code = target(curl, option, va_arg(values, void (*)(void)));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        code = target(curl, option, va_arg(values, curl_off_t));
    } else {
        // Objects, strings, lists, callback data and blobs: all pointers to data.
        code = target(curl, option, va_arg(values, void*));
    }
    va_end(values);
    return code;
}

// Every item is read through a pointer to where libcurl stores it.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    const CurlEasyGetinfo target = RillfetchCurlEasyGetinfo();
    va_list values;
    va_start(values, info);
    void* const out = va_arg(values, void*);
    va_end(values);
    return target(curl, info, out);
}
