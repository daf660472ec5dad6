// JSON reader: recursive descent over a NUL-terminated text.
//
// Costs: one allocation per node, key and string; each string is sized by
// one scan and decoded in a second pass; the recursion is at most
// MAX_JSON_DEPTH + 1 frames deep, so a text of 100,000 "[" fails at the
// 66th without using the stack. Sibling lists are freed in a loop, so a
// listing of a million elements frees in constant stack.
//
// Format notes (what this reader accepts, which is a little more than JSON):
//   - whitespace is space, tab, LF and CR;
//   - "true", "false" and "null" are matched as prefixes of that many bytes:
//     "truex" at top level is true (the rest is ignored), inside an array
//     the "x" is where a "," or "]" was due and the parse fails;
//   - a number is whatever strtod reads from a "-" or a digit (so "1e5",
//     "0x10" and "-inf" read); a "-" that strtod cannot read fails;
//   - in strings, \b \f \n \r \t are control characters, \uXXXX is a code
//     point (a non-hex character counts as digit 0), and a backslash before
//     any other character stands for that character (\q is q);
//   - a high surrogate escape followed by a low surrogate escape is one code
//     point; a surrogate without its partner is stored in the three-byte
//     form of its own value; \u0000 stores a NUL, which ends the string for
//     every reader of it.
#include "net/json.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Parser {
    const char* p;
    bool failed = false;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(Parser& ps) {
    while (is_space(*ps.p)) ps.p++;
}

JsonValue* new_node(Parser& ps, JsonType type) {
    auto* v = static_cast<JsonValue*>(calloc(1, sizeof(JsonValue)));
    if (!v) ps.failed = true;
    if (v) v->type = type;
    return v;
}

// Value of one hex digit; any other character counts as 0.
unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}

// Reads the four characters after "\u" at s; false when the text ends first.
bool read_u_escape(const char* s, unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; i++) {
        if (s[i] == '\0') return false;
        out = out << 4 | hex_digit(s[i]);
    }
    return true;
}

char* put_utf8(char* o, unsigned cp) {
    if (cp < 0x80) {
        *o++ = char(cp);
    } else if (cp < 0x800) {
        *o++ = char(0xC0 | cp >> 6);
        *o++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = char(0xE0 | cp >> 12);
        *o++ = char(0x80 | (cp >> 6 & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    } else {
        *o++ = char(0xF0 | cp >> 18);
        *o++ = char(0x80 | (cp >> 12 & 0x3F));
        *o++ = char(0x80 | (cp >> 6 & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    }
    return o;
}

// Reads a string at the opening quote into a new heap text; null on failure
// (unterminated, or out of memory), with ps.failed set.
char* read_string(Parser& ps, size_t* length = nullptr) {
    const char* s = ps.p + 1;
    size_t raw = 0;  // sizing scan: up to the closing quote, stepping over escapes
    while (s[raw] != '"') {
        if (s[raw] == '\0' || (s[raw] == '\\' && s[raw + 1] == '\0')) {
            ps.failed = true;
            return nullptr;
        }
        raw += s[raw] == '\\' ? 2 : 1;
    }
    char* out = static_cast<char*>(malloc(raw * 2 + 4));
    if (!out) {
        ps.failed = true;
        return nullptr;
    }
    char* o = out;
    const char* end = s + raw;
    while (s < end) {
        char c = *s++;
        if (c != '\\') {
            *o++ = c;
            continue;
        }
        char e = *s++;
        switch (e) {
        case 'b': *o++ = '\b'; break;
        case 'f': *o++ = '\f'; break;
        case 'n': *o++ = '\n'; break;
        case 'r': *o++ = '\r'; break;
        case 't': *o++ = '\t'; break;
        case 'u': {
            unsigned cp;
            // The four digits may run past the closing quote the scan found
            // ("\u12" then a quote): then the string is unterminated.
            if (!read_u_escape(s, cp) || s + 4 > end) {
                free(out);
                ps.failed = true;
                return nullptr;
            }
            s += 4;
            unsigned low;
            if (cp >= 0xD800 && cp <= 0xDBFF && s + 6 <= end && s[0] == '\\' && s[1] == 'u' &&
                read_u_escape(s + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                s += 6;
            }
            o = put_utf8(o, cp);
            break;
        }
        default: *o++ = e; break;
        }
    }
    *o = '\0';
    if (length) *length = size_t(o - out);
    ps.p = end + 1;
    return out;
}

JsonValue* parse_value(Parser& ps, int depth);

// A container at its opening bracket; elements are appended in text order.
JsonValue* parse_container(Parser& ps, int depth, bool object) {
    JsonValue* node = new_node(ps, object ? JSON_OBJECT : JSON_ARRAY);
    if (!node) return nullptr;
    const char close = object ? '}' : ']';
    ps.p++;
    skip_space(ps);
    if (*ps.p == close) {
        ps.p++;
        return node;
    }
    JsonValue** tail = &node->child;
    for (;;) {
        char* key = nullptr;
        if (object) {
            skip_space(ps);
            if (*ps.p != '"') {
                ps.failed = true;
                return node;
            }
            key = read_string(ps);
            if (!key) return node;
            skip_space(ps);
            if (*ps.p != ':') {
                free(key);
                ps.failed = true;
                return node;
            }
            ps.p++;
        }
        JsonValue* v = parse_value(ps, depth + 1);
        if (!v || ps.failed) {
            free(key);
            if (v) *tail = v;  // a partial subtree is freed with the container
            ps.failed = true;
            return node;
        }
        v->key = key;
        *tail = v;
        tail = &v->next;
        skip_space(ps);
        if (*ps.p == ',') {
            ps.p++;
            continue;
        }
        if (*ps.p == close) {
            ps.p++;
            return node;
        }
        ps.failed = true;
        return node;
    }
}

JsonValue* parse_value(Parser& ps, int depth) {
    skip_space(ps);
    if (depth > MAX_JSON_DEPTH) {
        ps.failed = true;
        return nullptr;
    }
    const char c = *ps.p;
    if (c == '"') {
        size_t length = 0;
        char* s = read_string(ps, &length);
        if (!s) return nullptr;
        JsonValue* v = new_node(ps, JSON_STRING);
        if (!v) {
            free(s);
            return nullptr;
        }
        v->string = s;
        v->length = length;
        return v;
    }
    if (c == '{' || c == '[') return parse_container(ps, depth, c == '{');
    if (strncmp(ps.p, "true", 4) == 0 || strncmp(ps.p, "false", 5) == 0) {
        bool t = c == 't';
        JsonValue* v = new_node(ps, JSON_BOOL);
        if (v) v->number = t ? 1.0 : 0.0;
        ps.p += t ? 4 : 5;
        return v;
    }
    if (strncmp(ps.p, "null", 4) == 0) {
        ps.p += 4;
        return new_node(ps, JSON_NULL);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        char* end = nullptr;
        double d = strtod(ps.p, &end);
        if (end == ps.p) {
            ps.failed = true;
            return nullptr;
        }
        ps.p = end;
        JsonValue* v = new_node(ps, JSON_NUMBER);
        if (v) v->number = d;
        return v;
    }
    ps.failed = true;
    return nullptr;
}

}  // namespace

JsonValue* json_parse(const char* text) {
    if (!text) return nullptr;
    Parser ps{text};
    JsonValue* root = parse_value(ps, 0);
    if (ps.failed) {
        json_free(root);
        return nullptr;
    }
    return root;
}

void json_free(JsonValue* value) {
    while (value) {
        JsonValue* next = value->next;
        json_free(value->child);
        free(value->key);
        free(value->string);
        free(value);
        value = next;
    }
}

const JsonValue* json_member(const JsonValue* object, const char* key) {
    if (!object || object->type != JSON_OBJECT || !key) return nullptr;
    for (const JsonValue* m = object->child; m; m = m->next)
        if (m->key && strcmp(m->key, key) == 0) return m;
    return nullptr;
}

const char* json_string(const JsonValue* object, const char* key, const char* fallback) {
    const JsonValue* m = json_member(object, key);
    return m && m->type == JSON_STRING ? m->string : fallback;
}

int json_bool(const JsonValue* object, const char* key) {
    const JsonValue* m = json_member(object, key);
    return m && m->type == JSON_BOOL && m->number != 0.0 ? 1 : 0;
}
