// Release notes: line splitting, line kinds and the inline rules.
//
// Format notes:
//   - a line is the bytes up to the next LF, of which the first 1,023 are
//     kept; a last line without LF longer than that is cut into pieces of
//     1,023 bytes, each its own line;
//   - leading spaces and tabs are skipped; then an empty line (or a CR) is
//     blank, "#..." a heading (all the "#" and the spaces after them go), a
//     "*", "+" or "-" and a space a bullet, "---" a rule (no line, but it
//     ends a run of blanks), anything else plain text;
//   - inline, CR and "`" are dropped, "**" and "__" are dropped as pairs, and
//     "[text](address)" keeps only text ("[](address)" keeps nothing); a "["
//     without "](" and ")" after it is an ordinary character;
//   - a line's text is at most 399 characters and loses trailing blanks.
#include "net/release_notes.h"

#include <cstring>
#include <vector>

#include "base/text.h"

namespace {

constexpr size_t LINE_MAX_BYTES = 1023;
constexpr size_t TEXT_MAX = NOTE_TEXT_SIZE - 1;

NoteLine g_scratch[NOTE_SCRATCH_LINES];

// The parsed notes of one release: the catalogue generation, notes pointer
// and tag it was parsed for, and exactly its lines.
struct NotesEntry {
    uint32_t generation = 0;
    const char* notes = nullptr;
    char tag[sizeof(Release::tag)] = "";
    std::vector<NoteLine> lines;
};

// Room for every release of a catalogue and the two that a screen may compare.
constexpr int CACHE_ENTRIES = MAX_RELEASES + 2;
NotesEntry g_cache[CACHE_ENTRIES];
int g_cache_next = 0;  // the entry a miss replaces once every entry is taken
uint32_t g_cache_generation = 0;
long g_parse_count = 0;

// Applies the inline rules to [p, end) into out (TEXT_MAX characters at most),
// then trims trailing spaces and tabs.
void inline_text(const char* p, const char* end, char* out) {
    size_t n = 0;
    while (p < end && n < TEXT_MAX) {
        char c = *p;
        if (c == '\r' || c == '`') {
            p++;
        } else if ((c == '*' || c == '_') && p + 1 < end && p[1] == c) {
            p += 2;
        } else if (c == '[') {
            const char* mid = nullptr;
            for (const char* q = p + 1; q + 1 < end; q++)
                if (q[0] == ']' && q[1] == '(') {
                    mid = q;
                    break;
                }
            const char* close = mid ? static_cast<const char*>(memchr(mid + 2, ')', size_t(end - (mid + 2)))) : nullptr;
            if (!close) {
                out[n++] = c;
                p++;
                continue;
            }
            for (const char* q = p + 1; q < mid && n < TEXT_MAX; q++) out[n++] = *q;
            p = close + 1;
        } else {
            out[n++] = c;
            p++;
        }
    }
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) n--;
    out[n] = '\0';
}

bool starts_with_ignoring_case(const char* text, const char* prefix) {
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

int parse_release_notes(const char* body, NoteLine* lines, int max_lines) {
    if (!body || max_lines <= 0) return 0;
    bool previous_blank = true;
    int count = 0;
    const char* p = body;
    while (*p && count < max_lines) {
        const char* lf = strchr(p, '\n');
        const char* end = lf ? lf : p + strlen(p);
        const char* next = lf ? lf + 1 : end;
        if (size_t(end - p) > LINE_MAX_BYTES) {
            if (!lf) next = p + LINE_MAX_BYTES;
            end = p + LINE_MAX_BYTES;
        }
        const char* s = p;
        p = next;
        while (s < end && (*s == ' ' || *s == '\t')) s++;

        NoteKind kind;
        if (s == end || *s == '\r') {
            if (!previous_blank) {
                lines[count].kind = NOTE_BLANK;
                lines[count].text[0] = '\0';
                count++;
            }
            previous_blank = true;
            continue;
        } else if (*s == '#') {
            while (s < end && *s == '#') s++;
            if (s < end && *s == ' ')
                while (s < end && *s == ' ') s++;
            kind = NOTE_HEADING;
        } else if ((*s == '*' || *s == '+' || *s == '-') && s + 1 < end && s[1] == ' ') {
            s += 2;
            kind = NOTE_BULLET;
        } else if (end - s >= 3 && memcmp(s, "---", 3) == 0) {
            previous_blank = false;
            continue;
        } else {
            kind = NOTE_TEXT;
        }
        lines[count].kind = kind;
        inline_text(s, end, lines[count].text);
        previous_blank = false;
        count++;
    }
    while (count > 0 && lines[count - 1].kind == NOTE_BLANK) count--;
    return count;
}

int release_notes_lines(const Release* release, const NoteLine** lines) {
    *lines = nullptr;
    if (!release || !release->notes || !release->notes[0]) return 0;
    uint32_t generation = g_catalogue.generation;
    if (generation != g_cache_generation) {
        for (NotesEntry& e : g_cache) {
            e.notes = nullptr;
            e.lines = std::vector<NoteLine>();
        }
        g_cache_generation = generation;
        g_cache_next = 0;
    }
    NotesEntry* entry = nullptr;
    for (NotesEntry& e : g_cache) {
        if (e.notes == release->notes && e.generation == generation && strcmp(e.tag, release->tag) == 0) {
            *lines = e.lines.data();
            return int(e.lines.size());
        }
        if (!entry && !e.notes) entry = &e;
    }
    if (!entry) {
        entry = &g_cache[g_cache_next];
        g_cache_next = (g_cache_next + 1) % CACHE_ENTRIES;
    }
    int n = parse_release_notes(release->notes, g_scratch, NOTE_SCRATCH_LINES);
    g_parse_count++;
    entry->generation = generation;
    entry->notes = release->notes;
    text_copy(entry->tag, release->tag);
    entry->lines.assign(g_scratch, g_scratch + n);
    *lines = entry->lines.data();
    return n;
}

long release_notes_parse_count() { return g_parse_count; }

int release_section_items(const Release* release, const char* section, char (*items)[NOTE_ITEM_SIZE], int max_items) {
    const NoteLine* lines = nullptr;
    int n = release_notes_lines(release, &lines);
    if (n <= 0 || max_items <= 0) return 0;
    const char* want = section ? section : "";
    bool in_section = false;
    int k = 0;
    for (int i = 0; i < n && k < max_items; i++) {
        const NoteLine& line = lines[i];
        if (line.kind == NOTE_HEADING)
            in_section = starts_with_ignoring_case(line.text, want);
        else if (in_section && line.kind == NOTE_BULLET)
            text_copy(items[k++], NOTE_ITEM_SIZE, line.text);
    }
    return k;
}
