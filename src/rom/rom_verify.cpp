// The ROM check: what is at the path, its first bytes, its size, its digest
// (hashed in pieces), and the cartridge header to name why a file differs.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "base/text.h"
#include "platform/platform.h"
#include "rom/rom.h"

namespace {

constexpr size_t PIECE = 1 << 20;      // bytes read and hashed at a time
constexpr size_t HEADER_SIZE = 0xC0;   // the GBA cartridge header

// Format notes: the GBA cartridge header holds the title (12 bytes at 0xA0),
// the game code (4 at 0xAC, its last letter the region), the maker code (2 at
// 0xB0), the fixed byte 0x96 at 0xB2 and the version byte at 0xBC.
struct GbaHeader {
    char title[13];
    char game_code[5];
    char maker_code[3];
    unsigned version;
    bool valid;
};

// Printable ASCII of n bytes at p into out (n + 1 bytes), others as '?',
// trailing NULs and spaces dropped.
void header_text(const unsigned char* p, size_t n, char* out) {
    size_t len = 0;
    for (size_t i = 0; i < n; i++) out[len++] = p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : p[i] ? '?' : ' ';
    while (len && out[len - 1] == ' ') len--;
    out[len] = '\0';
}

GbaHeader read_header(const unsigned char* h) {
    GbaHeader g{};
    header_text(h + 0xA0, 12, g.title);
    header_text(h + 0xAC, 4, g.game_code);
    header_text(h + 0xB0, 2, g.maker_code);
    g.version = h[0xBC];
    g.valid = h[0xB2] == 0x96;
    return g;
}

const char* region_name(char letter) {
    switch (letter) {
        case 'J': return "Japan";
        case 'E': return "USA";
        case 'P': case 'X': case 'Y': return "Europe";
        case 'D': return "Germany";
        case 'F': return "France";
        case 'I': return "Italy";
        case 'S': return "Spain";
        case 'H': return "the Netherlands";
        case 'K': return "Korea";
        case 'C': return "China";
        case 'U': return "Australia";
        default: return "an unknown region";
    }
}

// The archive kind whose signature starts the file, or null.
const char* archive_kind(const unsigned char* p, size_t n) {
    struct Signature { const char* kind; const char* bytes; size_t length; };
    static constexpr Signature signatures[] = {
        {"zip", "PK\x03\x04", 4}, {"zip", "PK\x05\x06", 4}, {"7z", "7z\xBC\xAF\x27\x1C", 6},
        {"gzip", "\x1F\x8B", 2},  {"rar", "Rar!\x1A\x07", 6},
    };
    for (const Signature& s : signatures)
        if (n >= s.length && memcmp(p, s.bytes, s.length) == 0) return s.kind;
    return nullptr;
}

// "16,777,216" for 16777216.
void with_commas(int64_t v, char* out, size_t size) {
    char digits[32];
    text_format(digits, sizeof digits, "%lld", static_cast<long long>(v));
    char grouped[48];
    size_t n = strlen(digits), k = 0;
    for (size_t i = 0; i < n; i++) {
        if (i && (n - i) % 3 == 0) grouped[k++] = ',';
        grouped[k++] = digits[i];
    }
    grouped[k] = '\0';
    text_copy(out, size, grouped);
}

// Sets the verdict and its reason; returns 0 (refused).
int refuse(RomCheck* out, RomVerdict verdict, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int refuse(RomCheck* out, RomVerdict verdict, const char* fmt, ...) {
    out->verdict = verdict;
    va_list ap;
    va_start(ap, fmt);
    text_vformat(out->reason, sizeof out->reason, fmt, ap);
    va_end(ap);
    return 0;
}

// The cause of a digest mismatch in a 16 MiB file, from its header.
int refuse_by_header(RomCheck* out, const unsigned char* h) {
    GbaHeader g = read_header(h);
    if (!g.valid) return refuse(out, ROM_NOT_GBA, "It is not a Game Boy Advance ROM");
    const char* want = EXPECTED_ROM_GAME_CODE;
    if (memcmp(g.game_code, want, 3) != 0 || strcmp(g.maker_code, EXPECTED_ROM_MAKER_CODE) != 0)
        return refuse(out, ROM_OTHER_GAME, "It is another game: \"%s\" (%s, maker %s)", g.title, g.game_code,
                      g.maker_code);
    if (g.game_code[3] != want[3])
        return refuse(out, ROM_OTHER_REGION, "It is Tarvelo for another region: %s (%s)", region_name(g.game_code[3]),
                      g.game_code);
    if (g.version != EXPECTED_ROM_VERSION)
        return refuse(out, ROM_OTHER_REVISION, "It is another revision of Tarvelo (USA): version %u, not %u",
                      g.version, EXPECTED_ROM_VERSION);
    return refuse(out, ROM_MODIFIED, "It is a modified or damaged copy");
}

}  // namespace

int rom_check(const char* path, RomCheck* out) {
    *out = RomCheck{};
    if (!path || !platform_path_exists(path)) return refuse(out, ROM_MISSING, "The file is missing");
    if (platform_is_dir(path)) return refuse(out, ROM_FOLDER, "It is a folder, not a file");
    char target[PLATFORM_PATH_MAX];
    if (platform_link_target(path, target, sizeof target) == 0 && !platform_path_exists(target))
        return refuse(out, ROM_MISSING, "The file is missing: the link points to nothing");
    if (!platform_is_regular_file(path))
        return refuse(out, ROM_UNREADABLE, "It is not a regular file (a pipe, a device or a socket)");
    errno = 0;
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return refuse(out, ROM_UNREADABLE, "Can't read the file: %s", strerror(errno ? errno : EIO));
    int64_t size = file_stream_size(f.get());
    if (size < 0) return refuse(out, ROM_UNREADABLE, "Can't read the file: %s", strerror(errno ? errno : EIO));

    HeapBytes piece = heap_bytes(PIECE);
    if (!piece) return refuse(out, ROM_UNREADABLE, "Can't read the file: %s", strerror(ENOMEM));
    size_t first = fread(piece.get(), 1, size < int64_t(PIECE) ? size_t(size) : PIECE, f.get());
    if (const char* kind = archive_kind(piece.get(), first))
        return refuse(out, ROM_ARCHIVE, "It is a %s archive: unpack it first", kind);
    if (size != ROM_SIZE) {
        char bytes[32];
        with_commas(size, bytes, sizeof bytes);
        return refuse(out, ROM_WRONG_SIZE, "Its size is %s byte%s, not 16 MiB (16,777,216 bytes)", bytes,
                      size == 1 ? "" : "s");
    }
    unsigned char header[HEADER_SIZE];
    if (first < HEADER_SIZE) return refuse(out, ROM_UNREADABLE, "Can't read the file: %s", strerror(EIO));
    memcpy(header, piece.get(), HEADER_SIZE);

    Sha1 h;
    sha1_init(&h);
    size_t total = 0;
    for (size_t n = first; n > 0; n = fread(piece.get(), 1, PIECE, f.get())) {
        sha1_update(&h, piece.get(), n);
        total += n;
    }
    if (ferror(f.get()) || total != size_t(ROM_SIZE))
        return refuse(out, ROM_UNREADABLE, "Can't read the file: %s", strerror(errno ? errno : EIO));
    uint8_t digest[20];
    sha1_final(&h, digest);
    sha1_digest_hex(digest, out->digest);
    if (memcmp(out->digest, EXPECTED_ROM_SHA1, SHA1_HEX_SIZE) == 0) return 1;
    return refuse_by_header(out, header);
}

int verify_rom(const char* path, char* digest_out) {
    RomCheck check;
    int ok = rom_check(path, &check);
    if (digest_out && check.digest[0]) memcpy(digest_out, check.digest, SHA1_HEX_SIZE);
    return ok;
}
