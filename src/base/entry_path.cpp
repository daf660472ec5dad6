#include "base/entry_path.h"

#include <cstring>

static bool is_sep(char c) { return c == '/' || c == '\\'; }

int entry_path_is_safe(const char* name) {
    if (!name || !name[0] || is_sep(name[0]) || strchr(name, ':')) return 0;
    for (const char* p = name; *p; p++) {
        bool starts_component = p == name || is_sep(p[-1]);
        if (starts_component && p[0] == '.' && p[1] == '.' && (p[2] == '\0' || is_sep(p[2]))) return 0;
    }
    return 1;
}
