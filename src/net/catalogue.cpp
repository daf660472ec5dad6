// Release catalogue: the fetch thread and the version helpers.
//
// The fetch builds its entries in a staging array of its own, without any
// lock; it takes the lock only to replace the list (or to set the error),
// and publishes the state last. A failed fetch leaves the list as it was.
#include "net/catalogue.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "net/http.h"
#include "net/json.h"
#include "vorlix_settings.h"

ReleaseCatalogue g_catalogue;

namespace {

constexpr const char* UNEXPECTED_ANSWER = "Unexpected answer from GitHub";
constexpr size_t URL_SIZE = 1024;

std::mutex g_url_mutex;
char g_url_override[URL_SIZE];

char* heap_copy(const char* s) {
    size_t n = strlen(s) + 1;
    char* p = static_cast<char*>(malloc(n));
    if (p) memcpy(p, s, n);
    return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at *p into out (saturating), moving *p past them.
int32_t read_number(const char*& p) {
    int64_t v = 0;
    for (; is_digit(*p); p++) v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
    return int32_t(v);
}

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "sha256:" and 64 hex digits, as the listing gives an asset's digest.
bool is_sha256_digest(const char* d) {
    if (strncmp(d, "sha256:", 7) != 0 || strlen(d) != 7 + 64) return false;
    for (const char* p = d + 7; *p; p++)
        if (!is_hex(*p)) return false;
    return true;
}

// Copies an address into its field; false when it does not fit whole (an
// address is never kept cut).
template <size_t N>
bool copy_address(char (&field)[N], const char* value) {
    return text_copy(field, value) == strlen(value);
}

// An asset's name in lower case; false for a name holding a NUL (an escaped
// \u0000), which is not a name we match: its text stops there but the name
// goes on.
bool lower_name(char (&name)[256], const JsonValue* asset) {
    const JsonValue* member = json_member(asset, "name");
    if (member && member->type == JSON_STRING && strlen(member->string) != member->length) return false;
    text_copy(name, json_string(asset, "name", ""));
    for (char* c = name; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    return true;
}

// Step 6 of an element: the last asset whose name looks like the launcher,
// and its signature: the asset of the same name followed by ".minisig".
// False when the address of either does not fit.
bool pick_launcher_asset(const JsonValue* element, Release& r) {
    const JsonValue* assets = json_member(element, "assets");
    char launcher[256] = "";
    for (const JsonValue* a = assets ? assets->child : nullptr; a; a = a->next) {
        char name[256];
        if (!lower_name(name, a)) continue;
        if (strlen(name) > 4 && text_ends_with(name, ".exe") && strstr(name, "launcher")) {
            if (!copy_address(r.launcher_url, json_string(a, "browser_download_url", ""))) return false;
            const char* digest = json_string(a, "digest", "");
            text_copy(r.launcher_digest, is_sha256_digest(digest) ? digest : "");
            text_copy(launcher, name);
        }
    }
    char signature[256];
    if (!launcher[0] || !text_format(signature, "%s.minisig", launcher)) return true;
    for (const JsonValue* a = assets->child; a; a = a->next) {
        char name[256];
        if (lower_name(name, a) && strcmp(name, signature) == 0 &&
            !copy_address(r.launcher_signature_url, json_string(a, "browser_download_url", "")))
            return false;
    }
    return true;
}

// Fills r from one element of the listing; false when it is not kept.
bool read_release(const JsonValue* element, Release& r) {
    if (json_bool(element, "draft") || json_bool(element, "prerelease")) return false;
    r = Release{};
    text_copy(r.tag, json_string(element, "tag_name", ""));
    if (parse_version(r.tag, &r.version) != 0) return false;
    text_format(r.version_text, "%d.%d.%d", r.version.major, r.version.minor, r.version.patch);
    text_format(r.published, "%.10s", json_string(element, "published_at", ""));
    // A release whose address does not fit its field is not kept.
    if (!copy_address(r.page_url, json_string(element, "html_url", VORLIX_RELEASES_PAGE)) ||
        !copy_address(r.source_url, json_string(element, "zipball_url", "")) || !pick_launcher_asset(element, r))
        return false;
    r.notes = heap_copy(json_string(element, "body", ""));
    return true;
}

void set_failed(const char* message) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_catalogue.mutex);
        text_copy(g_catalogue.error, message);
    }
    g_catalogue.state.store(CATALOGUE_FAILED);
}

void fetch(const char* url) {
    char err[256] = "";
    char* body = nullptr;
    if (http_get_text(url, 1, &body, err, sizeof err) != 0) return set_failed(err);
    JsonValue* root = json_parse(body);
    free(body);
    if (!root || root->type != JSON_ARRAY) {
        json_free(root);
        return set_failed(UNEXPECTED_ANSWER);
    }
    auto staging = std::make_unique<Release[]>(MAX_RELEASES);
    int kept = 0;
    for (const JsonValue* e = root->child; e && kept < MAX_RELEASES; e = e->next)
        if (read_release(e, staging[kept])) kept++;
    json_free(root);
    std::sort(staging.get(), staging.get() + kept,
              [](const Release& a, const Release& b) { return compare_versions(a.version, b.version) > 0; });
    {
        std::lock_guard<std::recursive_mutex> lock(g_catalogue.mutex);
        for (int i = 0; i < g_catalogue.count; i++) free(g_catalogue.releases[i].notes);
        std::copy(staging.get(), staging.get() + kept, g_catalogue.releases);
        g_catalogue.count = kept;
        g_catalogue.error[0] = '\0';
    }
    g_catalogue.state.store(CATALOGUE_READY);
}

int SDLCALL fetch_thread(void* data) {
    std::unique_ptr<char[]> url(static_cast<char*>(data));
    fetch(url.get());
    return 0;
}

}  // namespace

int parse_version(const char* text, Version* out) {
    *out = Version{0, 0, 0};
    const char* p = text ? text : "";
    while (*p && !is_digit(*p)) p++;
    if (!*p) return -1;
    int32_t* parts[] = {&out->major, &out->minor, &out->patch};
    for (int i = 0; i < 3; i++) {
        *parts[i] = read_number(p);
        if (i == 2 || p[0] != '.' || !is_digit(p[1])) break;
        p++;
    }
    return 0;
}

int compare_versions(Version a, Version b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

void catalogue_lock() { g_catalogue.mutex.lock(); }
void catalogue_unlock() { g_catalogue.mutex.unlock(); }

void start_release_fetch() {
    int32_t s = g_catalogue.state.load();
    do {
        if (s == CATALOGUE_FETCHING) return;
    } while (!g_catalogue.state.compare_exchange_weak(s, CATALOGUE_FETCHING));

    auto url = std::make_unique<char[]>(URL_SIZE);
    {
        std::lock_guard<std::mutex> lock(g_url_mutex);
        if (g_url_override[0])
            text_copy(url.get(), URL_SIZE, g_url_override);
        else
            text_format(url.get(), URL_SIZE, "%s%cper_page=%d", VORLIX_RELEASES_URL,
                        strchr(VORLIX_RELEASES_URL, '?') ? '&' : '?', MAX_RELEASES);
    }
    SDL_Thread* t = SDL_CreateThread(fetch_thread, "releases", url.get());
    if (!t) {
        g_catalogue.state.store(CATALOGUE_FAILED);
        return;
    }
    url.release();  // the thread owns it now
    SDL_DetachThread(t);
}

int find_release(const char* version_text) {
    Version v;
    if (parse_version(version_text, &v) != 0) return -1;
    std::lock_guard<std::recursive_mutex> lock(g_catalogue.mutex);
    for (int i = 0; i < g_catalogue.count; i++)
        if (compare_versions(g_catalogue.releases[i].version, v) == 0) return i;
    return -1;
}

void catalogue_set_fetch_url(const char* url) {
    std::lock_guard<std::mutex> lock(g_url_mutex);
    text_copy(g_url_override, url);
}
