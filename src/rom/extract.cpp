// The extractor's run: reading and checking the inputs, walking the manifest,
// the source blocks and the output files. The writers of the text formats
// are in extract_formats.cpp, the LZ77 decoder in extract_lz77.cpp.
#include "rom/extract_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/entry_path.h"
#include "base/file.h"
#include "base/text.h"
#include "platform/platform.h"
#include "rom/rom.h"

namespace {

constexpr int MAX_FIELDS = 4096;             // fields taken from one manifest line
constexpr uint32_t PROGRESS_EVERY = 64;      // lines between progress calls
constexpr size_t FIELD_RECORD_SIZE = 8;
constexpr size_t TEMPLATE_CACHE_BYTES = 1 << 20;  // templates kept for later lines of a run

struct CachedTemplate {
    std::string name;
    FileBytes text;
    size_t size;
};

// State of one walk over the manifest.
struct Walk {
    const ExtractInputs& in;
    SourceCache cache;
    size_t cursor = 0;                       // fields.bin records consumed
    std::vector<char> line;                  // copy of the current line, cut into fields
    std::vector<const char*> fields;         // the fields of the current line
    std::vector<CachedTemplate> templates;   // read once, used by later lines too
    size_t template_bytes = 0;
};

// Copies line [begin, end) into walk->line and cuts it at runs of spaces and CRs.
void split_fields(Walk* walk, const char* begin, const char* end) {
    walk->line.assign(begin, end);
    walk->line.push_back('\0');
    walk->fields.clear();
    char* p = walk->line.data();
    char* stop = p + (end - begin);
    while (p < stop && walk->fields.size() < MAX_FIELDS) {
        while (p < stop && (*p == ' ' || *p == '\r')) p++;
        if (p == stop) break;
        walk->fields.push_back(p);
        while (p < stop && *p != ' ' && *p != '\r') p++;
        *p = '\0';  // the separator (or the pushed NUL at stop)
        if (p < stop) p++;
    }
}

int run_palette(Walk* walk) {
    const auto& f = walk->fields;
    if (f.size() < 4) return -1;
    return write_palette(walk->in.out_dir, f[1], walk->in.rom, manifest_number(f[2]), manifest_number(f[3]));
}

int run_raw(Walk* walk) {
    const auto& f = walk->fields;
    if (f.size() < 5) return -1;
    SourceBlock source;
    if (get_source(walk->in.rom, &walk->cache, manifest_number(f[2]), &source) != 0) return -1;
    int64_t offset = manifest_number(f[3]);
    int64_t length = manifest_number(f[4]);
    if (offset < 0 || length < 0 || offset + length > static_cast<int64_t>(source.size)) return -1;
    return write_output_file(walk->in.out_dir, f[1], source.data + offset, static_cast<size_t>(length));
}

int run_song(Walk* walk) {
    const auto& f = walk->fields;
    if (f.size() < 9) return -1;
    SourceBlock source;
    if (get_source(walk->in.rom, &walk->cache, manifest_number(f[3]), &source) != 0) return -1;
    return write_song(source, walk->in.out_dir, f.data(), static_cast<int>(f.size()));
}

// The text of a template, read on first use and kept for later lines. When
// the kept texts would pass TEMPLATE_CACHE_BYTES they are dropped first, so
// the cache holds at most that much besides the template in use. Null when
// the template can't be read (nothing is kept then).
const char* template_text(Walk* walk, const char* name) {
    for (const CachedTemplate& t : walk->templates) {
        if (t.name == name) return reinterpret_cast<const char*>(t.text.get());
    }
    long size = 0;
    FileBytes text(read_template(walk->in.data_dir, name, &size));
    if (!text) return nullptr;
    if (walk->template_bytes + static_cast<size_t>(size) > TEMPLATE_CACHE_BYTES) {
        walk->templates.clear();
        walk->template_bytes = 0;
    }
    walk->template_bytes += static_cast<size_t>(size);
    walk->templates.push_back({name, std::move(text), static_cast<size_t>(size)});
    return reinterpret_cast<const char*>(walk->templates.back().text.get());
}

// A path for comparing: '\\' as '/', no empty or "." parts.
std::string comparable_path(const char* folder, const char* name) {
    std::string joined = std::string(folder) + "/" + name, out;
    for (size_t i = 0; i < joined.size();) {
        size_t end = joined.find_first_of("/\\", i);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(i, end - i);
        if (!part.empty() && part != ".") out += (out.empty() && joined[0] != '/' && joined[0] != '\\' ? "" : "/") + part;
        i = end + 1;
    }
    return out;
}

// After a line wrote a file: a kept template of that path is dropped, so a
// later T line reads the new text. Output paths are the second and third
// fields (P, R, S, Z name theirs second, T third); checking both of every
// line drops at most a copy that was still good.
void forget_rewritten_templates(Walk* walk) {
    if (walk->templates.empty()) return;
    for (size_t k = 1; k < 3 && k < walk->fields.size(); k++) {
        std::string written = comparable_path(walk->in.out_dir, walk->fields[k]);
        for (size_t i = 0; i < walk->templates.size();) {
            if (comparable_path(walk->in.data_dir, walk->templates[i].name.c_str()) != written) {
                i++;
                continue;
            }
            walk->template_bytes -= walk->templates[i].size;
            walk->templates.erase(walk->templates.begin() + static_cast<long>(i));
        }
    }
}

int run_template(Walk* walk) {
    const auto& f = walk->fields;
    if (f.size() < 4) return -1;
    int32_t count = manifest_number(f[3]);
    if (count < 0) return -1;  // a negative count never matches a template
    uint64_t needed = (static_cast<uint64_t>(walk->cursor) + static_cast<uint64_t>(count)) * FIELD_RECORD_SIZE;
    if (needed > walk->in.fields_size) return -1;
    const char* text = template_text(walk, f[1]);
    if (!text) return -1;
    const unsigned char* records = walk->in.fields + walk->cursor * FIELD_RECORD_SIZE;
    if (fill_template_text(walk->in.rom, text, walk->in.out_dir, f[2], records, count) != 0) return -1;
    walk->cursor += static_cast<size_t>(count);
    return 0;
}

int run_zero_fill(Walk* walk) {
    const auto& f = walk->fields;
    if (f.size() < 3) return -1;
    int32_t length = manifest_number(f[2]);
    if (length < 0) return -1;
    return write_zero_file(walk->in.out_dir, f[1], static_cast<uint64_t>(length));
}

// Runs the command of the current line. Letters that are no command succeed.
int run_line(Walk* walk) {
    switch (walk->fields[0][0]) {
        case 'P': return run_palette(walk);
        case 'R': return run_raw(walk);
        case 'S': return run_song(walk);
        case 'T': return run_template(walk);
        case 'Z': return run_zero_fill(walk);
        default: return 0;
    }
}

int run_command(Walk* walk) {
    int rc = run_line(walk);
    forget_rewritten_templates(walk);
    return rc;
}

// Creates the folders that hold the file at path (all missing parents).
void make_parent_dirs(const char* path) {
    char folder[PLATFORM_PATH_MAX];
    if (path_parent(folder, sizeof folder, path)) platform_make_dirs(folder);
}

}  // namespace

// ---- [SECTION] numbers ---------------------------------------------------------------

int32_t manifest_number(const char* field) {
    const char* p = field;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- [SECTION] source blocks ---------------------------------------------------------

int get_source(const SourceBlock& rom, SourceCache* cache, int32_t number, SourceBlock* block_out) {
    if (number == 0) {
        *block_out = rom;
        return 0;
    }
    for (int i = 0; i < cache->count; i++) {
        if (cache->blocks[i].number == number) {
            *block_out = {cache->blocks[i].data.get(), cache->blocks[i].size};
            return 0;
        }
    }
    if (number < 0 || cache->count >= MAX_CACHED_SOURCES) return -1;
    if (static_cast<uint64_t>(number) >= rom.size) return -1;
    CachedSource& slot = cache->blocks[cache->count];
    if (lz77_decompress(rom, static_cast<size_t>(number), &slot.data, &slot.size) != 0) return -1;
    slot.number = number;
    cache->count++;
    *block_out = {slot.data.get(), slot.size};
    return 0;
}

// ---- [SECTION] output files ----------------------------------------------------------

FILE* open_output_file(const char* out_dir, const char* relative_path) {
    if (!entry_path_is_safe(relative_path)) return nullptr;
    char path[PLATFORM_PATH_MAX];
    if (!path_join(path, sizeof path, out_dir, relative_path, '/')) return nullptr;
    // Most files go into folders made for an earlier file: try before creating.
    if (FILE* f = platform_open_file(path, "wb")) return f;
    make_parent_dirs(path);
    return platform_open_file(path, "wb");
}

int write_output_file(const char* out_dir, const char* relative_path, const void* data, size_t length) {
    FILE* f = open_output_file(out_dir, relative_path);
    if (!f) return -1;
    bool ok = length == 0 || fwrite(data, 1, length, f) == length;
    if (fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int write_zero_file(const char* out_dir, const char* relative_path, uint64_t length) {
    static constexpr unsigned char zeros[65536] = {};
    PlatformFile f(open_output_file(out_dir, relative_path));
    if (!f) return -1;
    while (length > 0) {
        size_t n = length < sizeof zeros ? static_cast<size_t>(length) : sizeof zeros;
        if (fwrite(zeros, 1, n, f.get()) != n) return -1;
        length -= n;
    }
    return fclose(f.release()) == 0 ? 0 : -1;
}

// ---- [SECTION] the walk --------------------------------------------------------------

int extract_walk(const ExtractInputs& in, ExtractProgressFn progress, uintptr_t user, char* err,
                 long err_size) {
    Walk walk{in, {}, 0, {}, {}, {}, 0};
    const char* text = in.manifest;
    const char* end = text + in.manifest_size;
    auto total = static_cast<uint32_t>(std::count(text, end, '\n'));
    uint32_t counter = 0;

    for (const char* line = text; line < end;) {
        const char* lf = static_cast<const char*>(memchr(line, '\n', end - line));
        const char* line_end = lf ? lf : end;
        const char* next = lf ? lf + 1 : end;
        if (line_end == line || line[0] == '#') {
            counter++;
            line = next;
            continue;
        }
        split_fields(&walk, line, line_end);
        line = next;
        if (walk.fields.size() < 2) continue;
        char letter = walk.fields[0][0];
        if (run_command(&walk) != 0) return fail(err, err_size, "Failed while writing %s", walk.fields[1]);
        counter++;
        if (progress && (counter % PROGRESS_EVERY == 0 || letter == 'T')) {
            progress(counter, total, walk.fields[1], user);
        }
    }
    if (progress) progress(total, total, "done", user);
    return 0;
}

// ---- [SECTION] the run ---------------------------------------------------------------

int extract_assets(const char* rom_path, const char* data_dir, const char* out_dir,
                   ExtractProgressFn progress, uintptr_t user, char* err, long err_size) {
    // The size and kind are checked before the file is read whole.
    RomCheck check;
    if (!rom_check(rom_path, &check)) {
        if (check.verdict <= ROM_UNREADABLE) return fail(err, err_size, "Can't open the ROM: %s", rom_path);
        if (check.digest[0]) return fail(err, err_size, "This is not a Tarvelo (USA) ROM (sha1 %s)", check.digest);
        return fail(err, err_size, "This is not a Tarvelo (USA) ROM. %s", check.reason);
    }
    long rom_size = 0;
    FileBytes rom(read_whole_file(rom_path, &rom_size));
    if (!rom) return fail(err, err_size, "Can't open the ROM: %s", rom_path);
    char digest[SHA1_HEX_SIZE];
    sha1_hex(rom.get(), static_cast<size_t>(rom_size), digest);
    if (rom_size != ROM_SIZE || memcmp(digest, EXPECTED_ROM_SHA1, SHA1_HEX_SIZE) != 0) {
        return fail(err, err_size, "This is not a Tarvelo (USA) ROM (sha1 %s)", digest);  // changed meanwhile
    }

    char manifest_path[PLATFORM_PATH_MAX];
    char fields_path[PLATFORM_PATH_MAX];
    long manifest_size = 0;
    long fields_size = 0;
    FileBytes manifest;
    FileBytes fields;
    if (path_join(manifest_path, sizeof manifest_path, data_dir, "manifest.txt", '/') &&
        path_join(fields_path, sizeof fields_path, data_dir, "fields.bin", '/')) {
        manifest.reset(read_whole_file(manifest_path, &manifest_size));
        fields.reset(read_whole_file(fields_path, &fields_size));
    }
    if (!manifest || !fields) return fail(err, err_size, "The extractor data is missing in %s", data_dir);

    ExtractInputs in;
    in.rom = {rom.get(), static_cast<size_t>(rom_size)};
    in.manifest = reinterpret_cast<const char*>(manifest.get());
    in.manifest_size = static_cast<size_t>(manifest_size);
    in.fields = fields.get();
    in.fields_size = static_cast<size_t>(fields_size);
    in.data_dir = data_dir;
    in.out_dir = out_dir;
    return extract_walk(in, progress, user, err, err_size);
}
