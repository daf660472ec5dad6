// Win32 backend of the platform layer.
//
// Text crosses the seam as UTF-8 and is converted to UTF-16 at each call
// (invalid UTF-8 or text over its limit makes the operation fail); text from
// the OS is converted back into the caller's buffer, which stays untouched
// when the result does not fit. Paths may use '/' or '\': the walk-ups below
// treat both as separators.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <dbghelp.h>
#include <fcntl.h>
#include <io.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform_internal.h"

namespace {

constexpr size_t WIN_TITLE_MAX = 256;     // UTF-16 units, terminator included
constexpr size_t WIN_MESSAGE_MAX = 2048;
constexpr size_t WIN_SAVED_PATH_MAX = 16384;

// UTF-8 → UTF-16 into out[units]. False for null, invalid or overlong text.
bool win_widen(const char* s, wchar_t* out, size_t units) {
    if (!s || units == 0) return false;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, out, static_cast<int>(units));
    return n > 0;
}

// UTF-8 → UTF-16 of any length; empty for null or invalid text.
std::wstring win_widen(const char* s) {
    if (!s) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n) - 1);
    return w;
}

// UTF-16 → UTF-8 into buf[size]. Returns the bytes written without the
// terminator; 0 (buf untouched) when it does not fit.
size_t win_narrow(const wchar_t* w, char* buf, size_t size) {
    if (!w || !buf || size == 0) return 0;
    int need = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0 || static_cast<size_t>(need) > size) return 0;
    WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, need, nullptr, nullptr);
    return static_cast<size_t>(need) - 1;
}

// A caller's path in UTF-16. ok is false for a null, overlong or invalid path.
struct WinPath {
    wchar_t s[PLATFORM_PATH_MAX];
    bool ok = false;
    explicit WinPath(const char* path) {
        s[0] = L'\0';
        ok = plat_path_ok(path) && win_widen(path, s, PLATFORM_PATH_MAX);
    }
};

// A caller's path in UTF-8 with every '/' turned into '\', for the walk-ups.
using BackslashPath = PlatSepPath;

// Closes a kernel handle on every path.
struct HandleGuard {
    HANDLE h = nullptr;
    ~HandleGuard() { reset(); }
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// Releases a COM interface on every path.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() { if (p) p->Release(); }
    T* operator->() const { return p; }
};

DWORD win_attributes(const char* path) {
    WinPath p(path);
    return p.ok ? GetFileAttributesW(p.s) : INVALID_FILE_ATTRIBUTES;
}

int win_exists(const char* path) { return win_attributes(path) != INVALID_FILE_ATTRIBUTES; }

// plat_nearest_existing for a backslash path (it ends on a missing drive).
bool win_nearest_existing(char* buf, size_t size) {
    return plat_nearest_existing(buf, size, win_exists, '\\');
}

}  // namespace

// ---- [SECTION] the running program ---------------------------------------------------

size_t platform_exe_path(char* buf, size_t size) {
    wchar_t w[PLATFORM_PATH_MAX];
    DWORD n = GetModuleFileNameW(nullptr, w, PLATFORM_PATH_MAX);
    if (n == 0 || n >= PLATFORM_PATH_MAX) return 0;  // failed or cut short
    return win_narrow(w, buf, size);
}

int platform_default_install_dir(char* buf, size_t size) {
    return text_format(buf, size, "%s", "C:\\Games\\Tarvelo Vorlix") ? 0 : -1;
}

int platform_system_version(char* buf, size_t size) {
    // RtlGetVersion tells the truth where GetVersionEx answers for the manifest.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersionFn = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get_version = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    auto wine_version = ntdll ? reinterpret_cast<WineVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))) : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!get_version || get_version(&v) != 0) return text_format(buf, size, "unknown system") ? 0 : -1;
    const char* wine = wine_version ? wine_version() : nullptr;
    return text_format(buf, size, "Windows %lu.%lu (build %lu)%s%s", v.dwMajorVersion, v.dwMinorVersion,
                       v.dwBuildNumber, wine ? " under Wine " : "", wine ? wine : "")
               ? 0
               : -1;
}

int platform_cpu_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 2;
}

unsigned long platform_process_id() { return GetCurrentProcessId(); }

void platform_attach_console() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;  // redirected
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* f = nullptr;
    freopen_s(&f, "CONOUT$", "w", stdout);
    freopen_s(&f, "CONOUT$", "w", stderr);
}

static std::atomic<int>* win_interrupt_flag = nullptr;

static BOOL WINAPI win_on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (win_interrupt_flag) win_interrupt_flag->store(1);
    return TRUE;
}

void platform_catch_interrupt(std::atomic<int>* flag) {
    win_interrupt_flag = flag;
    SetConsoleCtrlHandler(win_on_console_event, TRUE);
}

// ---- [SECTION] files and folders -----------------------------------------------------

int platform_path_exists(const char* path) { return win_exists(path) ? 1 : 0; }

int platform_is_dir(const char* path) {
    DWORD a = win_attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int platform_make_dirs(const char* path) {
    WinPath p(path);
    if (!p.ok) return -1;
    wchar_t* s = p.s;
    for (size_t i = 1;; i++) {
        wchar_t c = s[i];
        if (c != L'/' && c != L'\\' && c != L'\0') continue;
        bool bare_drive = i == 2 && s[1] == L':';
        if (!bare_drive) {
            s[i] = L'\0';
            CreateDirectoryW(s, nullptr);  // exists already, no access: ignored
            s[i] = c;
        }
        if (c == L'\0') break;
    }
    return 0;
}

FILE* platform_open_file(const char* path, const char* mode) {
    WinPath p(path);
    // 'N' (_O_NOINHERIT) after the first letter: no child process ever
    // inherits the stream.
    char with_n[10];
    wchar_t m[10];
    if (!p.ok || !mode || !mode[0] || strlen(mode) > 7 ||
        !text_format(with_n, sizeof with_n, "%cN%s", mode[0], mode + 1) || !win_widen(with_n, m, 10))
        return nullptr;
    FILE* f = _wfopen(p.s, m);
    // Reading takes files on disk only, never a device such as CON or a pipe.
    if (f && mode[0] == 'r' && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        fclose(f);
        return nullptr;
    }
    return f;
}

bool plat_sys_copy_new(const char* from, const char* to) {
    WinPath a(from), b(to);
    return a.ok && b.ok && CopyFileW(a.s, b.s, TRUE /* the target must not exist */);
}

int platform_delete_file(const char* path) {
    WinPath p(path);
    if (!p.ok) return -1;
    SetFileAttributesW(p.s, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(p.s) ? 0 : -1;
}

int platform_remove_empty_dir(const char* path) {
    WinPath p(path);
    return p.ok && RemoveDirectoryW(p.s) ? 0 : -1;
}

// One folder on the way down from the top of a removal.
struct WinLevel {
    std::vector<std::wstring> todo;  // sub-folders found by the last look, not entered yet
    std::set<std::wstring> kept;     // entries that could not go: not tried again
};

// Sub-folders taken from one look at a folder; when they are done the
// folder is read again (what went is gone by then).
constexpr size_t WIN_TODO_BATCH = 32;

// Looks through the folder once (pattern "<dir>\*"): removes every file and
// folder link in it (attributes set to normal first) and notes up to
// WIN_TODO_BATCH real sub-folders to enter. Entries that can't go are kept
// and counted in *failures. Returns the number of sub-folders noted.
static size_t win_sweep_dir(const std::wstring& dir, WinLevel* here, int* failures) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;  // unreadable: its removal fails and counts
    do {
        const wchar_t* name = fd.cFileName;
        if (!wcscmp(name, L".") || !wcscmp(name, L"..") || here->kept.count(name)) continue;
        DWORD a = fd.dwFileAttributes;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (here->todo.size() < WIN_TODO_BATCH) here->todo.emplace_back(name);
            continue;
        }
        // A file, or a junction or symbolic link to a folder: removed as a link, never entered.
        std::wstring child = dir + L"\\" + name;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        BOOL ok = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(child.c_str()) : DeleteFileW(child.c_str());
        if (!ok) {
            here->kept.insert(name);
            (*failures)++;
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return here->todo.size();
}

// Removes everything in dir and then dir, however deep: it goes down into one
// sub-folder at a time with one search open, so neither open searches nor
// stack frames grow with the depth. Returns the number of failures.
static int win_remove_tree_from(std::wstring dir) {
    int failures = 0;
    std::vector<WinLevel> levels(1);
    for (;;) {
        WinLevel* here = &levels.back();
        size_t noted = here->todo.empty() ? win_sweep_dir(dir, here, &failures) : here->todo.size();
        if (noted > 0) {
            dir += L"\\" + here->todo.back();
            here->todo.pop_back();
            levels.emplace_back();
            continue;
        }
        // Nothing more can go from this folder: remove it and climb back.
        bool removed = RemoveDirectoryW(dir.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;  // or gone meanwhile
        if (!removed) failures++;
        if (levels.size() == 1) break;
        size_t cut = dir.rfind(L'\\');
        std::wstring name = dir.substr(cut + 1);
        dir.resize(cut);
        levels.pop_back();
        if (!removed) levels.back().kept.insert(name);
    }
    return failures;
}

// The "\\?\" form of a path, which has no length limit below 32767 units,
// so that a tree nested deeper than MAX_PATH can still be removed.
static std::wstring win_extended_path(const wchar_t* path) {
    DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path, n, full.data(), nullptr);
    full.resize(n);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

int platform_remove_tree(const char* path) {
    WinPath p(path);
    if (!p.ok) return -1;
    DWORD a = GetFileAttributesW(p.s);
    if (a == INVALID_FILE_ATTRIBUTES) return 0;
    // A plain file stays, and so does a link given as the top folder: removing
    // through it would empty the folder it points to. Junctions, folder links
    // and volume mount points are all reparse points and are never entered.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
    return win_remove_tree_from(win_extended_path(p.s)) == 0 ? 0 : -1;
}

int platform_replace_file(const char* from, const char* to) {
    WinPath a(from), b(to);
    return a.ok && b.ok && MoveFileExW(a.s, b.s, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int platform_move_aside(const char* path) {
    WinPath p(path);
    if (!p.ok) return -1;
    wchar_t old[PLATFORM_PATH_MAX + 4];
    if (swprintf(old, PLATFORM_PATH_MAX + 4, L"%ls.old", p.s) < 0) return -1;
    DeleteFileW(old);
    return MoveFileExW(p.s, old, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

// ---- [SECTION] what the shared operations ask of this backend ----------------------

int plat_sys_exists(const char* path) { return win_exists(path); }

bool plat_sys_make_dir(const char* path) {
    WinPath p(path);
    return p.ok && CreateDirectoryW(p.s, nullptr);
}

bool plat_sys_remove_dir(const char* path) {
    WinPath p(path);
    return p.ok && RemoveDirectoryW(p.s);
}

bool plat_sys_free_bytes(const char* path, uint64_t* out) {
    WinPath p(path);
    ULARGE_INTEGER avail;
    if (!p.ok || !GetDiskFreeSpaceExW(p.s, &avail, nullptr, nullptr)) return false;
    *out = avail.QuadPart;
    return true;
}

int plat_sys_is_regular(const char* path) {
    DWORD a = win_attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ? 1 : 0;
}

int platform_mark_executable(const char*) { return 0; }  // Windows runs files by their name

uint64_t platform_file_time(const char* path) {
    WinPath p(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!p.ok || !GetFileAttributesExW(p.s, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// ---- [SECTION] durable saves ----------------------------------------------------------

FILE* platform_create_file(const char* path, const char*) {
    WinPath p(path);
    if (!p.ok) return nullptr;
    HANDLE h = CreateFileW(p.s, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
}

int platform_flush_to_disk(FILE* f) {
    if (!f || fflush(f) != 0) return -1;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) ? 0 : -1;
}

int platform_sync_folder(const char* path) { return plat_path_ok(path) ? 0 : -1; }

int platform_link_target(const char* path, char* out, size_t size) {
    if (!plat_path_ok(path) || text_copy(out, size, path) != strlen(path)) return -1;
    return 0;
}

// ---- [SECTION] one job per folder ----------------------------------------------------

struct PlatformLock {
    HANDLE h;
};

PlatformLock* platform_lock_file(const char* path, int* held_elsewhere) {
    if (held_elsewhere) *held_elsewhere = 0;
    WinPath p(path);
    if (!p.ok) return nullptr;
    // Shared for deletion so that the holder can delete it while holding it;
    // a file whose deletion is pending can't be opened (access denied): held.
    HANDLE h = CreateFileW(p.s, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (held_elsewhere) *held_elsewhere = GetLastError() == ERROR_ACCESS_DENIED && plat_sys_exists(path) ? 1 : 0;
        return nullptr;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (held_elsewhere) *held_elsewhere = GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 0;
        CloseHandle(h);
        return nullptr;
    }
    return new PlatformLock{h};
}

void platform_unlock_file(PlatformLock* lock, int remove) {
    if (!lock) return;
    if (remove) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(lock->h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(lock->h);  // releases the lock; a pending deletion happens now
    delete lock;
}

int platform_list_folder(const char* path, void (*on_name)(const char* name, void* user), void* user) {
    WinPath p(path);
    if (!p.ok) return -1;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((std::wstring(p.s) + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return -1;
    do {
        char name[PLATFORM_PATH_MAX];
        if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0 &&
            win_narrow(fd.cFileName, name, sizeof name) > 0)
            on_name(name, user);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return 0;
}

int platform_process_running(unsigned long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 0;
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return ok && code == STILL_ACTIVE ? 1 : 0;
}

// ---- [SECTION] dialogs and the shell -------------------------------------------------

int platform_pick_rom(const char* title, char* buf, size_t size) {
    wchar_t wtitle[WIN_TITLE_MAX];
    if (!buf || size == 0 || !win_widen(title ? title : "", wtitle, WIN_TITLE_MAX)) return 0;
    wchar_t file[PLATFORM_PATH_MAX] = {0};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = L"GBA ROM (*.gba)\0*.gba\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PLATFORM_PATH_MAX;
    ofn.lpstrTitle = wtitle;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return 0;
    return win_narrow(file, buf, size) > 0 ? 1 : 0;
}

// Shows the folder dialog; true with the chosen folder in buf.
static bool win_folder_dialog(const wchar_t* title, char* buf, size_t size) {
    ComPtr<IFileOpenDialog> dlg;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dlg.p))))
        return false;
    FILEOPENDIALOGOPTIONS opts = 0;
    dlg->GetOptions(&opts);
    dlg->SetOptions(opts | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dlg->SetTitle(title);
    dlg->SetOkButtonLabel(L"Install here");
    BackslashPath start(buf);
    wchar_t wstart[PLATFORM_PATH_MAX];
    if (start.ok && start.s[0] && win_nearest_existing(start.s, sizeof start.s) &&
        win_widen(start.s, wstart, PLATFORM_PATH_MAX)) {
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(wstart, nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&folder.p))))
            dlg->SetFolder(folder.p);
    }
    if (dlg->Show(nullptr) != S_OK) return false;
    ComPtr<IShellItem> chosen;
    if (FAILED(dlg->GetResult(&chosen.p))) return false;
    wchar_t* name = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &name))) return false;
    bool ok = win_narrow(name, buf, size) > 0;
    CoTaskMemFree(name);
    return ok;
}

int platform_pick_folder(const char* title, char* buf, size_t size) {
    wchar_t wtitle[WIN_TITLE_MAX];
    if (!buf || size == 0 || !win_widen(title ? title : "", wtitle, WIN_TITLE_MAX)) return 0;
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool chosen = win_folder_dialog(wtitle, buf, size);
    if (SUCCEEDED(init)) CoUninitialize();
    return chosen ? 1 : 0;
}

static void win_shell(const wchar_t* verb, const char* target) {
    std::vector<wchar_t> w(PLATFORM_CMDLINE_MAX);
    if (target && *target && win_widen(target, w.data(), w.size()))
        ShellExecuteW(nullptr, verb, w.data(), nullptr, nullptr, SW_SHOWNORMAL);
}

int platform_shell_open(const char* url, char*, size_t) {
    if (!platform_shell_address_allowed(url)) {
        fprintf(stderr, "Vorlix Launcher: not opening \"%s\": only https addresses of the game's own pages are opened\n",
                url ? url : "");
        return 0;
    }
    win_shell(L"open", url);
    return 1;
}

int platform_shell_explore(const char* folder, char*, size_t) {
    win_shell(L"explore", folder);
    return 1;
}

int platform_shell_open_file(const char* path, char* msg, size_t msg_size) {
    if (!plat_local_file_openable(path, msg, msg_size)) return 0;
    PlatSepPath p(path);
    win_shell(L"open", p.s);
    return 1;
}

// ---- [SECTION] crash reports ---------------------------------------------------------

// The filter runs on the faulting thread with the heap possibly damaged: it
// writes into fixed buffers and files opened by hand, and only dbghelp (for
// the dump and the stack walk) may allocate.
namespace {

struct WinCrash {
    char folder[PLATFORM_PATH_MAX];  // '\' separators
    char heading[256];
    volatile LONG entered;
};
WinCrash g_win_crash;

const char* win_exception_name(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    default: return "exception";
    }
}

// "<stem><ending>" as UTF-16. False when it does not convert.
bool win_crash_name(const char* stem, const char* ending, wchar_t* out, size_t units) {
    char name[PLATFORM_PATH_MAX + 16];
    size_t len = 0;
    plat_put(name, sizeof name, &len, stem);
    plat_put(name, sizeof name, &len, ending);
    return win_widen(name, out, units);
}

// Writes a complete file: "<final>.partial" first, renamed when all of it is on disk.
bool win_crash_commit(const wchar_t* partial, const wchar_t* final_name, HANDLE h, bool ok) {
    ok = FlushFileBuffers(h) && ok;
    CloseHandle(h);
    if (ok && MoveFileExW(partial, final_name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(partial);
    return false;
}

// One line per frame: address, module+offset and, where dbghelp knows it, the symbol.
void win_crash_stack(char* text, size_t size, size_t* len, CONTEXT* context) {
#if defined(__x86_64__) || defined(_M_X64)
    HANDLE process = GetCurrentProcess();
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    bool symbols = SymInitialize(process, nullptr, TRUE) != FALSE;
    CONTEXT ctx = *context;
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = ctx.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = ctx.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = ctx.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    for (int i = 0; i < 64; i++) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &ctx, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
            frame.AddrPC.Offset == 0)
            break;
        DWORD64 pc = frame.AddrPC.Offset;
        plat_put(text, size, len, "  #");
        plat_put_dec(text, size, len, static_cast<unsigned long long>(i));
        plat_put(text, size, len, " ");
        plat_put_hex(text, size, len, pc);
        HMODULE module = nullptr;
        wchar_t wpath[MAX_PATH];
        char mpath[MAX_PATH * 3];
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(pc), &module) &&
            GetModuleFileNameW(module, wpath, MAX_PATH) && win_narrow(wpath, mpath, sizeof mpath)) {
            const char* base = strrchr(mpath, '\\');
            plat_put(text, size, len, " ");
            plat_put(text, size, len, base ? base + 1 : mpath);
            plat_put(text, size, len, "+");
            plat_put_hex(text, size, len, pc - reinterpret_cast<DWORD64>(module));
        }
        alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
        auto* sym = reinterpret_cast<SYMBOL_INFO*>(storage);
        memset(storage, 0, sizeof storage);
        sym->SizeOfStruct = sizeof(SYMBOL_INFO);
        sym->MaxNameLen = 255;
        DWORD64 displacement = 0;
        if (symbols && SymFromAddr(process, pc, &displacement, sym)) {
            plat_put(text, size, len, " ");
            plat_put(text, size, len, sym->Name);
        }
        plat_put(text, size, len, "\n");
    }
    if (symbols) SymCleanup(process);
#else
    (void)context;
    plat_put(text, size, len, "  (no stack walk on this processor)\n");
#endif
}

LONG WINAPI win_crash_filter(EXCEPTION_POINTERS* ep) {
    if (InterlockedExchange(&g_win_crash.entered, 1) != 0) {
        Sleep(INFINITE);  // another thread writes the report and ends the process
    }
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    long long now = static_cast<long long>(((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                            ft.dwLowDateTime) / 10000000ull) - 11644473600ll;
    char stem[PLATFORM_PATH_MAX];
    static wchar_t txt[PLATFORM_PATH_MAX + 16], txt_partial[PLATFORM_PATH_MAX + 16], dmp[PLATFORM_PATH_MAX + 16],
        dmp_partial[PLATFORM_PATH_MAX + 16], flag[PLATFORM_PATH_MAX + 16];
    HANDLE report = INVALID_HANDLE_VALUE;
    for (int n = 1; n <= 9 && report == INVALID_HANDLE_VALUE; n++) {
        if (!plat_crash_stem(stem, sizeof stem, g_win_crash.folder, now, n) ||
            !win_crash_name(stem, ".txt", txt, PLATFORM_PATH_MAX + 16) ||
            !win_crash_name(stem, ".txt.partial", txt_partial, PLATFORM_PATH_MAX + 16))
            break;
        if (GetFileAttributesW(txt) != INVALID_FILE_ATTRIBUTES) continue;
        DeleteFileW(txt_partial);
        report = CreateFileW(txt_partial, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (report == INVALID_HANDLE_VALUE) return EXCEPTION_EXECUTE_HANDLER;
    EXCEPTION_RECORD* rec = ep ? ep->ExceptionRecord : nullptr;
    DWORD code = rec ? rec->ExceptionCode : 0;

    // The minidump first: the text names whether it was written.
    bool dumped = false;
    if (win_crash_name(stem, ".dmp", dmp, PLATFORM_PATH_MAX + 16) &&
        win_crash_name(stem, ".dmp.partial", dmp_partial, PLATFORM_PATH_MAX + 16)) {
        HANDLE h = CreateFileW(dmp_partial, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), ep, FALSE};
            bool ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), h, MiniDumpNormal,
                                        ep ? &info : nullptr, nullptr, nullptr) != FALSE;
            dumped = win_crash_commit(dmp_partial, dmp, h, ok);
        }
    }

    static char text[16384];
    size_t len = 0;
    plat_put(text, sizeof text, &len, g_win_crash.heading);
    plat_put(text, sizeof text, &len, "\r\nException: ");
    plat_put_hex(text, sizeof text, &len, code, 8);
    plat_put(text, sizeof text, &len, " (");
    plat_put(text, sizeof text, &len, win_exception_name(code));
    plat_put(text, sizeof text, &len, ")\r\nAddress: ");
    plat_put_hex(text, sizeof text, &len, reinterpret_cast<uintptr_t>(rec ? rec->ExceptionAddress : nullptr));
    if (code == EXCEPTION_ACCESS_VIOLATION && rec && rec->NumberParameters >= 2) {
        plat_put(text, sizeof text, &len, rec->ExceptionInformation[0] == 1 ? "\r\nWrite to: "
                                          : rec->ExceptionInformation[0] == 8 ? "\r\nExecute at: "
                                                                              : "\r\nRead from: ");
        plat_put_hex(text, sizeof text, &len, rec->ExceptionInformation[1]);
    }
    plat_put(text, sizeof text, &len, "\r\nTime (seconds since 1970, UTC): ");
    plat_put_dec(text, sizeof text, &len, static_cast<unsigned long long>(now));
    plat_put(text, sizeof text, &len, dumped ? "\r\nMinidump: written beside this file (.dmp)"
                                             : "\r\nMinidump: could not be written");
    plat_put(text, sizeof text, &len, "\r\nStack:\r\n");
    if (ep && ep->ContextRecord) win_crash_stack(text, sizeof text, &len, ep->ContextRecord);
    DWORD written = 0;
    bool ok = WriteFile(report, text, static_cast<DWORD>(len), &written, nullptr) && written == len;
    if (win_crash_commit(txt_partial, txt, report, ok) && win_crash_name(stem, ".unseen", flag, PLATFORM_PATH_MAX + 16)) {
        HANDLE h = CreateFileW(flag, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // The process ends with the exception code as its exit code, and no
    // debugger or error dialog is started.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int platform_install_crash_handler(const char* folder, const char* heading) {
    PlatSepPath p(folder, '\\');
    char probe[PLATFORM_PATH_MAX];
    if (!p.ok || !p.s[0] || !plat_crash_stem(probe, sizeof probe, p.s, 0, 9)) return -1;
    text_copy(g_win_crash.folder, p.s);
    text_copy(g_win_crash.heading, heading ? heading : "");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(win_crash_filter);
    return 0;
}

// Converts text for a message box, cut to units - 1 UTF-16 units.
static std::wstring win_box_text(const char* s, size_t units) {
    std::wstring w = win_widen(s);
    if (w.size() >= units) {
        size_t n = units - 1;
        if (n > 0 && IS_HIGH_SURROGATE(w[n - 1])) n--;  // never split a pair
        w.resize(n);
    }
    return w;
}

void platform_message_box(const char* title, const char* text) {
    std::wstring t = win_box_text(title, WIN_TITLE_MAX), m = win_box_text(text, WIN_MESSAGE_MAX);
    MessageBoxW(nullptr, m.c_str(), t.c_str(), MB_OK | MB_ICONWARNING);
}

// ---- [SECTION] child processes -------------------------------------------------------

namespace {

// Puts a prefix in front of the process's PATH for the moment of a start, so
// that CreateProcessW finds programs there and the child inherits it, and puts
// the old value back (or removes PATH again when there was none).
struct PathPrefix {
    bool active = false;
    bool had_path = false;
    std::vector<wchar_t> saved;

    bool apply(const wchar_t* prefix) {
        saved.assign(WIN_SAVED_PATH_MAX, L'\0');
        SetLastError(0);
        DWORD n = GetEnvironmentVariableW(L"PATH", saved.data(), WIN_SAVED_PATH_MAX);
        if (n >= WIN_SAVED_PATH_MAX) {  // longer than the buffer: read it whole
            saved.assign(n, L'\0');
            n = GetEnvironmentVariableW(L"PATH", saved.data(), n);
        }
        had_path = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        // No empty entry when PATH was empty or missing.
        std::wstring value = std::wstring(prefix) + (saved[0] ? L";" : L"") + saved.data();
        active = SetEnvironmentVariableW(L"PATH", value.c_str()) != 0;
        return active;
    }
    void restore() {
        if (active) SetEnvironmentVariableW(L"PATH", had_path ? saved.data() : nullptr);
        active = false;
    }
    ~PathPrefix() { restore(); }
};

// Ends the child and all its descendants: through the job that holds them
// when there is one, else with taskkill. When taskkill can't do it (missing,
// or a taskkill without /T), the child itself is ended, so that the wait that
// follows can't hang on a child that was meant to stop.
void win_kill_tree(HANDLE job, HANDLE process, DWORD pid) {
    if (job && TerminateJobObject(job, 1)) return;
    char cmd[64];
    text_format(cmd, sizeof cmd, "taskkill /F /T /PID %lu", static_cast<unsigned long>(pid));
    if (platform_run_process(cmd, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        TerminateProcess(process, 1);
}

// The handles a child may inherit: the pipe's write end and our standard
// input (when it is an inheritable handle), nothing else, whatever else
// this process holds inheritable (PROC_THREAD_ATTRIBUTE_HANDLE_LIST).
struct WinInheritList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    HANDLE handles[2] = {};

    bool set(HANDLE pipe, HANDLE input) {
        DWORD n = 0;
        handles[n++] = pipe;
        DWORD flags = 0;
        if (input && input != INVALID_HANDLE_VALUE && input != pipe && GetHandleInformation(input, &flags) &&
            (flags & HANDLE_FLAG_INHERIT))
            handles[n++] = input;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.assign(size, 0);
        auto* l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(l, 1, 0, &size)) return false;
        list = l;
        return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, n * sizeof(HANDLE),
                                         nullptr, nullptr) != 0;
    }
    ~WinInheritList() {
        if (list) DeleteProcThreadAttributeList(list);
    }
};

}  // namespace

int platform_run_process(const char* cmdline, const char* work_dir, const char* path_prefix,
                         PlatformLineFn on_line, void* user, const std::atomic<int>* cancel) {
    std::vector<wchar_t> wcmd(PLATFORM_CMDLINE_MAX);
    if (!win_widen(cmdline, wcmd.data(), wcmd.size())) return -1;
    WinPath dir(work_dir ? work_dir : "");
    if (work_dir && !dir.ok) return -1;
    wchar_t wprefix[PLATFORM_PATH_PREFIX_MAX];
    if (path_prefix && !win_widen(path_prefix, wprefix, PLATFORM_PATH_PREFIX_MAX)) return -1;

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HandleGuard rd, wr;
    if (!CreatePipe(&rd.h, &wr.h, &sa, 0)) return -1;
    if (!SetHandleInformation(rd.h, HANDLE_FLAG_INHERIT, 0)) return -1;

    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.StartupInfo.hStdOutput = wr.h;
    si.StartupInfo.hStdError = wr.h;
    WinInheritList inherit;
    if (!inherit.set(wr.h, si.StartupInfo.hStdInput)) return -1;
    si.lpAttributeList = inherit.list;
    PROCESS_INFORMATION pi = {};
    PathPrefix prefix;
    if (path_prefix && !prefix.apply(wprefix)) return -1;
    // Started suspended and put in a job first, so that everything it starts
    // is in the job too and a cancel can end the whole tree.
    HandleGuard job{CreateJobObjectW(nullptr, nullptr)};
    if (job.h) {
        // A program that starts something meant to outlive it (the launcher's
        // self-delete) may take it out of the job; all else ends with the job.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    BOOL started = CreateProcessW(nullptr, wcmd.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                  work_dir ? dir.s : nullptr, &si.StartupInfo, &pi);
    wr.reset();  // the pipe ends once the child and its descendants close theirs
    prefix.restore();
    if (!started) return -1;
    HandleGuard process{pi.hProcess}, thread{pi.hThread};
    if (!job.h || !AssignProcessToJobObject(job.h, pi.hProcess)) job.reset();  // taskkill then
    ResumeThread(pi.hThread);

    // Output is awaited PLAT_POLL_MS at a time (anonymous pipes can't be read
    // with a time-out, so the pipe is peeked), so a cancel is seen promptly
    // even while the child prints nothing. Once the child has exited, what it
    // left running gets PLAT_EXIT_GRACE_MS to finish the output.
    PlatLineSplitter lines;
    lines.fn = on_line;
    lines.user = user;
    char chunk[4096];
    bool killed = false, exited = false;
    ULONGLONG grace_end = 0;
    for (;;) {
        DWORD avail = 0, n = 0;
        // A failed peek means every writer has closed; what they wrote may
        // still be buffered, so read on until ReadFile reports the end.
        bool closed = !PeekNamedPipe(rd.h, nullptr, 0, nullptr, &avail, nullptr);
        bool stop = false;
        if (closed || avail > 0) {
            if (!ReadFile(rd.h, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
            stop = plat_lines_feed(&lines, chunk, n);
        } else if (!exited) {
            WaitForSingleObject(pi.hProcess, PLAT_POLL_MS);  // returns at once when the child ends
        } else {
            // The child has ended, so its handle no longer waits, and the pipe
            // someone else still holds can't be waited on: pause, never spin.
            Sleep(PLAT_POLL_MS);
        }
        if (stop || (cancel && cancel->load())) {
            win_kill_tree(job.h, pi.hProcess, pi.dwProcessId);
            killed = true;
            break;
        }
        if (!exited && WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            exited = true;
            grace_end = GetTickCount64() + PLAT_EXIT_GRACE_MS;
        }
        if (exited && GetTickCount64() >= grace_end) {
            win_kill_tree(job.h, pi.hProcess, pi.dwProcessId);  // the exit code stays the child's own
            killed = true;
            break;
        }
    }
    plat_lines_finish(&lines);
    rd.reset();
    while (!killed && WaitForSingleObject(pi.hProcess, PLAT_POLL_MS) == WAIT_TIMEOUT) {
        if (cancel && cancel->load()) {
            win_kill_tree(job.h, pi.hProcess, pi.dwProcessId);
            killed = true;
        }
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
    return static_cast<int>(code);
}

struct PlatformProcess {
    HANDLE process;
};

PlatformProcess* platform_start_process(const char* program, const char* work_dir) {
    WinPath prog(program), dir(work_dir ? work_dir : "");
    if (!prog.ok || (work_dir && !dir.ok)) return nullptr;
    wchar_t cmd[PLATFORM_PATH_MAX + 2];
    if (swprintf(cmd, PLATFORM_PATH_MAX + 2, L"\"%ls\"", prog.s) < 0) return nullptr;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(prog.s, cmd, nullptr, nullptr, FALSE, 0, nullptr, work_dir ? dir.s : nullptr,
                        &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return new PlatformProcess{pi.hProcess};
}

int platform_wait_process(PlatformProcess* process, uint32_t ms) {
    if (!process) return 1;
    // A handle that can't be waited on counts as ended, so no caller polls forever.
    return WaitForSingleObject(process->process, ms) == WAIT_TIMEOUT ? 0 : 1;
}

void platform_close_process(PlatformProcess* process) {
    if (!process) return;
    CloseHandle(process->process);
    delete process;
}

// The launcher's environment plus name=value entries, as a CreateProcessW
// block (entries of the same names are replaced).
static std::vector<wchar_t> win_environment_with(const std::vector<std::wstring>& extra) {
    std::vector<wchar_t> block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
        bool replaced = false;
        for (const auto& x : extra) {
            size_t name_len = x.find(L'=') + 1;
            replaced |= _wcsnicmp(e, x.c_str(), name_len) == 0;
        }
        if (!replaced) block.insert(block.end(), e, e + wcslen(e) + 1);
    }
    if (env) FreeEnvironmentStringsW(env);
    for (const auto& x : extra) block.insert(block.end(), x.c_str(), x.c_str() + x.size() + 1);
    block.push_back(L'\0');
    return block;
}

int platform_window_goes_with_process() { return 1; }

int platform_schedule_self_delete(const char* launcher_path, const char* game_dir) {
    WinPath exe(launcher_path), dir(game_dir);
    if (!exe.ok || !dir.ok) return 0;
    // The paths reach cmd.exe as environment variables and are expanded only
    // after the line has been parsed (!name!), so no character in them can act
    // as command syntax.
    wchar_t cmd[] =
        L"cmd.exe /V:ON /C \"ping 127.0.0.1 -n 3 > nul & del /F /Q \"!VORLIX_DEL_FILE!\" & "
        L"rmdir \"!VORLIX_DEL_DIR!\\launcher\" 2> nul & rmdir \"!VORLIX_DEL_DIR!\" 2> nul\"";
    std::vector<wchar_t> env = win_environment_with(
        {std::wstring(L"VORLIX_DEL_FILE=") + exe.s, std::wstring(L"VORLIX_DEL_DIR=") + dir.s});
    wchar_t temp[MAX_PATH + 1];
    DWORD tn = GetTempPathW(MAX_PATH + 1, temp);
    if (tn == 0 || tn > MAX_PATH) return 0;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // No standard handles at all: the command must not hold the output of
    // whoever started the launcher (a runner waiting for that pipe to close
    // would end it before it has done its work).
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // Out of any job the launcher runs in, where the job allows it, so that
    // ending the job's processes doesn't end the command meant to outlive them.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, flags | CREATE_BREAKAWAY_FROM_JOB, env.data(), temp,
                        &si, &pi) &&
        !CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, flags, env.data(), temp, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

// ---- [SECTION] the window ------------------------------------------------------------

static WNDPROC win_old_window_proc = nullptr;

// The window's DPI: GetDpiForWindow where the system has it (Windows 10
// 1607 and later), else the system DPI.
static int win_window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static GetDpiForWindowFn get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = get_dpi ? get_dpi(hwnd) : 0;
    if (dpi == 0) {
        HDC dc = GetDC(nullptr);
        dpi = dc ? static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX)) : 96;
        if (dc) ReleaseDC(nullptr, dc);
    }
    return dpi >= 96 ? static_cast<int>(dpi) : 96;
}

int platform_window_units_scaled() { return 1; }

// Keeps the client area at 16:9 and at least 960 x 540 while the user drags
// an edge; everything else goes to the window's own procedure.
static LRESULT CALLBACK win_sizing_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_SIZING) return CallWindowProcW(win_old_window_proc, hwnd, msg, wp, lp);
    // The frame as it is, not as the style suggests: SDL gives a borderless
    // window no non-client area even when the style has a sizing border.
    RECT outer = {0, 0, 0, 0}, client = {0, 0, 0, 0};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    long frame_w = (outer.right - outer.left) - client.right, frame_h = (outer.bottom - outer.top) - client.bottom;
    RECT* r = reinterpret_cast<RECT*>(lp);
    PlatRect pr = {r->left, r->top, r->right, r->bottom};
    plat_sizing_adjust(static_cast<int>(wp), &pr, frame_w, frame_h, win_window_dpi(hwnd));
    *r = {pr.left, pr.top, pr.right, pr.bottom};
    return TRUE;
}

int platform_window_setup(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return -1;
    HWND hwnd = info.info.win.window;
    if (!hwnd || !IsWindow(hwnd)) return -1;
    // One subclass per window: a second call must not make our procedure its own "old" one.
    // The W forms keep SDL's window a Unicode one: through the A forms every
    // WM_CHAR outside the ANSI code page would reach SDL as "?".
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != win_sizing_proc) {
        LONG_PTR old = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(win_sizing_proc));
        if (!old) return -1;
        win_old_window_proc = reinterpret_cast<WNDPROC>(old);
    }
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return 0;
}

int platform_renderer_adapter(SDL_Renderer* renderer, char* buf, size_t size) {
    IDirect3DDevice9* device = renderer ? SDL_RenderGetD3D9Device(renderer) : nullptr;  // null: not Direct3D 9
    if (!device) return 0;
    int found = 0;
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS params;
    if (SUCCEEDED(device->GetCreationParameters(&params)) && SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
        D3DADAPTER_IDENTIFIER9 id;
        if (SUCCEEDED(d3d->GetAdapterIdentifier(params.AdapterOrdinal, 0, &id)))
            found = text_copy(buf, size, id.Description) > 0 ? 1 : 0;
        d3d->Release();
    }
    device->Release();  // SDL_RenderGetD3D9Device added a reference
    return found;
}

void platform_graphics_id(char* buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    DISPLAY_DEVICEW dd;
    for (DWORD i = 0;; i++) {
        ZeroMemory(&dd, sizeof dd);
        dd.cb = sizeof dd;
        if (!EnumDisplayDevicesW(nullptr, i, &dd, 0)) return;
        if (dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) break;
    }
    char name[256];
    if (win_narrow(dd.DeviceString, name, sizeof name) == 0) return;
    text_copy(buf, size, name);
}

// ---- shared libraries opened at run time ----------------------------------------------

static void win_library_failed(const char* name, char* err, long err_size) {
    text_format(err, size_t(err_size), "Couldn't load %s: error %lu", name, static_cast<unsigned long>(GetLastError()));
}

void* platform_library_open(const char* name, char* err, long err_size) {
    HMODULE library = LoadLibraryA(name);
    if (!library) win_library_failed(name, err, err_size);
    return reinterpret_cast<void*>(library);
}

void* platform_library_symbol(void* library, const char* name, const char* symbol, char* err, long err_size) {
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
    if (!address) win_library_failed(name, err, err_size);
    return address;
}

void platform_library_close(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}
