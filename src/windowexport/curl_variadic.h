#pragma once

// libcurl's own definitions of its two functions that take a value after their fixed arguments
// (curl_library.cpp), for the definitions of ours that pass the value on (curl_variadic.c).
// They load libcurl when needed and throw the run's error when it cannot be loaded.
#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

// C reads these declarations too, hence typedef.
// NOLINTNEXTLINE(modernize-use-using)
typedef CURLcode (*CurlEasySetopt)(CURL* curl, CURLoption option, ...);
// NOLINTNEXTLINE(modernize-use-using)
typedef CURLcode (*CurlEasyGetinfo)(CURL* curl, CURLINFO info, ...);

CurlEasySetopt RillfetchCurlEasySetopt(void);
CurlEasyGetinfo RillfetchCurlEasyGetinfo(void);

#ifdef __cplusplus
}
#endif
