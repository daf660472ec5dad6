// Release catalogue: the port's published releases, fetched from the GitHub
// REST API on a background thread, reduced to what the launcher uses and
// sorted newest first; and how version numbers are read and compared.
//
// Threads: the fetch thread "releases" writes, the main thread reads.
// g_catalogue.state is an atomic word, read every frame without the lock and
// set last by the fetch thread. releases, count and error are read only
// between catalogue_lock() and catalogue_unlock(): a new fetch may replace
// them at any time (the old list stays readable until it does).
// Nothing is stored on disk: each launch starts with an empty catalogue.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// ---- [SECTION] versions ----------------------------------------------------------------

struct Version {
    int32_t major, minor, patch;  // compared in this order
};

// Reads a version out of a tag: skips to the first decimal digit, then up to
// three numbers separated by single dots, stopping at the first character
// that does not fit; parts not read stay 0 (v1.4 is 1.4.0, 1.2.3-beta is
// 1.2.3, release-7 is 7.0.0). A number too large for 32 bits reads as the
// largest one. Returns 0, or -1 (out = 0.0.0) when text has no digit.
int parse_version(const char* text, Version* out);

// -1 when a is older than b, 0 when equal, 1 when newer.
int compare_versions(Version a, Version b);

// ---- [SECTION] the catalogue -----------------------------------------------------------

enum CatalogueState : int32_t {
    CATALOGUE_IDLE = 0,      // never fetched
    CATALOGUE_FETCHING = 1,
    CATALOGUE_READY = 2,     // may hold no releases
    CATALOGUE_FAILED = 3,    // error says why; the previous list is kept
};

constexpr int MAX_RELEASES = 40;

struct Release {
    char tag[48];              // "tag_name"
    char version_text[32];     // version as "%d.%d.%d"
    Version version;
    char published[32];        // the date part of "published_at" (YYYY-MM-DD)
    char page_url[256];        // "html_url", else the repository's releases page
    char source_url[256];      // "zipball_url"; empty when absent
    char launcher_url[384];    // the launcher executable asset's download address; empty when none
    char launcher_digest[72];  // that asset's "digest" when it is "sha256:" and 64 hex digits; else empty
    char launcher_signature_url[384];  // the asset named like it with ".minisig" added; empty when none
    char* notes;               // "body" (Markdown), heap, owned by the catalogue; never null once listed
};

struct ReleaseCatalogue {
    std::atomic<int32_t> state{CATALOGUE_IDLE};  // a CatalogueState
    char error[256] = "";                        // the last failure's message; empty after a success
    Release releases[MAX_RELEASES] = {};         // newest first
    int count = 0;
    std::recursive_mutex mutex;                  // guards error, releases and count
};

extern ReleaseCatalogue g_catalogue;

void catalogue_lock();
void catalogue_unlock();

// Starts a fetch on a detached thread "releases" unless one is running
// (then does nothing). The state becomes CATALOGUE_FETCHING at once, on the
// calling thread; CATALOGUE_FAILED (error unchanged) when no thread starts.
// The fetch ends in CATALOGUE_READY with the new list, or CATALOGUE_FAILED
// with the message of the HTTP client or "Unexpected answer from GitHub".
void start_release_fetch();

// Index of the first release whose version equals parse_version(version_text),
// or -1 (also for a text without digits and an empty catalogue). Takes the
// lock itself; it may also be called with the lock held.
int find_release(const char* version_text);

// ---- [SECTION] test hooks ----------------------------------------------------------------
// For tests only: fetch from url instead of the build-time listing address
// (null restores it). Affects fetches started afterwards.
void catalogue_set_fetch_url(const char* url);
