// The base layer: truncating text fields and the path join and parent helpers.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

// Checks the fixed-buffer text helpers and the path helpers, mostly with buffers too small for the
// result. Cut text still ends in a zero, and the return value reports the outcome: text_copy gives
// the length stored, text_format gives false. On overflow the path helpers differ: path_join
// leaves the cut text, path_parent leaves an empty string.
TEST(Text, CopyAndFormatTruncateAndTerminate) {
    char small[4];
    EXPECT_EQ(text_copy(small, "abcdef"), 3u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(text_copy(small, nullptr), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(text_format(small, "%d", 12345));
    EXPECT_STREQ(small, "123");
    EXPECT_TRUE(text_format(small, "%d", 123));
    char err[8];
    EXPECT_EQ(fail(err, sizeof err, "Can't open %s", "x"), -1);
    EXPECT_STREQ(err, "Can't o");
    EXPECT_EQ(fail(nullptr, 0, "x"), -1);
}

TEST(Path, JoinUsesOneSeparator) {
    struct Case {
        const char* dir;
        const char* name;
        char sep;
        const char* out;
    } cases[] = {
        {"C:\\Games", "launcher.cfg", '\\', "C:\\Games\\launcher.cfg"},
        {"dest", "a/b.txt", '/', "dest/a/b.txt"},
        {"dest/", "a.txt", '/', "dest/a.txt"},      // no doubled separator
        {"dest\\", "a.txt", '/', "dest\\a.txt"},
        {"", "a.txt", '/', "a.txt"},                // never turns a relative name into a root path
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_TRUE(path_join(out, sizeof out, c.dir, c.name, c.sep)) << c.dir;
        EXPECT_STREQ(out, c.out);
    }
    char out[8];
    // The full result needs 12 bytes with its zero. Eight hold only the first seven characters, so
    // the join fails but leaves them. With no separator passed, the default is a backslash.
    EXPECT_FALSE(path_join(out, sizeof out, "folder", "name"));
    EXPECT_STREQ(out, "folder\\");
}

TEST(Path, ParentCutsAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        bool found;
        const char* out;
    } cases[] = {
        {"a/b/c.txt", true, "a/b"}, {"a\\b\\c.txt", true, "a\\b"}, {"a\\b/c", true, "a\\b"},
        {"a/b\\c", true, "a/b"},    {"name", false, ""},           {"/x", false, ""},
        {"", false, ""},            {"C:\\x", true, "C:"},
    };
    for (const Case& c : cases) {
        // The filler proves that a path without a parent empties the buffer instead of leaving it
        // untouched.
        char out[64] = "junk";
        EXPECT_EQ(path_parent(out, sizeof out, c.path), c.found) << c.path;
        EXPECT_STREQ(out, c.out) << c.path;
    }
    char tiny[3];
    EXPECT_FALSE(path_parent(tiny, sizeof tiny, "abc/d"));
    EXPECT_STREQ(tiny, "");
}
