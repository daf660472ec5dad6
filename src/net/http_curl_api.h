// libcurl, opened at run time (every platform but Windows): the launcher is
// not linked to it, so the dynamic linker doesn't load it and its TLS stack
// before the first frame. The first transfer opens it on its own thread.
//
// CurlApi holds the functions the client calls, each typed from curl's own
// header and named like the function (api->curl_easy_init()).
#pragma once

#include <curl/curl.h>

// The library the header belongs to (its ABI has been 4 since 2006).
#define CURL_API_SONAME "libcurl.so.4"

#define CURL_API_FUNCTIONS(X) \
    X(curl_global_init)       \
    X(curl_easy_init)         \
    X(curl_easy_cleanup)      \
    X(curl_easy_setopt)       \
    X(curl_easy_perform)      \
    X(curl_slist_append)      \
    X(curl_slist_free_all)

struct CurlApi {
#define CURL_API_MEMBER(name) decltype(&::name) name;
    CURL_API_FUNCTIONS(CURL_API_MEMBER)
#undef CURL_API_MEMBER
};

// The table, opened and curl_global_init'ed on the first call (any thread;
// later calls wait for it and share its result). Null when the library
// can't be opened or lacks a function: err then holds "Couldn't load
// libcurl.so.4: <the system's reason>", every call alike.
const CurlApi* curl_api(char* err, long err_size);

// Opens soname and fills *out, without keeping anything: what curl_api does
// once. False with the same message (naming soname) when it can't.
bool curl_api_open(const char* soname, CurlApi* out, char* err, long err_size);

// Tests only: the name curl_api opens, set before its first call.
void curl_api_set_soname(const char* soname);
