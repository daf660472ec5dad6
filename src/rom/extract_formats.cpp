// The extractor's text outputs: the growing text buffer, JASC-PAL palettes,
// templates filled from fields.bin, and songs as assembly source.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/entry_path.h"
#include "base/file.h"
#include "base/text.h"
#include "platform/platform.h"
#include "rom/extract_internal.h"
#include "rom/rom.h"

namespace {

constexpr size_t PIECE_MAX = 512;          // scratch for one formatted piece
constexpr size_t LABEL_MAX = 160;          // labels are cut to 159 characters
constexpr size_t SONG_PATH_MAX = 512;
constexpr size_t PALETTE_FLUSH = 1 << 20;  // a huge palette goes out in pieces
constexpr char MARKER[] = "~@~";
constexpr size_t MARKER_LENGTH = 3;

// Makes room for n more bytes and the NUL: 4,096 first, then doubling.
bool text_reserve(TextBuffer* b, size_t n) {
    if (b->failed) return false;
    if (b->length + n + 1 <= b->capacity) return true;
    size_t capacity = b->capacity == 0 ? 4096 : b->capacity * 2;
    while (capacity < b->length + n + 1) capacity *= 2;
    char* grown = static_cast<char*>(realloc(b->data, capacity));
    if (!grown) {
        b->failed = true;
        return false;
    }
    b->data = grown;
    b->capacity = capacity;
    return true;
}

// The decimal text ("%u") of every byte value, made at compile time.
struct ByteText {
    char text[3];
    unsigned char length;
};
constexpr std::array<ByteText, 256> BYTE_TEXT = [] {
    std::array<ByteText, 256> table{};
    for (unsigned v = 0; v < 256; v++) {
        ByteText& t = table[v];
        if (v >= 100) t.text[t.length++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t.text[t.length++] = static_cast<char>('0' + v / 10 % 10);
        t.text[t.length++] = static_cast<char>('0' + v % 10);
    }
    return table;
}();

uint16_t read_u16(const SourceBlock& rom, size_t at) {
    return static_cast<uint16_t>(rom.data[at] | rom.data[at + 1] << 8);
}

// ---- palettes ----

// Appends "R G B\r\n" of a 15-bit colour (components 0 .. 248).
void append_colour(TextBuffer* b, uint16_t w) {
    if (!text_reserve(b, 3 * 4 + 1)) return;
    char* out = b->data + b->length;
    const unsigned components[3] = {(w & 0x1Fu) << 3, ((w >> 5) & 0x1Fu) << 3, ((w >> 10) & 0x1Fu) << 3};
    for (int i = 0; i < 3; i++) {
        const ByteText& t = BYTE_TEXT[components[i]];
        memcpy(out, t.text, sizeof t.text);
        out += t.length;
        *out++ = i < 2 ? ' ' : '\r';
    }
    *out++ = '\n';
    b->length = static_cast<size_t>(out - b->data);
    b->data[b->length] = '\0';
}

// Writes the buffer's text and empties it. False on a short write or no memory.
bool flush_text(TextBuffer* b, FILE* f) {
    if (b->failed) return false;
    if (b->length == 0) return true;
    if (fwrite(b->data, 1, b->length, f) != b->length) return false;
    b->length = 0;
    b->data[0] = '\0';
    return true;
}

// ---- songs ----

struct SongLabel {
    char text[LABEL_MAX];
};

struct Song {
    const char* name;
    const char* folder;
    int64_t start;
    int64_t length;
    const char* symbol;
    int32_t tracks;
    const char* const* track_fields;  // the track offsets
    int32_t pairs;
    const char* const* pair_fields;   // pointer position, target position, ...
};

// Checks the fields of an S line and reads them into *song.
bool song_parse(const SourceBlock& source, const char* const* f, int field_count, Song* song) {
    int32_t tracks = manifest_number(f[7]);
    if (tracks < 0 || static_cast<int64_t>(tracks) + 8 >= field_count) return false;
    int32_t pairs = manifest_number(f[8 + tracks]);
    if (pairs < 0 || static_cast<int64_t>(tracks) + 9 + 2 * static_cast<int64_t>(pairs) > field_count) return false;
    int64_t start = manifest_number(f[4]);
    int64_t length = manifest_number(f[5]);
    if (start < 0 || length < 0 || start + length + 8 > static_cast<int64_t>(source.size)) return false;
    *song = {f[1], f[2], start, length, f[6], tracks, f + 8, pairs, f + 9 + tracks};
    return true;
}

// One label per position 0 .. length: tracks first (a later track replaces an
// earlier one at the same position), then pointer targets that have none.
std::map<int32_t, SongLabel> song_labels(const Song& s) {
    std::map<int32_t, SongLabel> labels;
    for (int32_t i = 0; i < s.tracks; i++) {
        int32_t at = manifest_number(s.track_fields[i]);
        if (at < 0 || at > s.length) continue;
        text_format(labels[at].text, "%s_T%d", s.name, static_cast<int>(i));
    }
    for (int32_t j = 0; j < s.pairs; j++) {
        int32_t target = manifest_number(s.pair_fields[2 * j + 1]);
        if (target < 0 || target > s.length || labels.count(target)) continue;
        text_format(labels[target].text, "%s_L%ld", s.name, static_cast<long>(target));
    }
    return labels;
}

// Pointer position -> target; when several pairs share a position the last counts.
std::map<int32_t, int32_t> song_pointers(const Song& s) {
    std::map<int32_t, int32_t> pointers;
    for (int32_t j = 0; j < s.pairs; j++) {
        pointers[manifest_number(s.pair_fields[2 * j])] = manifest_number(s.pair_fields[2 * j + 1]);
    }
    return pointers;
}

const char* label_at(const std::map<int32_t, SongLabel>& labels, int32_t at) {
    auto it = labels.find(at);
    return it == labels.end() ? "0" : it->second.text;
}

// Appends data[0 .. n - 1] as ".byte" numbers, 16 to a line; *col counts the
// numbers already on the current line. Goes in chunks of a size that keeps
// the worst case ("\t.byte\t255\n", 11 bytes a number) reserved ahead.
void append_data_bytes(TextBuffer* b, const unsigned char* data, size_t n, int* col) {
    constexpr size_t CHUNK = 4096;
    for (size_t done = 0; done < n;) {
        size_t count = std::min(CHUNK, n - done);
        if (!text_reserve(b, count * 11)) return;
        char* out = b->data + b->length;
        for (size_t i = 0; i < count; i++) {
            if (*col == 0) {
                memcpy(out, "\t.byte\t", 7);
                out += 7;
            } else {
                *out++ = ',';
            }
            const ByteText& t = BYTE_TEXT[data[done + i]];
            memcpy(out, t.text, sizeof t.text);
            out += t.length;
            if (*col == 15) {
                *out++ = '\n';
                *col = 0;
            } else {
                ++*col;
            }
        }
        b->length = static_cast<size_t>(out - b->data);
        b->data[b->length] = '\0';
        done += count;
    }
}

// The data bytes: 16 numbers a line, label lines at labelled positions,
// mPtr lines (which stand for four bytes) at pointer positions.
void song_body(TextBuffer* b, const Song& s, const SourceBlock& source,
               const std::map<int32_t, SongLabel>& labels, const std::map<int32_t, int32_t>& pointers) {
    auto label = labels.begin();
    auto pointer = pointers.begin();
    const unsigned char* data = source.data + s.start;
    int col = 0;  // numbers on the current .byte line
    for (int64_t p = 0; p < s.length;) {
        while (label != labels.end() && label->first < p) ++label;
        if (label != labels.end() && label->first == p) {
            if (col > 0) text_append_bytes(b, "\n", 1);
            text_append(b, "%s:\n", label->second.text);
            col = 0;
            ++label;
        }
        while (pointer != pointers.end() && pointer->first < p) ++pointer;
        if (pointer != pointers.end() && pointer->first == p) {
            if (col > 0) text_append_bytes(b, "\n", 1);
            text_append(b, "\tmPtr\t%s\n", label_at(labels, pointer->second));
            col = 0;
            p += 4;
            continue;
        }
        // Plain data up to the next label or pointer.
        int64_t stop = s.length;
        if (label != labels.end()) stop = std::min<int64_t>(stop, label->first);
        if (pointer != pointers.end()) stop = std::min<int64_t>(stop, pointer->first);
        append_data_bytes(b, data + p, static_cast<size_t>(stop - p), &col);
        p = stop;
    }
    if (col > 0) text_append_bytes(b, "\n", 1);
}

}  // namespace

// ---- [SECTION] the text buffer -------------------------------------------------------

TextBuffer::~TextBuffer() { free(data); }

void text_append_bytes(TextBuffer* b, const char* bytes, size_t n) {
    if (!text_reserve(b, n)) return;
    memcpy(b->data + b->length, bytes, n);
    b->length += n;
    b->data[b->length] = '\0';
}

void text_append(TextBuffer* b, const char* format, ...) {
    char piece[PIECE_MAX];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof piece) return text_append_bytes(b, piece, static_cast<size_t>(n));
    // A longer piece (only from extreme manifest fields) is formatted in place.
    if (!text_reserve(b, static_cast<size_t>(n))) return;
    va_start(ap, format);
    vsnprintf(b->data + b->length, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    b->length += static_cast<size_t>(n);
}

// ---- [SECTION] palettes --------------------------------------------------------------

int write_palette(const char* out_dir, const char* path, const SourceBlock& rom, int32_t offset, int32_t count) {
    if (static_cast<int64_t>(offset) + 2 * static_cast<int64_t>(count) > static_cast<int64_t>(rom.size)) return -1;
    PlatformFile f(open_output_file(out_dir, path));
    if (!f) return -1;
    TextBuffer b;
    text_append(&b, "JASC-PAL\r\n0100\r\n%ld\r\n", static_cast<long>(count));
    for (int32_t k = 0; k < count; k++) {
        append_colour(&b, offset < 0 ? 0 : read_u16(rom, static_cast<size_t>(offset) + 2 * static_cast<size_t>(k)));
        if (b.length >= PALETTE_FLUSH && !flush_text(&b, f.get())) return -1;
    }
    if (!flush_text(&b, f.get())) return -1;
    return fclose(f.release()) == 0 ? 0 : -1;
}

// ---- [SECTION] templates -------------------------------------------------------------

void format_field(const SourceBlock& rom, const unsigned char* record, char* out, size_t size) {
    uint64_t offset = record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint64_t>(record[3]) << 24;
    unsigned shift = record[4];
    unsigned width = record[5];
    unsigned flags = record[6];
    unsigned format = record[7];

    // Bits shift .. shift + width - 1 of the little-endian integer at offset.
    uint64_t first = offset + shift / 8;
    unsigned char bytes[9] = {};
    for (unsigned i = 0; i < 9; i++) {
        if (first + i < rom.size) bytes[i] = rom.data[first + i];
    }
    uint64_t low = 0;
    for (int i = 7; i >= 0; i--) low = low << 8 | bytes[i];
    unsigned bit = shift % 8;
    uint64_t v = bit == 0 ? low : (low >> bit) | static_cast<uint64_t>(bytes[8]) << (64 - bit);
    if (width < 64) v &= (uint64_t{1} << width) - 1;

    if (flags & 2) v = (v & 0x80) ? (v & 0x7F) : 0;
    // Sign extension changes the low 32 bits only for widths below 32.
    if ((flags & 1) && width > 0 && width < 32 && ((v >> (width - 1)) & 1)) v -= uint64_t{1} << width;
    uint32_t bits = static_cast<uint32_t>(v);
    int32_t x = static_cast<int32_t>(bits);

    if (format == 2) {
        text_format(out, size, "0x%02lX", static_cast<unsigned long>(bits));
    } else if (format == 1 && x < 0) {
        text_format(out, size, "-0x%lX", static_cast<unsigned long>(0u - bits));
    } else if (format == 1) {
        text_format(out, size, "0x%lX", static_cast<unsigned long>(bits));
    } else {
        text_format(out, size, "%ld", static_cast<long>(x));
    }
}

unsigned char* read_template(const char* data_dir, const char* template_name, long* size) {
    if (!entry_path_is_safe(template_name)) return nullptr;
    char path[PLATFORM_PATH_MAX];
    if (!path_join(path, sizeof path, data_dir, template_name, '/')) return nullptr;
    return read_whole_file(path, size);
}

int fill_template_text(const SourceBlock& rom, const char* text, const char* out_dir, const char* output_path,
                       const unsigned char* records, int32_t count) {
    if (count < 0) return -1;
    TextBuffer b;
    const char* p = text;
    int32_t used = 0;
    for (const char* marker; (marker = strstr(p, MARKER)); p = marker + MARKER_LENGTH) {
        if (used == count) return -1;
        text_append_bytes(&b, p, static_cast<size_t>(marker - p));
        char value[24];
        format_field(rom, records + 8 * static_cast<size_t>(used), value, sizeof value);
        text_append_bytes(&b, value, strlen(value));
        used++;
    }
    if (used != count) return -1;
    text_append_bytes(&b, p, strlen(p));
    if (b.failed) return -1;
    return write_output_file(out_dir, output_path, b.data, b.length);
}

int fill_template(const SourceBlock& rom, const char* data_dir, const char* out_dir, const char* template_name,
                  const char* output_path, const unsigned char* records, int32_t count) {
    long size = 0;
    FileBytes text(read_template(data_dir, template_name, &size));
    if (!text) return -1;
    return fill_template_text(rom, reinterpret_cast<const char*>(text.get()), out_dir, output_path, records, count);
}

// ---- [SECTION] songs -----------------------------------------------------------------

int write_song(const SourceBlock& source, const char* out_dir, const char* const* fields, int field_count) {
    if (field_count < 9) return -1;
    Song s;
    if (!song_parse(source, fields, field_count, &s)) return -1;
    char path[SONG_PATH_MAX];
    bool fits = strcmp(s.folder, ".") == 0 ? text_format(path, "sound/tr2/songs/%s.s", s.name)
                                           : text_format(path, "sound/tr2/songs/%s/%s.s", s.folder, s.name);
    if (!fits) return -1;

    std::map<int32_t, SongLabel> labels = song_labels(s);
    TextBuffer b;
    text_append(&b,
                "\t.include \"asm/macros/c_decl.inc\"\n\t.include \"asm/macros/portable.inc\"\n\n"
                "\tmSectionRodata\n\t.global\tC_DECL(%s)\n\tmAlignWord\n\n",
                s.name);
    song_body(&b, s, source, labels, song_pointers(s));

    // The song header the game keeps: the four bytes at the next 4-byte
    // boundary after the data, the symbol, then one pointer per track.
    const unsigned char* h = source.data + ((s.start + s.length + 3) & ~int64_t{3});
    text_append(&b, "\n\tmAlignWord\nC_DECL(%s):\n\t.byte\t%u,%u,%u,%u\n\n\tmAlignWord\n\tmPtr\t%s\n", s.name,
                h[0], h[1], h[2], h[3], s.symbol);
    for (int32_t i = 0; i < s.tracks; i++) {
        text_append(&b, "\tmPtr\t%s\n", label_at(labels, manifest_number(s.track_fields[i])));
    }
    text_append_bytes(&b, "\n\t.end\n", 7);
    if (b.failed) return -1;
    return write_output_file(out_dir, path, b.data, b.length);
}
