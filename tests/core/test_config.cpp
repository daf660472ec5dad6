// The settings store: reading rules, lookups, changes and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/config.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Exercises the settings store from file to memory and back: a test loads text into a
// LauncherConfig, reads or changes entries, saves, then compares the file's bytes or the folder's
// names. The store remembers the path given to config_load, which is where config_save writes.
// Refusals are part of the contract, since a set that can't be stored returns -1 and makes later
// saves return -1 too. Other tests cover failed saves, two stores saving to one path at once,
// links, and temporaries left by processes that have ended.
std::unique_ptr<LauncherConfig> load_text_at(const std::string& path) {
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), path.c_str());
    return cfg;
}

// Writes the text to s.cfg in the test's folder and loads it from there, so a later config_save
// replaces that same file and the test can read it back by name.
std::unique_ptr<LauncherConfig> load_text(const TempDir& t, const std::string& text) {
    write_bytes(t / "s.cfg", text);
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (t / "s.cfg").c_str());
    return cfg;
}

// Names in folder, sorted: what a save leaves behind.
std::string folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make the joined string
    // comparable.
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names) s += n + " ";
    return s;
}

// Flattens the store, in its own order, into one string such as [a|1][b|2]. The brackets and bar
// make blanks and empty keys or values visible in a comparison.
std::string entries(const LauncherConfig& c) {
    std::string s;
    for (int i = 0; i < c.count; i++) s += "[" + std::string(c.keys[i]) + "|" + c.values[i] + "]";
    return s;
}

}  // namespace

TEST(Config, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "a=1\nb=2\n", "[a|1][b|2]"},
        {"crlf reads like lf", "a=1\r\nb=2\r\n", "[a|1][b|2]"},
        {"second equals stays in the value", "url=x=y=\n", "[url|x=y=]"},
        {"blanks are kept", " key = value \n", "[ key | value ]"},
        {"no equals is skipped", "# comment\n\nplain\nk=v", "[k|v]"},
        {"empty key and value", "=\n=v\nk=\n", "[|][|v][k|]"},
        {"cr alone ends the text", "a=1\rjunk\n", "[a|1]"},
        {"nul ends the line's text", std::string("a=1\0b=2\nc=3\n", 12), "[a|1][c|3]"},
        {"a long line is never split into entries",
         "k=" + std::string(509, 'v') + "x=" + std::string(87, 'w') + "\nnext=1\n", "[next|1]"},
        {"a value of 255 bytes fits", "k=" + std::string(255, 'v') + "\n", "[k|" + std::string(255, 'v') + "]"},
        {"a key of 47 bytes fits, 48 does not",
         std::string(47, 'K') + "=1\n" + std::string(48, 'L') + "=2\n", "[" + std::string(47, 'K') + "|1]"},
        {"a leading byte-order mark is skipped", "\xEF\xBB\xBF" "a=1\nb=2", "[a|1][b|2]"},
        {"a byte-order mark elsewhere is text", "a=1\n\xEF\xBB\xBF" "b=2\n", "[a|1][\xEF\xBB\xBF" "b|2]"},
    };
    // Two rows depend on exact lengths. In the long-line row, k= and 509 letters make 511
    // characters, so a reader taking 512-byte pieces would start its next piece at x= and invent
    // an entry. In the nul row, the explicit length 12 keeps the bytes after the embedded zero,
    // which a plain literal would lose.
    for (const auto& c : cases) {
        TempDir t;
        EXPECT_EQ(entries(*load_text(t, c.text)), c.want) << c.name;
    }
}

TEST(Config, MissingFileGivesAnEmptyStoreThatRemembersItsPath) {
    TempDir t;
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (t / "absent.cfg").c_str());
    EXPECT_EQ(cfg->count, 0);
    // The path is kept even though nothing was read, because config_save takes no path of its own
    // and a first save has to know where to create the file.
    EXPECT_EQ(std::string(cfg->path), t / "absent.cfg");
    EXPECT_STREQ(config_get_string(cfg.get(), "x", "fb"), "fb");
}

TEST(Config, EntriesBeyond160AndLongLinesAreWrittenBackUnchanged) {
    TempDir t;
    const std::string long_line = "notes=" + std::string(600, 'n');
    const std::string long_key = std::string(60, 'K') + "=1";
    std::string text = long_line + "\n" + long_key + "\n";
    for (int i = 0; i < 1000; i++) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    auto cfg = load_text(t, text);
    // The two over-long lines come first in the file but take no slots, so the 160 entries are
    // exactly k0 to k159.
    ASSERT_EQ(cfg->count, 160);
    EXPECT_STREQ(cfg->keys[159], "k159");
    // Lookups search only the stored entries. The line for k500 is held for saving, yet a reader
    // gets the fallback.
    EXPECT_STREQ(config_get_string(cfg.get(), "k500", "absent"), "absent");
    EXPECT_EQ(config_set_int(cfg.get(), "k3", 33), 0);  // existing keys still change
    ASSERT_EQ(config_save(cfg.get()), 0);
    std::string saved = read_bytes(t / "s.cfg");
    // 1000 numbered lines and the two over-long ones: 160 come from the entries and 842 from the
    // text kept aside.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1002);
    EXPECT_NE(saved.find("k2=2\nk3=33\nk4=4\n"), std::string::npos);
    // Each kept line must have a newline before it. The over-long line was first in the input, so
    // this also shows that the save writes it after other lines.
    for (const std::string& kept : {long_line, long_key, std::string("k999=999")})
        EXPECT_NE(saved.find("\n" + kept + "\n"), std::string::npos) << kept.substr(0, 20);

    // A new key can't be stored in a full store: the set and the save say so,
    // and the save still writes everything it holds.
    EXPECT_EQ(config_set_string(cfg.get(), "new", "x"), -1);
    EXPECT_EQ(cfg->count, 160);
    // Here -1 doesn't mean that nothing was written: the store remembers the refused set and
    // reports it, while the file still gets all the store holds. Compare the next test, where -1
    // leaves the file alone.
    EXPECT_EQ(config_save(cfg.get()), -1);
    EXPECT_EQ(read_bytes(t / "s.cfg"), saved);
}

TEST(Config, ALineTooLongToKeepMakesSavesRefuseRatherThanLoseIt) {
    TempDir t;
    const std::string text = "a=1\nnotes=" + std::string(CONFIG_KEPT_SIZE + 10, 'n') + "\nb=2\n";
    auto cfg = load_text(t, text);
    EXPECT_EQ(entries(*cfg), "[a|1][b|2]");
    // The change succeeds in memory. Only the save refuses, because rewriting the file would drop
    // the notes line, which exceeds CONFIG_KEPT_SIZE.
    EXPECT_EQ(config_set_int(cfg.get(), "a", 5), 0);
    EXPECT_EQ(config_save(cfg.get()), -1);
    EXPECT_EQ(read_bytes(t / "s.cfg"), text);  // untouched
}

TEST(Config, AKeyStartingWithAByteOrderMarkSurvivesASave) {
    TempDir t;
    // The leading empty line keeps the mark away from the start of the file, so it loads as part
    // of the key. The save drops that empty line and the entry becomes the first one, where a
    // reload could take its mark for the file's own and skip it.
    auto cfg = load_text(t, "\n\xEF\xBB\xBF" "b=1\n");
    ASSERT_EQ(entries(*cfg), "[\xEF\xBB\xBF" "b|1]");
    ASSERT_EQ(config_save(cfg.get()), 0);
    EXPECT_EQ(entries(*load_text_at(t / "s.cfg")), "[\xEF\xBB\xBF" "b|1]");
}

TEST(Config, KeysLongerThanTheFieldAreRefusedByGetAndSet) {
    TempDir t;
    auto cfg = load_text(t, "");
    const std::string fits(47, 'k'), too_long(48, 'k');
    for (int i = 0; i < 3; i++) EXPECT_EQ(config_set_int(cfg.get(), too_long.c_str(), i), -1);
    EXPECT_EQ(cfg->count, 0);  // no entry added per call
    EXPECT_EQ(config_get_int(cfg.get(), too_long.c_str(), -5), -5);
    EXPECT_EQ(config_set_int(cfg.get(), fits.c_str(), 7), 0);
    EXPECT_EQ(config_get_int(cfg.get(), fits.c_str(), -5), 7);
    // The cut form of a long key never matches an entry of the 47-byte key.
    EXPECT_EQ(config_get_int(cfg.get(), (fits + "x").c_str(), -5), -5);
    EXPECT_EQ(config_save(cfg.get()), -1);  // the refused sets are reported
}

TEST(Config, Lookups) {
    TempDir t;
    auto cfg = load_text(t, "music=\nletters=abc\nspaced=  42x\nneg=-7\nbig=99999999999\ndup=first\ndup=second\n");
    EXPECT_EQ(config_get_int(cfg.get(), "music", 1), 1);  // empty value: the fallback
    // Text without digits reads as 0, not as the fallback. The fallback is for a key that is
    // absent or has an empty value.
    EXPECT_EQ(config_get_int(cfg.get(), "letters", 5), 0);
    // Leading blanks are skipped and reading stops at the first character that isn't a digit, so "
    // 42x" gives 42.
    EXPECT_EQ(config_get_int(cfg.get(), "spaced", 0), 42);
    EXPECT_EQ(config_get_int(cfg.get(), "neg", 0), -7);
    // A number too large for an int is held at the largest int instead of wrapping.
    EXPECT_EQ(config_get_int(cfg.get(), "big", 0), 2147483647);
    EXPECT_EQ(config_get_int(cfg.get(), "absent", 9), 9);
    // An empty value counts as present for a string lookup, unlike the integer lookup of the same
    // key above.
    EXPECT_STREQ(config_get_string(cfg.get(), "music", "fb"), "");
    EXPECT_STREQ(config_get_string(cfg.get(), "dup", ""), "first");
    EXPECT_STREQ(config_get_string(cfg.get(), "MUSIC", "fb"), "fb");  // case-sensitive
}

TEST(Config, ChangesKeepOrderAndSaveRewritesEverything) {
    TempDir t;
    auto cfg = load_text(t, "# game settings\r\nvolume=13\r\nunknown_game_key=keep me\r\ndup=1\r\ndup=2\r\n");
    config_set_int(cfg.get(), "volume", 7);
    config_set_string(cfg.get(), "dup", "changed");
    config_set_string(cfg.get(), "added", std::string(300, 'v').c_str());
    ASSERT_EQ(config_save(cfg.get()), 0);
    // One comparison shows several rules: the comment line isn't kept, line ends become plain
    // newlines, only the first dup changes, a new key goes last, and a 300-byte value is cut to
    // 255 without making the save fail.
    EXPECT_EQ(read_bytes(t / "s.cfg"),
              "volume=7\nunknown_game_key=keep me\ndup=changed\ndup=2\nadded=" + std::string(255, 'v') + "\n");
    EXPECT_EQ(folder_names(t.path), "s.cfg ");  // no temporary left
}

TEST(Config, FailedSaveReportsAndLosesNothing) {
    TempDir t;
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (t / "missing-folder/s.cfg").c_str());
    config_set_int(cfg.get(), "a", 1);
    EXPECT_EQ(config_save(cfg.get()), -1);  // the folder is not created

    std::filesystem::create_directory(t / "is-a-folder");
    config_load(cfg.get(), (t / "is-a-folder").c_str());
    config_set_int(cfg.get(), "a", 1);
    EXPECT_EQ(config_save(cfg.get()), -1);  // can't replace a folder
    // The listing also proves that the first save didn't create missing-folder.
    EXPECT_EQ(folder_names(t.path), std::string("is-a-folder "));  // no temporary left
    EXPECT_EQ(cfg->count, 1);  // the value stays changed in memory
}

TEST(Config, SavesAtTheSameTimeNeverMixOrTruncate) {
    TempDir t;
    const std::string path = t / "s.cfg";
    std::string texts[2];
    std::unique_ptr<LauncherConfig> cfgs[2];
    for (int w = 0; w < 2; w++) {
        cfgs[w] = std::make_unique<LauncherConfig>();
        config_load(cfgs[w].get(), path.c_str());
        // Fills each store to its limit of 160 entries, with values all a in one and all b in the
        // other. Any mixture of the two saves, or a cut one, then differs from both expected
        // texts.
        for (int i = 0; i < 160; i++) {
            std::string key = "k" + std::to_string(i);
            std::string value(200, char('a' + w));
            config_set_string(cfgs[w].get(), key.c_str(), value.c_str());
            texts[w] += key + "=" + value + "\n";
        }
    }
    std::atomic<int> failures{0}, failed_saves{0};
    std::atomic<bool> done{false};
    auto writer = [&](int w) {
        for (int i = 0; i < 150; i++)
            if (config_save(cfgs[w].get()) != 0) failed_saves++;
    };
    std::thread a(writer, 0), b(writer, 1);
    std::thread reader([&] {
        while (!done) {
            std::string now = read_bytes(path);
            // An empty read isn't counted, since the reader can start before the first save has
            // created the file.
            if (!now.empty() && now != texts[0] && now != texts[1]) failures++;
        }
    });
    a.join();
    b.join();
    // Set only after both writers have finished, so the reader keeps checking for as long as saves
    // run.
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);  // never a mixed or cut file
    EXPECT_EQ(failed_saves.load(), 0);
    std::string last = read_bytes(path);
    EXPECT_TRUE(last == texts[0] || last == texts[1]);
    EXPECT_EQ(folder_names(t.path), "s.cfg ");
}

#ifndef _WIN32
TEST(Config, ALinkIsWrittenThroughToItsTargetKeepingItsMode) {
    TempDir t;
    std::filesystem::create_directory(t / "real");
    write_bytes(t / "real/target.cfg", "a=1\n");
    std::filesystem::permissions(t / "real/target.cfg", std::filesystem::perms(0640));
    // The link's target is relative to the link's own folder, so the save has to resolve it from
    // there and not from the working directory.
    std::filesystem::create_symlink("real/target.cfg", t / "s.cfg");
    auto cfg = load_text_at(t / "s.cfg");
    EXPECT_EQ(config_set_int(cfg.get(), "a", 2), 0);
    ASSERT_EQ(config_save(cfg.get()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(t / "s.cfg"));
    EXPECT_EQ(read_bytes(t / "real/target.cfg"), "a=2\n");
    EXPECT_EQ(std::filesystem::status(t / "real/target.cfg").permissions(), std::filesystem::perms(0640));
    // The replacement happens beside the real file, so that folder is the one to check for a
    // leftover temporary.
    EXPECT_EQ(folder_names(t / "real"), "target.cfg ");
}
#endif

// The temporaries of saves cut short by a kill go at the next start or job:
// only those of the file's own naming whose process has gone.
TEST(Config, StaleTemporariesOfGoneProcessesAreRemoved) {
    TempDir dir;
    std::string cfg = dir / "launcher.cfg";
    write_bytes(cfg, "installed=1\n");
    const std::string ours = std::to_string(platform_process_id());
    const std::string gone = "2147483000";  // beyond any process id the system hands out
    struct Case { std::string name; bool stays; };
    std::vector<Case> cases = {
        {"launcher.cfg." + gone + ".3.tmp", false},
        {"launcher.cfg." + gone + ".0.tmp", false},
        {"launcher.cfg." + ours + ".1.tmp", true},  // a save of ours may be under way
        {"launcher.cfg.old", true},
        {"launcher.cfg." + gone + ".tmp", true},     // not our naming
        {"launcher.cfg." + gone + ".3.tmp.keep", true},
        {"other.cfg." + gone + ".1.tmp", true},
    };
#ifndef _WIN32
    // The parent is running but isn't this process, so comparing with our own id isn't enough: the
    // removal has to find out whether the process exists.
    cases.push_back({"launcher.cfg." + std::to_string(getppid()) + ".2.tmp", true});  // a running process
#endif
    for (const Case& c : cases) write_bytes(dir / c.name, "x");
    // The result is the number of files removed, here the two rows with the gone process id and
    // the exact name pattern.
    EXPECT_EQ(config_remove_stale_temps(cfg.c_str()), 2);
    for (const Case& c : cases) EXPECT_EQ(file_exists(dir / c.name), c.stays) << c.name;
    EXPECT_EQ(read_bytes(cfg), "installed=1\n");
}
