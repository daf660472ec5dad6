// The launcher's own window on Windows (SDL's windows driver, under Wine in
// the tests): a sizing border, typed text of any script, and the resources
// of the built executable.
#include <gtest/gtest.h>

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>
#include <vector>

#include "core/launcher.h"
#include "support/test_support.h"

namespace {

// One launcher window for the whole suite: under Wine a second SDL start in
// the same process takes minutes.
struct LauncherWindow : ::testing::Test {
    static inline TempDir* dir = nullptr;
    static inline HWND hwnd = nullptr;
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::string exe = dir->path + "\\Vorlix Launcher.exe";
        write_bytes(*dir / "Vorlix Launcher.exe", "MZ");
        const char* args[] = {"launcher"};
        launcher_init_state(&g_launcher, 1, const_cast<char**>(args), exe.c_str());
        if (launcher_init_window(&g_launcher) != 0) return;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(g_launcher.window, &info)) hwnd = info.info.win.window;
    }
    static void TearDownTestSuite() {
        launcher_shutdown(&g_launcher);
        delete dir;
    }
    void SetUp() override { ASSERT_NE(hwnd, nullptr) << "the launcher's window did not open: " << SDL_GetError(); }
};

}  // namespace

// The window in design units times the DPI scale (run at 96, 144 and 192 DPI
// by launcher_dpi_wine.sh, which names the DPI in VORLIX_EXPECT_DPI), and the
// hit test on its physical pixels: the drag strip, a resize edge, the close button.
TEST_F(LauncherWindow, TheWindowIsTheDesignSizeTimesTheDpiScale) {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    if (const char* want = getenv("VORLIX_EXPECT_DPI")) {
        ASSERT_EQ(dpi, atoi(want)) << "the prefix's LogPixels did not take";
    }
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, MulDiv(960, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(540, dpi, 96));
    struct Case {
        int x, y;  // design units
        LRESULT want;
    } cases[] = {{480, 10, HTCAPTION}, {915, 35, HTCLIENT}, {480, 300, HTCLIENT}};
    for (const Case& c : cases) {
        POINT p = {MulDiv(c.x, dpi, 96), MulDiv(c.y, dpi, 96)};
        ClientToScreen(hwnd, &p);
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), c.want) << c.x << "," << c.y;
    }
    POINT edge = {client.right - 2, client.bottom / 2};  // inside the 6-unit border
    ClientToScreen(hwnd, &edge);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y)), HTRIGHT);
    // The sizing rule's minimum is 960 x 540 design units at this DPI too.
    RECT outer;
    GetWindowRect(hwnd, &outer);
    RECT r = {outer.left, outer.top, outer.left + 500, outer.top + 300};
    SendMessageW(hwnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right - r.left - ((outer.right - outer.left) - client.right), MulDiv(960, dpi, 96));
}

TEST_F(LauncherWindow, TheBorderlessWindowHasASizingBorderThatKeeps16By9) {
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME);  // else edge drags do nothing
    RECT outer;
    GetWindowRect(hwnd, &outer);
    RECT r = {outer.left, outer.top, outer.left + 1010, outer.top + 300};  // a corner drag
    SendMessageW(hwnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1010);
    EXPECT_EQ(client.bottom, 1010 * 9 / 16);
}

TEST_F(LauncherWindow, TypedTextOfAnyScriptReachesSdlUnchanged) {
    EXPECT_TRUE(IsWindowUnicode(hwnd));
    SDL_StartTextInput();
    const char* texts[] = {"\xD0\x96", "\xE4\xB8\xAD", "\xCE\xA9", "\xD7\x90", "\xE3\x81\x82"};  // Ж 中 Ω א あ
    for (const char* text : texts) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (wchar_t unit : test_wide(text)) PostMessageW(hwnd, WM_CHAR, unit, 1);
        std::string got;
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) got += e.text.text;
        EXPECT_EQ(got, text);
    }
    SDL_StopTextInput();
}

// ---- the executable's resources -------------------------------------------------------

struct ExeResources : ::testing::Test {
    std::wstring exe = test_wide(test_program_path(LAUNCHER_EXE));
};

TEST_F(ExeResources, ManifestDeclaresTheSystemsAndPerMonitorDpiAwareness) {
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr) << GetLastError();
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(res, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(m, res)));
    std::string manifest(data, SizeofResource(m, res));
    FreeLibrary(m);
    for (const char* want : {
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
             ">PerMonitorV2, PerMonitor</dpiAwareness>",
             ">true/pm</dpiAware>",
             "level=\"asInvoker\"",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
         })
        EXPECT_NE(manifest.find(want), std::string::npos) << want;
}

TEST_F(ExeResources, VersionStrings) {
    DWORD handle = 0, size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    struct Want {
        const wchar_t* name;
        const wchar_t* value;
    } wants[] = {
        {L"CompanyName", L"Tarvelo Vorlix Launcher Project"},
        {L"LegalCopyright", L"Copyright (C) 2026 Tarvelo Vorlix Launcher Project"},
        {L"FileDescription", L"Tarvelo Vorlix Launcher"},
        {L"ProductName", L"Tarvelo Vorlix"},
        {L"OriginalFilename", L"Vorlix Launcher.exe"},
        {L"FileVersion", L"1.0.0"},
        {L"ProductVersion", L"1.0.0"},
    };
    for (const auto& w : wants) {
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + w.name;
        wchar_t* value = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len)) << key.size();
        EXPECT_EQ(std::wstring(value), w.value);
    }
}
