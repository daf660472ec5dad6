#include "base/entry_path.h"

#include <cstring>

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// True when the component [p, p + n) is a Windows device name: CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM0-9 or LPT0-9, and COM or LPT followed by a
// superscript one, two or three (UTF-8 C2 B9, C2 B2, C2 B3), in any case,
// alone or before an extension (the part before the first dot, trailing
// spaces dropped, is what counts).
bool is_device_name(const char* p, size_t n) {
    size_t base = 0;
    while (base < n && p[base] != '.') base++;
    while (base > 0 && p[base - 1] == ' ') base--;
    char b[8] = {};
    if (base < 3 || base > 7) return false;
    for (size_t i = 0; i < base; i++) b[i] = upper(p[i]);
    if (base == 3) return !strcmp(b, "CON") || !strcmp(b, "PRN") || !strcmp(b, "AUX") || !strcmp(b, "NUL");
    if (base >= 6) return !strcmp(b, "CONIN$") || !strcmp(b, "CONOUT$");
    if (strncmp(b, "COM", 3) != 0 && strncmp(b, "LPT", 3) != 0) return false;
    if (base == 4) return b[3] >= '0' && b[3] <= '9';
    return base == 5 && b[3] == '\xC2' && (b[4] == '\xB9' || b[4] == '\xB2' || b[4] == '\xB3');
}

// True for a byte no Windows file name may hold: a control character or
// one of < > " | ? * (':' is refused for the whole name already).
bool is_forbidden_byte(char c) {
    return (c > 0 && c < 0x20) || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

}  // namespace

int entry_path_is_safe(const char* name) {
    if (!name || !name[0] || is_sep(name[0]) || strchr(name, ':')) return 0;
    for (const char* p = name; *p; p++)
        if (is_forbidden_byte(*p)) return 0;
    bool named = false;    // a component other than "." seen
    bool last_dot = false; // the last non-empty component is "."
    for (const char* p = name; *p;) {
        size_t n = 0;
        while (p[n] && !is_sep(p[n])) n++;
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (n == 1 && p[0] == '.') {
            last_dot = true;  // "." names the folder it is in: harmless before a name
        } else if (n > 0) {
            // Windows drops a trailing dot or space ("x." and "x " land on "x")
            // and opens a device for a device name: such a file can't be held.
            if (p[n - 1] == '.' || p[n - 1] == ' ' || is_device_name(p, n)) return 0;
            named = true;
            last_dot = false;
        }
        p += n;
        while (is_sep(*p)) p++;
    }
    return named && !last_dot ? 1 : 0;
}
