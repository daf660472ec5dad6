// Release notes: line kinds, inline rules, limits and section items.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "net/catalogue.h"
#include "net/release_notes.h"

namespace {

// Lines as "H:text", "B:text", "T:text", "-" (blank).
std::vector<std::string> parse(const std::string& body, int max_lines = 300) {
    // At least one element is allocated so that data() is usable when the limit is 0, while the
    // parser still receives the caller's own max_lines.
    std::vector<NoteLine> lines(size_t(max_lines > 0 ? max_lines : 1));
    int n = parse_release_notes(body.c_str(), lines.data(), max_lines);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        const NoteLine& l = lines[size_t(i)];
        // Indexed by the numeric value of kind, so the order here must match the enum: heading,
        // bullet, text, blank. The line's text is appended for blanks too, so an expected "-" also
        // proves that a blank carries no text.
        static const char* kinds[] = {"H:", "B:", "T:", "-"};
        out.push_back(std::string(kinds[l.kind]) + l.text);
    }
    return out;
}

using Lines = std::vector<std::string>;

// A run of blank lines gives one blank, and blanks at either end are dropped. A "---" counts as a
// blank and merges with those next to it, yet it is kept when it comes first. A bullet needs a
// space after its mark, while a heading does not.
TEST(ReleaseNotes, LineKinds) {
    struct Case {
        std::string body;
        Lines lines;
    } cases[] = {
        {"\n\n\n", {}},
        {"", {}},
        {"\none\n\n\ntwo\n", {"T:one", "-", "T:two"}},
        {"## Title", {"H:Title"}},
        {"#Word", {"H:Word"}},
        {"#", {"H:"}},
        {"###   Spaced  ", {"H:Spaced"}},
        {"- item\n* star\n+ plus", {"B:item", "B:star", "B:plus"}},
        {"-word\n--word", {"T:-word", "T:--word"}},
        {"  \t- indented", {"B:indented"}},
        {"text\n---\n\nmore", {"T:text", "-", "T:more"}},
        {"---\n\nafter", {"-", "T:after"}},
        {"text\n---", {"T:text"}},
        {"text\r\n\r\nnext\r\n", {"T:text", "-", "T:next"}},
        {"trailing  \t", {"T:trailing"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.body), c.lines) << c.body;
}

// Double marks and backticks go, but single ones stay, so snake_case and 2*3 survive. A complete
// link shrinks to its label, which is copied as it stands: the ** inside one remains. An
// unfinished link is left untouched.
TEST(ReleaseNotes, InlineRules) {
    struct Case {
        std::string body;
        std::string text;
    } cases[] = {
        {"**bold** and __strong__", "T:bold and strong"},
        {"snake_case and 2*3", "T:snake_case and 2*3"},
        {"see [the page](https://x.example/a) now", "T:see the page now"},
        {"[**raw** text](u)", "T:**raw** text"},
        {"empty [](u) link", "T:empty  link"},
        {"open [bracket only", "T:open [bracket only"},
        {"half [link](no close", "T:half [link](no close"},
        {"`code` stays", "T:code stays"},
        {"- **Faster** loading", "B:Faster loading"},
    };
    for (const Case& c : cases) {
        Lines got = parse(c.body);
        // Must stop the test on failure, because got[0] is read next.
        ASSERT_EQ(got.size(), 1u) << c.body;
        EXPECT_EQ(got[0], c.text) << c.body;
    }
}

TEST(ReleaseNotes, Limits) {
    // A last line of 2,000 bytes without LF gives two lines; with an LF the rest is dropped.
    Lines two = parse(std::string(2000, 'a'));
    // The line is taken in pieces of up to 1,023 bytes, here 1,023 and 977, and each piece is then
    // cut to 399 characters of text.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "T:" + std::string(399, 'a'));
    EXPECT_EQ(two[1], "T:" + std::string(399, 'a'));
    // The two lines are the cut run of a's and "b"; without the drop there would be three.
    EXPECT_EQ(parse(std::string(2000, 'a') + "\nb").size(), 2u);
    // Pins the split point: after exactly 1,023 a's, the five b's start the next line.
    EXPECT_EQ(parse(std::string(1023, 'a') + std::string(5, 'b')).back(), "T:bbbbb");

    EXPECT_EQ(parse("a\nb\nc", 2), (Lines{"T:a", "T:b"}));
    EXPECT_EQ(parse("a", 0), Lines{});
    NoteLine one[1];
    EXPECT_EQ(parse_release_notes(nullptr, one, 1), 0);
    // The explicit length keeps the bytes after the NUL in the string, so the test shows that the
    // parser stops there.
    std::string nul("a\0b", 3);
    EXPECT_EQ(parse(nul), Lines{"T:a"});
}

// A heading opens the section when it starts with the name, whatever its case: "Highlights of 1.2"
// and "HIGHLIGHTS" match, "New highlights" does not. Items from each matching section are joined
// in order, and plain text between bullets does not end a section.
TEST(ReleaseNotes, SectionItems) {
    char notes[] =
        "## Highlights of 1.2\n- Faster\n\nSome text\n- Smaller\n## Fixes\n- Crash\n"
        "## New highlights\n- not this\n# HIGHLIGHTS\n* Again\n";
    Release r{};
    r.notes = notes;
    char items[8][NOTE_ITEM_SIZE];
    ASSERT_EQ(release_section_items(&r, "highlights", items, 8), 3);
    EXPECT_STREQ(items[0], "Faster");
    EXPECT_STREQ(items[1], "Smaller");
    EXPECT_STREQ(items[2], "Again");
    EXPECT_EQ(release_section_items(&r, "highlights", items, 2), 2);
    ASSERT_EQ(release_section_items(&r, "fixes", items, 8), 1);
    EXPECT_STREQ(items[0], "Crash");
    EXPECT_EQ(release_section_items(&r, "", items, 8), 5);
    EXPECT_EQ(release_section_items(&r, "missing", items, 8), 0);
    EXPECT_EQ(release_section_items(&r, "fixes", items, 0), 0);

    std::string long_item = "## Fixes\n- " + std::string(300, 'x');
    // notes points into long_item, which must stay alive and unchanged during the call.
    r.notes = long_item.data();
    ASSERT_EQ(release_section_items(&r, "fixes", items, 8), 1);
    // 300 characters are cut to 199, and the rest does not become a second item.
    EXPECT_EQ(std::string(items[0]), std::string(199, 'x'));
    r.notes = nullptr;
    EXPECT_EQ(release_section_items(&r, "fixes", items, 8), 0);
}

// Parsed lines are kept and reused until the notes pointer, the tag or the catalogue generation
// changes. The parse counter makes that visible, since the returned lines look the same either
// way.
TEST(ReleaseNotes, TheLinesOfAReleaseAreParsedOnce) {
    char first[] = "# One\n- a\n", second[] = "# Two\n";
    Release r{};
    text_copy(r.tag, "v1.0.0");
    r.notes = first;
    const NoteLine* lines = nullptr;
    // The counter is a running total that other tests may have raised, so only differences are
    // compared.
    long start = release_notes_parse_count();
    ASSERT_EQ(release_notes_lines(&r, &lines), 2);
    ASSERT_EQ(release_notes_lines(&r, &lines), 2);
    EXPECT_STREQ(lines[1].text, "a");
    EXPECT_EQ(release_notes_parse_count(), start + 1);

    // The steps build on each other and their order matters. The last one overwrites second in
    // place, so pointer and tag stay the same and only the generation reveals new text. Its 6
    // bytes, "- b\n\n" plus the NUL, fit the 7 of second.
    struct Change {
        const char* what;
        std::function<void()> change;
        int count;
    } changes[] = {
        {"other notes", [&] { r.notes = second; }, 1},
        {"other tag", [&] { text_copy(r.tag, "v2.0.0"); }, 1},
        {"same place, new catalogue", [&] { memcpy(second, "- b\n\n", 6); g_catalogue.generation++; }, 1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        long before = release_notes_parse_count();
        c.change();
        EXPECT_EQ(release_notes_lines(&r, &lines), c.count);
        // The repeated call must be served from the kept lines, so both calls together add just
        // one parse.
        EXPECT_EQ(release_notes_lines(&r, &lines), c.count);
        EXPECT_EQ(release_notes_parse_count(), before + 1);
    }
    EXPECT_STREQ(lines[0].text, "b");
    r.notes = nullptr;
    EXPECT_EQ(release_notes_lines(&r, &lines), 0);
    // With null notes the out pointer is cleared, not left on the earlier lines.
    EXPECT_EQ(lines, nullptr);
}

}  // namespace
