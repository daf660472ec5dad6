// Windows-only cases of the platform layer: the subclassed window procedure
// on a real SDL window (skipped when there is no display), walk-ups that end
// at a drive root, folder links inside a removed tree (skipped where no kind
// of link can be made; under Wine 8 only the host's own links can), and the self-delete command with names that mean something
// to cmd.exe.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The full Windows form of a test path ("Z:\..." under Wine).
std::string full_path(const std::string& p) {
    wchar_t out[2048];
    DWORD n = GetFullPathNameW(test_wide(p).c_str(), 2048, out, nullptr);
    std::string s(n * 3 + 1, '\0');
    s.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, out, -1, s.data(), static_cast<int>(s.size()),
                                                     nullptr, nullptr)) - 1);
    return s;
}

bool wait_until(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Makes `link` a junction (mount point) to the folder `target`.
bool make_junction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring sub = L"\\??\\" + target;
    // REPARSE_DATA_BUFFER for a mount point: substitute name, then print name.
    std::vector<BYTE> buf(8 + 8 + (sub.size() + 1 + target.size() + 1) * sizeof(wchar_t));
    auto put16 = [&](size_t at, size_t v) { buf[at] = BYTE(v); buf[at + 1] = BYTE(v >> 8); };
    *reinterpret_cast<DWORD*>(buf.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    put16(4, buf.size() - 8);
    put16(8, 0);
    put16(10, sub.size() * sizeof(wchar_t));
    put16(12, (sub.size() + 1) * sizeof(wchar_t));
    put16(14, target.size() * sizeof(wchar_t));
    memcpy(buf.data() + 16, sub.c_str(), (sub.size() + 1) * sizeof(wchar_t));
    memcpy(buf.data() + 16 + (sub.size() + 1) * sizeof(wchar_t), target.c_str(),
           (target.size() + 1) * sizeof(wchar_t));
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr,
                              0, &got, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok;
}

// Under Wine: runs a program of the host (Wine starts those too) with the
// host's names for the given Windows paths as its arguments. Its handle can't
// be waited on, so done() is polled. False when not under Wine.
bool run_host(const char* program, const std::vector<std::wstring>& paths, const std::function<bool()>& done) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) return false;
    std::string cmd = program;
    for (const auto& p : paths) {
        char* name = to_unix(p.c_str());
        if (!name) return false;
        cmd += std::string(" \"") + name + "\"";
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return wait_until(done, 5);
}

// Under Wine: makes `link` a symbolic link of the host's file system, which
// Wine shows as a folder reparse point, as Windows shows a folder symbolic
// link. (Wine 8 makes neither junctions nor symbolic links of its own.)
bool make_host_link(const std::wstring& link, const std::wstring& target) {
    return run_host("/bin/ln -s", {target, link},
                    [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Removes a folder link of any kind without entering it.
void remove_link(const std::string& link) {
    std::wstring w = test_wide(full_path(link));
    if (RemoveDirectoryW(w.c_str()) || DeleteFileW(w.c_str())) return;
    run_host("/bin/rm", {w}, [&] { return GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// Makes a folder link at `link` and checks that it really is one (Wine's
// CreateSymbolicLinkW reports success without making anything).
bool make_link(bool (*make)(const std::wstring&, const std::wstring&), const std::string& link,
               const std::wstring& target) {
    if (!make(test_wide(full_path(link)), target)) return false;
    DWORD a = GetFileAttributesW(test_wide(link).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// ---- the window ---------------------------------------------------------------------

struct SdlWindow : ::testing::Test {
    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;
    void SetUp() override {
        SDL_SetHint("SDL_BORDERLESS_RESIZABLE_STYLE", "1");  // a sizing border, as the launcher's window has
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        window = SDL_CreateWindow("t", 0, 0, 960, 540, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
        if (!window) GTEST_SKIP() << "no window: " << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        hwnd = info.info.win.window;
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Sends WM_SIZING for an edge with a proposed outer rectangle; returns the result.
    RECT sizing(int edge, RECT r, LRESULT* result) {
        *result = SendMessageW(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
        return r;
    }
};

TEST_F(SdlWindow, SizingKeeps16By9AndTheIconIsSet) {
    ASSERT_EQ(platform_window_setup(window), 0);
    ASSERT_EQ(platform_window_setup(window), 0);  // a second call must not loop the procedure onto itself
    ASSERT_TRUE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME);
    RECT outer, client;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    long fw = (outer.right - outer.left) - client.right, fh = (outer.bottom - outer.top) - client.bottom;

    // Each proposed rectangle, once applied, must give a 16:9 client area of
    // at least 960 x 540 (SDL's borderless window has no visible frame even
    // with a sizing border in its style). Sizes stay within Wine's 1024 x 768
    // test screen, which bounds a window.
    struct Case {
        int edge;
        RECT proposed;
        long want_w, want_h;
    } cases[] = {
        {WMSZ_RIGHT, {100, 100, 100 + 1024 + fw, 100 + 300}, 1024, 576},
        {WMSZ_BOTTOMRIGHT, {100, 100, 100 + 1000 + fw, 100 + 700}, 1000, 562},
        {WMSZ_BOTTOM, {100, 100, 100 + 500, 100 + 558 + fh}, 992, 558},
        {WMSZ_TOPLEFT, {0, 0, 500, 500}, 960, 540},  // below the minimum, anchored bottom-right
    };
    for (const auto& c : cases) {
        LRESULT rc = 0;
        RECT r = sizing(c.edge, c.proposed, &rc);
        EXPECT_EQ(rc, TRUE);
        if (c.edge == WMSZ_TOPLEFT) {
            EXPECT_EQ(r.right, 500);
            EXPECT_EQ(r.bottom, 500);
        } else {
            EXPECT_EQ(r.top, 100) << c.edge;
        }
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, c.want_w) << c.edge;
        EXPECT_EQ(client.bottom, c.want_h) << c.edge;
    }

    // Everything else still reaches SDL's own procedure, which turns WM_CLOSE into an event.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    bool closed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        closed |= e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
}

// ---- walk-ups to the drive root -------------------------------------------------------

TEST(PlatformWin32Files, WalkUpsStopAtTheDriveRoot) {
    DWORD drives = GetLogicalDrives();
    char missing = 0;
    for (char d = 'Q'; d <= 'Y' && !missing; d++)
        if (!(drives & (1u << (d - 'A')))) missing = d;
    ASSERT_NE(missing, 0);
    std::string gone = std::string(1, missing) + ":\\vorlix\\a\\b";
    EXPECT_EQ(platform_dir_writable(gone.c_str()), 0);
    EXPECT_EQ(platform_free_space(gone.c_str()), PLATFORM_FREE_SPACE_UNKNOWN);

    // Only the root of C: exists: that root is asked and tested.
    std::string top = "C:\\vorlix_walk_" + std::to_string(GetCurrentProcessId());
    std::string deep = top + "\\not\\there";
    EXPECT_EQ(platform_dir_writable(deep.c_str()), 1);
    EXPECT_FALSE(platform_path_exists(top.c_str()));
    EXPECT_NE(platform_free_space(deep.c_str()), PLATFORM_FREE_SPACE_UNKNOWN);

    EXPECT_EQ(platform_make_dirs((deep + "/three").c_str()), 0);
    EXPECT_TRUE(platform_is_dir((deep + "\\three").c_str()));
    EXPECT_EQ(platform_remove_tree(top.c_str()), 0);
    EXPECT_FALSE(platform_path_exists(top.c_str()));
}

// ---- removal through links ------------------------------------------------------------

TEST(PlatformWin32Files, RemoveTreeRemovesFolderLinksWithoutEnteringThem) {
    struct Kind {
        const char* name;
        bool (*make)(const std::wstring& link, const std::wstring& target);
        bool removable;  // Wine can't remove a host link: it stays, and only it
    } kinds[] = {
        {"junction", make_junction, true},
        {"symbolic link", [](const std::wstring& link, const std::wstring& target) {
             return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                        SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */) != 0;
         }, true},
        {"host symbolic link under Wine", make_host_link, false},
    };
    int made = 0;
    for (const auto& kind : kinds) {
        TempDir t;
        fs::create_directories(t / "kept/inner");
        ASSERT_TRUE(write_bytes(t / "kept/inner/keep.txt", "x"));
        fs::create_directories(t / "tree/sub/deeper");
        ASSERT_TRUE(write_bytes(t / "tree/sub/deeper/own.txt", "x"));
        std::wstring target = test_wide(full_path(t / "kept"));
        if (!make_link(kind.make, t / "tree/sub/link", target)) {  // not supported here
            printf("no %s can be made here\n", kind.name);
            continue;
        }
        made++;

        EXPECT_EQ(platform_remove_tree((t.path + "\\tree").c_str()), kind.removable ? 0 : -1) << kind.name;
        EXPECT_EQ(file_exists(t / "tree"), !kind.removable) << kind.name;
        EXPECT_FALSE(file_exists(t / "tree/sub/deeper")) << kind.name;
        EXPECT_TRUE(file_exists(t / "kept/inner/keep.txt")) << kind.name;
        if (!kind.removable) remove_link(t / "tree/sub/link");

        // A link given as the top folder is refused and its target left alone.
        ASSERT_TRUE(make_link(kind.make, t / "top", target)) << kind.name;
        EXPECT_EQ(platform_remove_tree((t.path + "\\top").c_str()), -1) << kind.name;
        EXPECT_TRUE(file_exists(t / "kept/inner/keep.txt")) << kind.name;
        remove_link(t / "top");  // TempDir's clean-up would follow a link it can't tell from a folder
    }
    if (made == 0) GTEST_SKIP() << "no kind of folder link can be made here";
}

// ---- self-delete -----------------------------------------------------------------------

// Game folders whose names are command syntax or variable references to
// cmd.exe; each must be removed as named, and nothing else may be touched.
TEST(PlatformWin32SelfDelete, NamesAreNeverParsedByCmd) {
    TempDir t;
    SetEnvironmentVariableW(L"VORLIX_DECOY", L"decoy");
    std::vector<std::string> names = {
        "plain",
        "g & mkdir pwned ^ $(mkdir pwned) (a) ; , = 'q' end",
        "100% a!b c^^ %",
    };
    // Wine's cmd expands the text a variable expanded to once more; Windows'
    // cmd never does, so these two only mean something on Windows.
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!wine) names.insert(names.end(), {"x %VORLIX_DECOY% y", "x !VORLIX_DECOY! y"});
    // Where a wrongly expanded name would point.
    fs::create_directories(fs::u8path(t / "x decoy y/launcher"));
    ASSERT_TRUE(write_bytes(t / "x decoy y/Vorlix Launcher.exe", "MZ"));
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    std::string pwned = std::string(temp) + "pwned";
    RemoveDirectoryA(pwned.c_str());

    for (const auto& name : names) {
        std::string game = full_path(t / name);
        fs::create_directories(fs::u8path(game) / "launcher");
        ASSERT_TRUE(write_bytes(game + "\\Vorlix Launcher.exe", "MZ")) << name;
        ASSERT_EQ(platform_schedule_self_delete((game + "\\Vorlix Launcher.exe").c_str(), game.c_str()), 1);
    }
    // A game folder that keeps a save loses only the launcher and its folder.
    std::string busy = full_path(t / "busy & game");
    fs::create_directories(fs::u8path(busy) / "launcher");
    ASSERT_TRUE(write_bytes(busy + "\\Vorlix Launcher.exe", "MZ"));
    ASSERT_TRUE(write_bytes(busy + "\\tr2.sav", "save"));
    ASSERT_EQ(platform_schedule_self_delete((busy + "\\Vorlix Launcher.exe").c_str(), busy.c_str()), 1);

    for (const auto& name : names)
        EXPECT_TRUE(wait_until([&] { return !file_exists(t / name); }, 30)) << name;
    EXPECT_TRUE(wait_until([&] { return !file_exists(busy + "\\launcher"); }, 30));
    EXPECT_FALSE(file_exists(busy + "\\Vorlix Launcher.exe"));
    EXPECT_EQ(read_bytes(busy + "\\tr2.sav"), "save");
    EXPECT_TRUE(file_exists(t / "x decoy y/Vorlix Launcher.exe"));
    EXPECT_TRUE(file_exists(t / "x decoy y/launcher"));
    EXPECT_FALSE(file_exists(pwned));
    EXPECT_FALSE(file_exists(t / "pwned"));
}
