// The install's entries in the desktop, without a job: the shortcuts (the
// Linux desktop entries checked by desktop-file-validate, the Windows .lnk
// read back through IShellLinkW), the desktop shortcut turned off and on,
// and the Apps & features entry read back with `reg query` under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#endif

#include "base/text.h"
#include "install/install.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

std::string shortcut_name() {
    char key[64], name[64];
    // The name is asked from the install code instead of being written out here, so the tests look
    // for the same entry that it makes.
    install_entry_names(key, sizeof key, name, sizeof name);
    return name;
}


// The default argument is evaluated on each call. A place without a path gives "", which callers
// must check before they use it.
std::string shortcut_at(int place, const std::string& name = shortcut_name()) {
    char path[PLATFORM_PATH_MAX];
    return platform_shortcut_path(place, name.c_str(), path, sizeof path) == 0 ? path : "";
}

// The game folder as the entries name it: backslashes.
std::string backslashed(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

#ifdef _WIN32
std::string entry_key() {
    char key[64], name[64];
    install_entry_names(key, sizeof key, name, sizeof name);
    return key;
}

struct LinkFields {
    std::string path, work_dir, icon;
};

std::string narrow(const wchar_t* w) {
    char buf[PLATFORM_PATH_MAX];
    // The length -1 converts up to and including the terminating zero, so buf is a complete string
    // when n is above 0. A failure returns 0 and becomes "".
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
    return n > 0 ? buf : "";
}

// Loads a .lnk through the shell's own reader.
bool read_link(const std::string& file, LinkFields* out) {
    // COM has to be started on this thread before the link object can be created, and is closed
    // again after the last Release.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    // Each step runs only if the one before it worked. After a failure the pointers not yet
    // reached are still null, which the checks before Release depend on.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))) &&
              SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
              SUCCEEDED(persist->Load(test_wide(file).c_str(), STGM_READ));
    wchar_t buf[PLATFORM_PATH_MAX];
    int icon_index = -1;
    // SLGP_RAWPATH asks for the path as stored in the link, without expanding variables. A field
    // that can't be read stays as the caller left it.
    if (ok && SUCCEEDED(link->GetPath(buf, PLATFORM_PATH_MAX, nullptr, SLGP_RAWPATH))) out->path = narrow(buf);
    if (ok && SUCCEEDED(link->GetWorkingDirectory(buf, PLATFORM_PATH_MAX))) out->work_dir = narrow(buf);
    if (ok && SUCCEEDED(link->GetIconLocation(buf, PLATFORM_PATH_MAX, &icon_index))) out->icon = narrow(buf);
    if (persist) persist->Release();
    if (link) link->Release();
    CoUninitialize();
    return ok;
}

// Line callback for platform_run_process: user points to the std::string that gathers the output,
// and each line gets its line end here.
int collect(const char* line, void* user) {
    *static_cast<std::string*>(user) += std::string(line) + "\n";
    return 0;
}

// `reg query` of the entry: value name -> "TYPE value"; empty when the key is missing.
std::map<std::string, std::string> reg_query_entry() {
    std::string out;
    std::string cmd = "reg query \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry_key() + "\"";
    std::map<std::string, std::string> values;
    // A missing key makes reg exit with an error, so the caller gets an empty map.
    if (platform_run_process(cmd.c_str(), nullptr, nullptr, collect, &out, nullptr) != 0) return values;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // For a last line without a line end, end is npos and substr cuts the oversized length
        // down to the rest of the text.
        std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        size_t name_at = line.find_first_not_of(' ');
        // Value lines are indented by exactly four spaces. The key line starts at column 0, and a
        // blank line gives npos.
        if (name_at != 4) continue;  // the key line and blank lines
        // Looks for the type instead of the first space, so a value name may itself hold spaces.
        // In "    NoModify    REG_DWORD    0x1", name_at is 4 and type_at is 12, and the map gets
        // NoModify -> "REG_DWORD 0x1".
        size_t type_at = line.find("    REG_", name_at);
        if (type_at == std::string::npos) continue;
        std::string rest = line.substr(type_at + 4);
        size_t gap = rest.find("    ");
        values[line.substr(name_at, type_at - name_at)] =
            gap == std::string::npos ? rest : rest.substr(0, gap) + " " + rest.substr(gap + 4);
    }
    return values;
}
#else
// desktop-file-validate's verdict: its exit code, and what it printed.
int validate(const std::string& file, std::string* said) {
    TempDir out;
    // Both output streams land in one file, so warnings are caught too. The paths stand in single
    // quotes and must not contain one.
    int rc = run_shell("desktop-file-validate '" + file + "' >'" + out.path + "/said' 2>&1");
    *said = read_bytes(out.path + "/said");
    return rc;
}
#endif

// A scratch game folder with a stand-alone launcher file of 8 bytes, which counts in the size test
// below. The destructor removes the shortcuts and the registry entry even when an ASSERT leaves
// the test early, because these live outside the scratch folder.
struct GameFolder {
    TempDir dir;
    std::string game = dir / "Games/Tarvelo Vorlix";
    GameFolder() {
        platform_make_dirs(game.c_str());
        write_bytes(game + "/Vorlix Launcher.exe", "launcher");
    }
    ~GameFolder() { install_remove_entries(); }
};

}  // namespace

TEST(DesktopEntries, ShortcutsPointAtTheCopyAndFollowTheDesktopSetting) {
    GameFolder g;
    // Both paths are worked out before anything is made, so the same ones serve to check that the
    // files appear and later vanish.
    std::string menu = shortcut_at(PLATFORM_SHORTCUT_MENU), desktop = shortcut_at(PLATFORM_SHORTCUT_DESKTOP);
    ASSERT_FALSE(menu.empty());
    ASSERT_FALSE(desktop.empty());
    ASSERT_EQ(install_make_shortcuts(g.game.c_str(), 1, 1), 0);
    ASSERT_TRUE(file_exists(menu)) << menu;
    ASSERT_TRUE(file_exists(desktop)) << desktop;
    std::string exe = backslashed(g.game) + "\\Vorlix Launcher.exe";
#ifdef _WIN32
    EXPECT_TRUE(text_ends_with(menu.c_str(), (shortcut_name() + ".lnk").c_str())) << menu;
    LinkFields link;
    ASSERT_TRUE(read_link(menu, &link));
    // Only the tail is compared, so another spelling of the scratch folder in front of it doesn't
    // matter.
    EXPECT_TRUE(text_ends_with(link.path.c_str(), "\\Games\\Tarvelo Vorlix\\Vorlix Launcher.exe")) << link.path;
    EXPECT_TRUE(text_ends_with(link.work_dir.c_str(), "\\Games\\Tarvelo Vorlix")) << link.work_dir;
    EXPECT_EQ(link.icon, exe);
#else
    for (const std::string& file : {menu, desktop}) {
        std::string said;
        EXPECT_EQ(validate(file, &said), 0) << file << "\n" << said;
        // The validator can print a warning or hint and still exit with 0, so the output has to be
        // empty as well.
        EXPECT_EQ(said, "") << file;
        std::string text = read_bytes(file);
        // The line ends on both sides pin the whole line: extra text before or after the value
        // would not match.
        EXPECT_NE(text.find("\nExec=\"" + g.game + "/Vorlix Launcher.exe\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nPath=" + g.game + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nIcon=" + g.game + "/launcher/vorlix.png\n"), std::string::npos) << text;
    }
    // These eight bytes are the signature that every PNG file starts with.
    EXPECT_EQ(read_bytes(g.game + "/launcher/vorlix.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
#endif
    EXPECT_EQ(install_set_desktop_shortcut(g.game.c_str(), 0), 0);
    EXPECT_FALSE(file_exists(desktop));
    EXPECT_TRUE(file_exists(menu));
    // Turning off what is already off counts as success, as does removing the entries twice
    // further down.
    EXPECT_EQ(install_set_desktop_shortcut(g.game.c_str(), 0), 0) << "already off";
    EXPECT_EQ(install_set_desktop_shortcut(g.game.c_str(), 1), 0);
    EXPECT_TRUE(file_exists(desktop));
    EXPECT_EQ(install_remove_entries(), 0);
    EXPECT_FALSE(file_exists(menu));
    EXPECT_FALSE(file_exists(desktop));
    EXPECT_EQ(install_remove_entries(), 0) << "nothing left to remove";
}

#ifndef _WIN32
// An Exec value is unescaped twice, first as a string of the file and then as a quoted argument. A
// dollar sign, quote or backtick therefore needs two backslashes in the file: \\$ becomes \$ and
// then $. A percent sign is doubled because a single one starts a field code. A line end can't be
// carried, so that path must be refused.
TEST(DesktopEntries, ProgramPathsThatNeedQuotingStayValid) {
    // Characters a desktop entry's Exec line treats specially, and one that it can't carry.
    const struct {
        const char* folder;
        const char* exec;  // the Exec value expected after the scratch folder
        bool ok;
    } cases[] = {
        {"plain", "plain/Vorlix Launcher.exe\"", true},
        {"cost $5", "cost \\\\$5/Vorlix Launcher.exe\"", true},
        {"100% sure", "100%% sure/Vorlix Launcher.exe\"", true},
        {"say \"hi\"", "say \\\\\"hi\\\\\"/Vorlix Launcher.exe\"", true},
        {"back`tick", "back\\\\`tick/Vorlix Launcher.exe\"", true},
        {"two\nlines", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        std::string game = dir / c.folder, exe = game + "/Vorlix Launcher.exe";
        // The shortcut is given pointers into exe and game, so both strings must live until it has
        // been made.
        PlatformShortcut s{"Vorlix quoting test", exe.c_str(), game.c_str(), "", "test"};
        std::string file = shortcut_at(PLATFORM_SHORTCUT_MENU, s.name);
        int rc = platform_shortcut_make(PLATFORM_SHORTCUT_MENU, &s);
        if (!c.ok) {
            EXPECT_EQ(rc, -1);
            // A refusal must not leave a file behind either.
            EXPECT_FALSE(file_exists(file));
            continue;
        }
        ASSERT_EQ(rc, 0);
        std::string said;
        EXPECT_EQ(validate(file, &said), 0) << said;
        std::string text = read_bytes(file);
        size_t at = text.find("\nExec=\"");
        ASSERT_NE(at, std::string::npos) << text;
        // The 7 skips the line end, Exec= and the opening quote. The search for the end starts at
        // at + 1 because at itself is a line end. The closing quote stays in exec, as the expected
        // values have it.
        std::string exec = text.substr(at + 7, text.find('\n', at + 1) - at - 7);
        EXPECT_TRUE(text_ends_with(exec.c_str(), c.exec)) << exec;
        // The cases share one entry name, so each removes its file before the next one checks for
        // its own.
        EXPECT_EQ(platform_shortcut_remove(PLATFORM_SHORTCUT_MENU, s.name), 0);
    }
}
#endif

TEST(DesktopEntries, AppsEntryCarriesEveryValueAndFollowsTheVersion) {
    GameFolder g;
    // The files add up to 8 + 10241 + 4096 = 14345 bytes, 9 more than 14 KiB. Rounding each file
    // up by itself would give 1 + 11 + 4 = 16, so the expected 15 shows that the sum is rounded.
    write_bytes(g.game + "/Tarvelo Vorlix.exe", std::string(10 * 1024 + 1, 'x'));
    platform_make_dirs((g.game + "/launcher/source").c_str());
    write_bytes(g.game + "/launcher/source/main.c", std::string(4096, 'y'));
    // 8 bytes of launcher, 10 KiB + 1 and 4 KiB: 15 KiB once rounded up.
    EXPECT_EQ(install_folder_kib(g.game.c_str()), 15u);
    ASSERT_EQ(install_write_entry(g.game.c_str(), "1.0.0"), 0);
#ifdef _WIN32
    std::string dir = backslashed(g.game), exe = dir + "\\Vorlix Launcher.exe";
    auto values = reg_query_entry();
    // The whole maps are compared, so an extra value fails as surely as a missing one. 0xf is the
    // 15 KiB from above.
    const std::map<std::string, std::string> expected = {
        {"DisplayName", "REG_SZ Tarvelo Vorlix"},
        {"DisplayVersion", "REG_SZ 1.0.0"},
        {"Publisher", "REG_SZ Tarvelo Vorlix"},
        {"DisplayIcon", "REG_SZ " + exe},
        {"InstallLocation", "REG_SZ " + dir},
        {"EstimatedSize", "REG_DWORD 0xf"},
        {"NoModify", "REG_DWORD 0x1"},
        {"NoRepair", "REG_DWORD 0x1"},
        {"UninstallString", "REG_SZ \"" + exe + "\" --uninstall-dialog"},
        {"QuietUninstallString", "REG_SZ \"" + exe + "\" --uninstall --keep-save --dir \"" + dir + "\""},
    };
    EXPECT_EQ(values, expected);
    // Writing again replaces the version under the same key.
    ASSERT_EQ(install_write_entry(g.game.c_str(), "1.1.0"), 0);
    EXPECT_EQ(reg_query_entry()["DisplayVersion"], "REG_SZ 1.1.0");
    EXPECT_EQ(install_remove_entries(), 0);
    EXPECT_TRUE(reg_query_entry().empty());
#endif
}
