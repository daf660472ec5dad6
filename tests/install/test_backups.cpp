// Save backups: what a backup holds and its name, the newest ten kept, a
// backup never overwritten, the restore round trip, and a disk too full for
// a backup stopping an update before anything changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/text.h"
#include "install/install_test_util.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    // A folder that can't be opened gives the end iterator, so a missing folder reads as an empty
    // set.
    for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

// A made backup's folder name: the part after "save backups\".
std::string name_of(const std::string& made) { return made.substr(made.find_last_of("\\/") + 1); }

// A scratch install with a way to make a backup in it. The members are initialised in the order
// they are declared, so dir must come before G, and G before B.
struct Game {
    TempDir dir;
    std::string G = dir / "Tarvelo Vorlix";
    std::string B = G + "/" + BACKUP_FOLDER;
    Game() { fs::create_directories(G); }
    std::string backup(const char* version = "1.0.0") {
        char made[JOB_PATH_SIZE], err[256] = "";
        // EXPECT is used because ASSERT needs a function that returns void, and this one returns
        // the path.
        EXPECT_EQ(backup_save(G.c_str(), version, made, sizeof made, err, sizeof err), 0) << err;
        std::string path = made;  // the folder's own separators: '\\' from here
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }
};

}  // namespace

TEST(Backups, HoldTheSaveAndSettingsUnderTheDateAndVersion) {
    Game g;
    {
        SCOPED_TRACE("nothing to back up: no folder");
        // Starting from "x" shows that the call itself writes the empty name, rather than leaving
        // the buffer alone.
        char made[JOB_PATH_SIZE] = "x", err[256];
        EXPECT_EQ(backup_save(g.G.c_str(), "1.0.0", made, sizeof made, err, sizeof err), 0);
        EXPECT_STREQ(made, "");
        EXPECT_FALSE(file_exists(g.B));
    }
    std::string save(70000, '\0');
    // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zeros and line ends
    // included. A copy that stopped at a zero or translated line ends would differ.
    for (size_t i = 0; i < save.size(); i++) save[i] = char(i * 7);
    write_bytes(g.G + "/tr2.sav", save);
    write_bytes(g.G + "/port_settings.cfg", "volume=4\n");
    std::string made = g.backup("1.2.0-rc/1");
    std::string name = name_of(made);
    EXPECT_EQ(names_in(made), (std::set<std::string>{"tr2.sav", "port_settings.cfg"}));
    EXPECT_TRUE(read_bytes(made + "/tr2.sav") == save) << "byte for byte";
    EXPECT_EQ(read_bytes(made + "/port_settings.cfg"), "volume=4\n");
    // 19 characters of date and time, a space and the 10 of "1.2.0-rc_1" make 30. The substr calls
    // below rely on this length, hence ASSERT.
    ASSERT_EQ(name.size(), 30u) << name;  // "YYYY-MM-DD HH.MM.SS 1.2.0-rc_1"
    EXPECT_TRUE(text_ends_with(name.c_str(), " 1.2.0-rc_1")) << "no separator of a path in the name";
    char date[32], version[64], newest[128];
    ASSERT_EQ(backup_newest(g.G.c_str(), newest, sizeof newest), 1);
    EXPECT_EQ(newest, name);
    backup_describe(newest, date, sizeof date, version, sizeof version);
    // The description drops the seconds and puts a colon in the time: a name starting "2024-05-01
    // 12.34.56" is described as "2024-05-01 12:34".
    EXPECT_EQ(std::string(date), name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(14, 2));
    EXPECT_STREQ(version, "1.2.0-rc_1");
}

TEST(Backups, KeepTheNewestTenAndNeverOverwriteOne) {
    Game g;
    // Ten old backups fill the limit exactly, with seconds 00 to 09 giving them a known order of
    // age.
    for (int i = 0; i < 10; i++) {
        std::string old = g.B + "/2020-01-01 00.00.0" + std::to_string(i) + " 0.9.0";
        fs::create_directories(old);
        write_bytes(old + "/tr2.sav", "old " + std::to_string(i));
    }
    fs::create_directories(g.B + "/my own folder");
    fs::create_directories(g.B + "/2020-01-02 00.00.00 0.9.0.~new");  // a backup cut short
    std::map<std::string, std::string> made;  // three in a row, most likely within one second
    for (const char* text : {"first", "second", "third"}) {
        write_bytes(g.G + "/tr2.sav", text);
        // The name is the key, so a name used twice would leave fewer than three entries in the
        // map.
        made[name_of(g.backup())] = text;
    }
    ASSERT_EQ(made.size(), 3u) << "each backup got a name of its own";
    for (const auto& [name, text] : made) EXPECT_EQ(read_bytes(g.B + "/" + name + "/tr2.sav"), text) << name;
    std::set<std::string> left = names_in(g.B);
    // Ten old and three new make 13 backups, so the three oldest (00, 01 and 02) go. Seven old,
    // three new and the player's own folder remain.
    EXPECT_EQ(left.size(), 11u);  // ten backups and the player's own folder
    EXPECT_TRUE(left.count("my own folder"));
    for (int i = 0; i < 3; i++) EXPECT_FALSE(left.count("2020-01-01 00.00.0" + std::to_string(i) + " 0.9.0")) << i;
    EXPECT_TRUE(left.count("2020-01-01 00.00.03 0.9.0"));
    // The unfinished folder must be cleared away, and must not take one of the ten places.
    EXPECT_FALSE(left.count("2020-01-02 00.00.00 0.9.0.~new"));
}

TEST(Backups, RestorePutsTheNewestBackBackingUpTheCurrentFirst) {
    Game g;
    write_bytes(g.G + "/tr2.sav", "A");
    write_bytes(g.G + "/port_settings.cfg", "volume=1\n");
    // The name is kept because the restore makes a newer backup, after which backup_newest no
    // longer finds this one.
    std::string a = name_of(g.backup("1.0.0"));
    write_bytes(g.G + "/tr2.sav", "B");
    write_bytes(g.G + "/port_settings.cfg", "volume=9\n");
    char err[256] = "";
    ASSERT_EQ(backup_restore(g.G.c_str(), a.c_str(), "1.1.0", err, sizeof err), 0) << err;
    EXPECT_EQ(read_bytes(g.G + "/tr2.sav"), "A");
    EXPECT_EQ(read_bytes(g.G + "/port_settings.cfg"), "volume=1\n");
    char newest[128];
    ASSERT_EQ(backup_newest(g.G.c_str(), newest, sizeof newest), 1);
    // The restore must have saved the "B" files under a name of their own, even if it ran within
    // the same second as the first backup.
    EXPECT_NE(std::string(newest), a);
    EXPECT_EQ(read_bytes(g.B + "/" + newest + "/tr2.sav"), "B") << "the files it replaced";
    EXPECT_EQ(read_bytes(g.B + "/" + a + "/tr2.sav"), "A") << "the backup itself stays";
    // An unknown name fails with -1, and the message carries the name that was asked for.
    EXPECT_EQ(backup_restore(g.G.c_str(), "2020-01-01 00.00.00 gone", "1.1.0", err, sizeof err), -1);
    EXPECT_STREQ(err, "The backup 2020-01-01 00.00.00 gone is gone");
}

#ifndef _WIN32
TEST(BackupsFullDisk, AnUpdateStopsBeforeAnythingChanges) {
    TempDir dir;
    SmallDisk disk(dir / "disk", "1m");
    // Mounting needs rights that a test run may not have, so this skips instead of failing.
    if (!disk.mounted) GTEST_SKIP() << "can't mount a tmpfs here";
    std::string G = disk.path + "/Tarvelo Vorlix";
    fs::create_directories(G + "/launcher");
    write_bytes(G + "/launcher/launcher.cfg", "installed=1\nversion=1.0.0\n");
    std::string save(300 * 1024, 's');
    write_bytes(G + "/tr2.sav", save);
    write_bytes(G + "/port_settings.cfg", "volume=5\n");
    // Leave less room than the save takes.
    uint64_t free_bytes = platform_free_space(G.c_str());
    // The subtraction below is unsigned and would wrap to a huge size if less than 100 KiB were
    // free.
    ASSERT_GT(free_bytes, 200u * 1024);
    // About 100 KiB stay free, too little for a second copy of the 300 KiB save. The filler lies
    // outside G, so it isn't part of the trees compared.
    write_bytes(disk.path + "/filler", std::string(free_bytes - 100 * 1024, 'f'));
    auto before = tree_of(G);

    request_job(G, dir / "Vorlix Launcher", "nowhere");
    // The log goes to the scratch folder rather than the full disk, so it can still be written and
    // doesn't change the tree of G.
    text_copy(g_install_job.log_path, (dir / "update.log").c_str());
    EXPECT_EQ(run_job(JOB_UPDATE), JOB_FAILED);
    std::string err = g_install_job.error_text;
    EXPECT_EQ(err, "Can't back up your save to " + G + "\\save backups (disk full?)");
    EXPECT_TRUE(read_bytes(G + "/tr2.sav") == save) << "the save untouched";
    auto after = tree_of(G);
    // Erasing a key that isn't there does nothing, so this fits both outcomes.
    after.erase(std::string(BACKUP_FOLDER));  // the (empty) folder may stay
    EXPECT_EQ(after, before);
    EXPECT_TRUE(names_in(G + "/" + BACKUP_FOLDER).empty()) << "nothing of the backup left";
    // Step titles are logged with a leading "== ", so a log without one shows that the job ended
    // before its first step.
    EXPECT_FALSE(job_log_text().find("== ") != std::string::npos) << "no step began:\n" << job_log_text();
}
#endif
