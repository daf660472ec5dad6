// Opens libcurl with dlopen and looks its functions up with dlsym.
#include "net/http_curl_api.h"

#include <dlfcn.h>

#include <mutex>

#include "base/text.h"

namespace {

std::once_flag g_once;
const char* g_soname = CURL_API_SONAME;
CurlApi g_api;
bool g_loaded = false;
char g_error[512];

template <class F>
bool curl_api_symbol(void* lib, const char* name, F* slot) {
    void* p = dlsym(lib, name);
    *slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

void curl_api_failed(const char* soname, char* err, long err_size) {
    const char* why = dlerror();
    text_format(err, size_t(err_size), "Couldn't load %s: %s", soname, why ? why : "unknown error");
}

}  // namespace

bool curl_api_open(const char* soname, CurlApi* out, char* err, long err_size) {
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        curl_api_failed(soname, err, err_size);
        return false;
    }
#define CURL_API_LOOKUP(name)                                  \
    if (!curl_api_symbol(lib, #name, &out->name)) {            \
        curl_api_failed(soname, err, err_size);                \
        dlclose(lib);                                          \
        return false;                                          \
    }
    CURL_API_FUNCTIONS(CURL_API_LOOKUP)
#undef CURL_API_LOOKUP
    return true;  // kept open for the process's life
}

const CurlApi* curl_api(char* err, long err_size) {
    std::call_once(g_once, [] {
        g_loaded = curl_api_open(g_soname, &g_api, g_error, sizeof g_error);
        if (g_loaded) g_api.curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    if (g_loaded) return &g_api;
    text_copy(err, size_t(err_size), g_error);
    return nullptr;
}

void curl_api_set_soname(const char* soname) { g_soname = soname; }
