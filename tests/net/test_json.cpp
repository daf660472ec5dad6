// The JSON reader: what parses, what fails, string decoding and the lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/json.h"

namespace {

// Owns one parsed tree for the length of a test, so the tree is freed even when a failed ASSERT
// returns early. A refused text leaves root null, and the destructor then passes null to
// json_free. Many callers hand in a temporary string that is gone once the constructor returns, so
// the checks count on a tree that does not point into its source text.
struct Tree {
    JsonValue* root;
    explicit Tree(const std::string& text) : root(json_parse(text.c_str())) {}
    ~Tree() { json_free(root); }
};

// Counts direct children only, by following child and then the next links; grandchildren are not
// included. v must not be null, and a container without children gives 0.
int children(const JsonValue* v) {
    int n = 0;
    for (const JsonValue* c = v->child; c; c = c->next) n++;
    return n;
}

// nested(2, "1") gives "[[1]]". levels must not be negative, because the cast to size_t would turn
// it into a huge count.
std::string nested(int levels, const std::string& inner) {
    return std::string(size_t(levels), '[') + inner + std::string(size_t(levels), ']');
}

// Only the first value of the text has to be well formed: "truex" parses as true and leaves the x
// unread. Inside an array the same x stands where a comma or bracket is due, so "[truex]" fails. A
// number within 65 arrays is refused, and so are 100,000 open brackets.
TEST(Json, AcceptsAndRefuses) {
    struct Case {
        std::string text;
        bool parses;
    } cases[] = {
        {"[]", true},
        {"{}", true},
        {"  [ 1 , 2 ]  ", true},
        {"{\"a\": 1} trailing words", true},
        {"true", true},
        {"truex", true},
        {"-1.5e3", true},
        {nested(65, ""), true},
        {"[1,]", false},
        {"[,1]", false},
        {"{\"a\" 1}", false},
        {"{1: 2}", false},
        {"", false},
        {" \t\r\n", false},
        {"[truex]", false},
        {"-", false},
        {"[1 2]", false},
        {"{\"a\": 1", false},
        {nested(65, "1"), false},
        {std::string(100000, '['), false},
        {"\"abc", false},
        {"\"abc\\", false},
        {"\"\\u12", false},
        {"\"\\u12\"", false},
        // inside a longer text the four digits would run on past the quote
        {"[\"\\u12\"]", false},
        {"[\"\\u12\", \"abcd\"]", false},
        {"nul", false},
        {"'a'", false},
    };
    for (const Case& c : cases) {
        Tree t(c.text);
        // A null root is the only sign of a refused text. The cut to 80 characters keeps the
        // 100,000-byte case from flooding a failure message.
        EXPECT_EQ(t.root != nullptr, c.parses) << c.text.substr(0, 80);
    }
}

TEST(Json, ShapesAndOrder) {
    Tree empty_array("[]"), empty_object("{}");
    ASSERT_TRUE(empty_array.root && empty_object.root);
    EXPECT_EQ(empty_array.root->type, JSON_ARRAY);
    EXPECT_EQ(empty_array.root->child, nullptr);
    EXPECT_EQ(empty_object.root->type, JSON_OBJECT);
    EXPECT_EQ(empty_object.root->child, nullptr);

    Tree t(" [ 1 , 2 ] ");
    ASSERT_TRUE(t.root);
    ASSERT_EQ(children(t.root), 2);
    EXPECT_EQ(t.root->child->type, JSON_NUMBER);
    EXPECT_EQ(t.root->child->number, 1.0);
    EXPECT_EQ(t.root->child->next->number, 2.0);
    // Array elements carry a null key, unlike object members.
    EXPECT_EQ(t.root->child->key, nullptr);

    Tree o(R"({"s": "x", "t": true, "f": false, "n": null, "a": [], "o": {"k": 1}})");
    ASSERT_TRUE(o.root);
    // types and keys run parallel to the members in the text above, so a member added there needs
    // an entry in both. Walking them together also proves that the list keeps source order.
    const JsonType types[] = {JSON_STRING, JSON_BOOL, JSON_BOOL, JSON_NULL, JSON_ARRAY, JSON_OBJECT};
    const char* keys[] = {"s", "t", "f", "n", "a", "o"};
    int i = 0;
    for (const JsonValue* m = o.root->child; m; m = m->next, i++) {
        EXPECT_EQ(m->type, types[i]);
        EXPECT_STREQ(m->key, keys[i]);
    }
    // The loop alone would pass on a list that ends too early; this catches missing members.
    EXPECT_EQ(i, 6);
    // A boolean keeps its value in number, as 1.0 or 0.0.
    EXPECT_EQ(json_member(o.root, "t")->number, 1.0);
    EXPECT_EQ(json_member(o.root, "f")->number, 0.0);

    Tree top("truex");
    ASSERT_TRUE(top.root);
    EXPECT_EQ(top.root->type, JSON_BOOL);
    EXPECT_EQ(top.root->number, 1.0);
}

TEST(Json, StringDecoding) {
    struct Case {
        std::string text;
        std::string decoded;
    } cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9")", "\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0041\u07ff\uffff")", "A\xDF\xBF\xEF\xBF\xBF"},
        {R"("\b\f\n\r\t\"\\\/\q")", "\b\f\n\r\t\"\\/q"},
        {R"("\ud83dx")", "\xED\xA0\xBDx"},            // high surrogate alone
        {R"("\ude00")", "\xED\xB8\x80"},              // low surrogate alone
        {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},    // high then not a low: two code points
        {R"("\uzz41")", "A"},                          // non-hex counts as 0
        {R"("a\u0000b")", "a"},                        // NUL ends the text
        {"\"\xF0\x9F\x98\x80 raw\"", "\xF0\x9F\x98\x80 raw"},
    };
    for (const Case& c : cases) {
        Tree t(c.text);
        ASSERT_TRUE(t.root) << c.text;
        ASSERT_EQ(t.root->type, JSON_STRING);
        EXPECT_EQ(std::string(t.root->string), c.decoded) << c.text;
    }
    // 5,242,880 characters must come back whole, so string length has no small fixed limit.
    std::string big = "\"" + std::string(5 << 20, 'x') + "\"";
    Tree t(big);
    ASSERT_TRUE(t.root);
    EXPECT_EQ(strlen(t.root->string), size_t(5 << 20));
}

TEST(Json, Lookups) {
    Tree t(R"({"a": 1, "a": "second", "draft": "true", "done": true, "off": false, "name": "x"})");
    ASSERT_TRUE(t.root);
    const JsonValue* a = json_member(t.root, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, JSON_NUMBER);
    // The first "a" is a number and the second a string. The lookup stops at the first match,
    // finds the wrong type and gives the fallback instead of trying the later duplicate.
    EXPECT_STREQ(json_string(t.root, "a", "fallback"), "fallback");
    EXPECT_STREQ(json_string(t.root, "name", "fallback"), "x");
    EXPECT_STREQ(json_string(t.root, "missing", "fallback"), "fallback");
    // The text "true" is not a boolean, so it reads as 0, just like a false or missing member.
    EXPECT_EQ(json_bool(t.root, "draft"), 0);
    EXPECT_EQ(json_bool(t.root, "done"), 1);
    EXPECT_EQ(json_bool(t.root, "off"), 0);
    EXPECT_EQ(json_bool(t.root, "missing"), 0);

    Tree arr(R"([{"a": "x"}])");
    ASSERT_TRUE(arr.root);
    // The object inside the array does have an "a", but the lookup does not descend to it.
    EXPECT_EQ(json_member(arr.root, "a"), nullptr);  // not an object
    EXPECT_STREQ(json_string(arr.root, "a", "fb"), "fb");
    EXPECT_EQ(json_bool(nullptr, "a"), 0);
    EXPECT_EQ(json_member(nullptr, "a"), nullptr);
    EXPECT_STREQ(json_string(arr.root->child, "a", "fb"), "x");
}

TEST(Json, FreeTakesTheSiblingChain) {
    // A long flat array frees without deep recursion (the sanitizer build checks the leaks).
    std::string text = "[";
    for (int i = 0; i < 200000; i++) text += i ? ",{\"k\":\"v\"}" : "{\"k\":\"v\"}";
    text += "]";
    Tree t(text);
    ASSERT_TRUE(t.root);
    EXPECT_EQ(children(t.root), 200000);
    // Freeing null must do nothing, which Tree relies on for refused texts.
    json_free(nullptr);
}

}  // namespace
