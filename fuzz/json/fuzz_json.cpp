// Feeds any bytes to the JSON reader, then walks what it built: every node's
// type is known, scalars have no children, strings exist exactly for
// JSON_STRING, keys exactly for object members, and no node is deeper than
// the limit. The lookups run on every object.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/json/fuzz_json -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_json
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/json.h"

static void check(const JsonValue* v, int depth, bool member) {
    for (; v; v = v->next) {
        if (depth > MAX_JSON_DEPTH || v->type < JSON_NULL || v->type > JSON_OBJECT) abort();
        if ((v->key != nullptr) != member) abort();
        if ((v->string != nullptr) != (v->type == JSON_STRING)) abort();
        if (v->child && v->type != JSON_ARRAY && v->type != JSON_OBJECT) abort();
        if (v->type == JSON_OBJECT) {
            json_member(v, "tag_name");
            json_string(v, "body", "");
            json_bool(v, "draft");
        }
        if (v->string && (strlen(v->string) > v->length || v->string[v->length] != '\0')) abort();
        check(v->child, depth + 1, v->type == JSON_OBJECT);
        if (depth == 0 && v->next) abort();  // the root has no siblings
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    JsonValue* root = json_parse(text.c_str());
    check(root, 0, false);
    json_free(root);
    return 0;
}
