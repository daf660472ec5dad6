// Opens libcurl at run time and looks its functions up.
#include "net/http_curl_api.h"

#include <mutex>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// The globals below are written inside call_once and read after it returns, so they need no other
// lock.
std::once_flag g_once;
const char* g_soname = CURL_API_SONAME;
CurlApi g_api;
bool g_loaded = false;
char g_error[512];

}  // namespace

bool curl_api_open(const char* soname, CurlApi* out, char* err, long err_size) {
    void* lib = platform_library_open(soname, err, err_size);
    if (!lib) return false;
// A missing function closes the library and returns at once, which can leave *out partly filled.
#define CURL_API_LOOKUP(name)                                                        \
    if (!platform_library_function(lib, soname, #name, &out->name, err, err_size)) { \
        platform_library_close(lib);                                                 \
        return false;                                                                \
    }
    CURL_API_FUNCTIONS(CURL_API_LOOKUP)
#undef CURL_API_LOOKUP
    return true;  // kept open for the process's life
}

const CurlApi* curl_api(char* err, long err_size) {
    std::call_once(g_once, [] {
        // A failed load is not retried: its message stays in g_error, to be copied into each later
        // caller's own buffer.
        g_loaded = curl_api_open(g_soname, &g_api, g_error, sizeof g_error);
        if (g_loaded) g_api.curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    if (g_loaded) return &g_api;
    text_copy(err, size_t(err_size), g_error);
    return nullptr;
}

// Keeps the pointer, not a copy, so the string must live until curl_api has run once.
void curl_api_set_soname(const char* soname) { g_soname = soname; }
