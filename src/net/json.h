// JSON reader: turns a JSON text (the release listing) into a tree of nodes,
// with the three lookups the release catalogue needs. It only reads: there is
// no writer, and a failed parse says nothing about where or why.
//
//   JsonValue* root = json_parse(text);          // null on any error
//   for (JsonValue* e = root ? root->child : nullptr; e; e = e->next)
//       json_string(e, "tag_name", "");
//   json_free(root);
#pragma once

#include <cstddef>

enum JsonType : int { JSON_NULL = 0, JSON_BOOL = 1, JSON_NUMBER = 2, JSON_STRING = 3, JSON_ARRAY = 4, JSON_OBJECT = 5 };

// One node, one zeroed heap allocation. The tree owns every node and string.
struct JsonValue {
    JsonType type;
    char* key;         // member name inside an object; null elsewhere
    char* string;      // UTF-8, NUL-terminated, for JSON_STRING; null otherwise
    size_t length;     // JSON_STRING: its bytes, a NUL from \u0000 and what follows it included
    double number;     // JSON_NUMBER's value; 1.0/0.0 for true/false; 0 otherwise
    JsonValue* child;  // first element or member, in text order; null when empty
    JsonValue* next;   // next sibling; null for the last one and the root
};

// The root has depth 0; a value nested deeper than this fails the parse.
constexpr int MAX_JSON_DEPTH = 64;

// Parses one value from NUL-terminated text, after optional whitespace;
// whatever follows it is ignored. Members keep their order, duplicates
// included. Returns the root, or null on any error (everything built is
// freed). The text is never modified.
JsonValue* json_parse(const char* text);

// Frees value, its subtree and every sibling after it. Null is allowed.
void json_free(JsonValue* value);

// The first member of object named key (byte-wise), of any type; null when
// there is none or object is null or not an object.
const JsonValue* json_member(const JsonValue* object, const char* key);

// The string of the first member named key when it is a JSON_STRING;
// fallback in every other case. Points into the tree or is fallback.
const char* json_string(const JsonValue* object, const char* key, const char* fallback);

// 1 when the first member named key is a JSON_BOOL holding true; else 0.
int json_bool(const JsonValue* object, const char* key);
