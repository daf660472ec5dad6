// Feeds any bytes to the release-notes parser and the section lookup, and
// checks what comes out: known kinds, texts within their size and without
// trailing blanks, no blank line last, and items within their size. The first byte
// picks how many lines the caller has room for.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/release_notes/fuzz_release_notes -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_release_notes
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/release_notes.h"

static NoteLine g_lines[300];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int max_lines = data[0] % 301;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    int n = parse_release_notes(body.c_str(), g_lines, max_lines);
    if (n < 0 || n > max_lines) abort();
    for (int i = 0; i < n; i++) {
        const NoteLine& l = g_lines[i];
        if (l.kind < NOTE_HEADING || l.kind > NOTE_BLANK) abort();
        size_t len = strnlen(l.text, NOTE_TEXT_SIZE);
        if (len >= size_t(NOTE_TEXT_SIZE)) abort();
        // A rule ends a run of blanks without a line of its own, so a blank may
        // come first or follow another; it never ends the list.
        if (l.kind == NOTE_BLANK && (len != 0 || i == n - 1)) abort();
        if (len && (l.text[len - 1] == ' ' || l.text[len - 1] == '\t')) abort();
    }
    Release r{};
    r.notes = body.data();
    char items[6][NOTE_ITEM_SIZE];
    const char* sections[] = {"", "highlights", "fixes"};
    int k = release_section_items(&r, sections[data[0] % 3], items, 6);
    if (k < 0 || k > 6) abort();
    for (int i = 0; i < k; i++)
        if (strnlen(items[i], NOTE_ITEM_SIZE) >= size_t(NOTE_ITEM_SIZE)) abort();
    return 0;
}
