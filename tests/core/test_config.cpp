// The settings store: reading rules, lookups, changes and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/config.h"
#include "support/test_support.h"

namespace {

std::unique_ptr<LauncherConfig> load_text(const TempDir& t, const std::string& text) {
    write_bytes(t / "s.cfg", text);
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (t / "s.cfg").c_str());
    return cfg;
}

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
        {"a 600-byte line is two pieces",
         "k=" + std::string(509, 'v') + "x=" + std::string(87, 'w') + "\n",
         "[k|" + std::string(255, 'v') + "][x|" + std::string(87, 'w') + "]"},
        {"a piece without equals is dropped", "k=" + std::string(600, 'v') + "\n", "[k|" + std::string(255, 'v') + "]"},
        {"long key is cut at 47", std::string(60, 'K') + "=1\n", "[" + std::string(47, 'K') + "|1]"},
    };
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
    EXPECT_EQ(std::string(cfg->path), t / "absent.cfg");
    EXPECT_STREQ(config_get_string(cfg.get(), "x", "fb"), "fb");
}

TEST(Config, AtMost160EntriesAreReadAndSaved) {
    TempDir t;
    std::string text;
    for (int i = 0; i < 10000; i++) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    auto cfg = load_text(t, text);
    ASSERT_EQ(cfg->count, 160);
    EXPECT_STREQ(cfg->keys[159], "k159");
    config_set_string(cfg.get(), "new", "x");  // full: nothing changes
    EXPECT_EQ(cfg->count, 160);
    config_set_int(cfg.get(), "k3", 33);  // existing keys still change
    ASSERT_EQ(config_save(cfg.get()), 0);
    std::string saved = read_bytes(t / "s.cfg");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 160);
    EXPECT_NE(saved.find("k2=2\nk3=33\nk4=4\n"), std::string::npos);
}

TEST(Config, Lookups) {
    TempDir t;
    auto cfg = load_text(t, "music=\nletters=abc\nspaced=  42x\nneg=-7\nbig=99999999999\ndup=first\ndup=second\n");
    EXPECT_EQ(config_get_int(cfg.get(), "music", 1), 1);  // empty value: the fallback
    EXPECT_EQ(config_get_int(cfg.get(), "letters", 5), 0);
    EXPECT_EQ(config_get_int(cfg.get(), "spaced", 0), 42);
    EXPECT_EQ(config_get_int(cfg.get(), "neg", 0), -7);
    EXPECT_EQ(config_get_int(cfg.get(), "big", 0), 2147483647);
    EXPECT_EQ(config_get_int(cfg.get(), "absent", 9), 9);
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
    EXPECT_EQ(read_bytes(t / "s.cfg"),
              "volume=7\nunknown_game_key=keep me\ndup=changed\ndup=2\nadded=" + std::string(255, 'v') + "\n");
    EXPECT_FALSE(file_exists(t / "s.cfg.tmp"));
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
    EXPECT_FALSE(file_exists(t / "is-a-folder.tmp"));
    EXPECT_EQ(cfg->count, 1);  // the value stays changed in memory
}
