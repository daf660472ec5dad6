// Win32 backend of the install's desktop entries: shortcuts made through
// IShellLinkW and IPersistFile in the user's Programs and Desktop known
// folders, and the Apps & features entry in the user's Uninstall key.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/platform_internal.h"

namespace {

// UTF-8 → UTF-16; ok is false for null or invalid text.
struct Wide {
    std::wstring s;
    bool ok = false;
    // The object stays with ok false and an empty s unless the whole text converts, so callers
    // test ok before they use s.
    explicit Wide(const char* text) {
        if (!text) return;
        // A length of -1 makes the count include the terminator: "abc" gives n = 4, and the last
        // resize trims s to 3 characters. An empty text gives n = 1 and ends as an empty s with ok
        // true.
        int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
        if (n <= 0) return;
        s.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, s.data(), n);
        s.resize(static_cast<size_t>(n) - 1);
        ok = true;
    }
};

// A caller's path with '\' separators, in UTF-16.
struct WidePath : Wide {
    // Both the conversion and plat_path_ok on the caller's own spelling of the path must succeed.
    explicit WidePath(const char* path) : Wide(PlatSepPath(path, '\\').s) { ok = ok && plat_path_ok(path); }
};

// COM for the calling thread for one scope (any apartment already there is kept).
struct ComScope {
    // This fails when the thread is already in a multithreaded apartment; COM is usable then, but
    // the destructor must not uninitialize it. S_FALSE, for a repeated initialization, counts as
    // success and has to be balanced.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// Owns one COM reference and releases it at scope end. A copy would release the same reference
// twice.
template <class T>
struct ComRef {
    T* p = nullptr;
    ~ComRef() {
        if (p) p->Release();
    }
};

}  // namespace

int platform_shortcut_path(int place, const char* name, char* buf, size_t size) {
    // With separators refused, the name can't lead into another folder.
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || !buf) return -1;
    PWSTR folder = nullptr;
    // Any place other than the desktop value means Programs.
    const KNOWNFOLDERID& id = place == PLATFORM_SHORTCUT_DESKTOP ? FOLDERID_Desktop : FOLDERID_Programs;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &folder)) || !folder) {
        // The shell asks for the buffer to be freed even after a failure, and a null pointer is
        // accepted here.
        CoTaskMemFree(folder);
        return -1;
    }
    char narrow[PLATFORM_PATH_MAX];
    int n = WideCharToMultiByte(CP_UTF8, 0, folder, -1, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
    CoTaskMemFree(folder);
    char path[PLATFORM_PATH_MAX];
    // n is 0 when the folder doesn't fit, and narrow is not read then.
    if (n <= 0 || !text_format(path, sizeof path, "%s\\%s.lnk", narrow, name)) return -1;
    // A path cut short by a small buf is reported as failure.
    return text_copy(buf, size, path) == strlen(path) ? 0 : -1;
}

int platform_shortcut_make(int place, const PlatformShortcut* s) {
    char path[PLATFORM_PATH_MAX];
    if (!s || platform_shortcut_path(place, s->name, path, sizeof path) != 0) return -1;
    WidePath file(path), target(s->target), work(s->work_dir);
    // A null comment becomes empty text, because Wide would otherwise refuse it.
    Wide icon(s->icon && *s->icon ? s->icon : s->target), comment(s->comment ? s->comment : "");
    if (!file.ok || !target.ok || !work.ok || !icon.ok || !comment.ok) return -1;
    char folder[PLATFORM_PATH_MAX];
    // The result is ignored: if the folder is still missing, Save fails below.
    if (path_parent(folder, sizeof folder, path)) platform_make_dirs(folder);

    // Declared before the two references so that it is destroyed after them: they must be released
    // while COM is still initialized.
    ComScope com;
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> persist;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return -1;
    if (FAILED(link.p->SetPath(target.s.c_str())) || FAILED(link.p->SetWorkingDirectory(work.s.c_str())) ||
        FAILED(link.p->SetIconLocation(icon.s.c_str(), 0)) || FAILED(link.p->SetDescription(comment.s.c_str())))
        return -1;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p)))) return -1;
    return SUCCEEDED(persist.p->Save(file.s.c_str(), TRUE)) ? 0 : -1;
}

int platform_shortcut_remove(int place, const char* name) {
    char path[PLATFORM_PATH_MAX];
    if (platform_shortcut_path(place, name, path, sizeof path) != 0) return -1;
    // A shortcut that is already gone counts as removed.
    if (!platform_path_exists(path)) return 0;
    return platform_delete_file(path);
}

namespace {

constexpr const wchar_t* UNINSTALL_ROOT = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool set_text(HKEY key, const wchar_t* name, const char* value) {
    Wide w(value ? value : "");
    if (!w.ok) return false;
    // REG_SZ data is sized in bytes with its terminator: "1.0" takes (3 + 1) * 2 = 8.
    DWORD bytes = static_cast<DWORD>((w.s.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.s.c_str()), bytes) == ERROR_SUCCESS;
}

bool set_number(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace

int platform_uninstall_entry_write(const char* key_name, const PlatformUninstallEntry* e) {
    Wide name(key_name);
    // A backslash would address a nested key, and an empty name the Uninstall key itself.
    if (!e || !name.ok || name.s.empty() || name.s.find(L'\\') != std::wstring::npos) return -1;
    HKEY key = nullptr;
    std::wstring sub = UNINSTALL_ROOT + name.s;
    // An existing key is opened, so writing again updates the entry in place.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return -1;
    // The chain stops at the first failure; values already written stay in the key.
    bool ok = set_text(key, L"DisplayName", e->display_name) && set_text(key, L"DisplayVersion", e->display_version) &&
              set_text(key, L"Publisher", e->publisher) && set_text(key, L"DisplayIcon", e->display_icon) &&
              set_text(key, L"InstallLocation", e->install_location) &&
              set_text(key, L"UninstallString", e->uninstall_string) &&
              set_text(key, L"QuietUninstallString", e->quiet_uninstall_string) &&
              set_number(key, L"EstimatedSize", e->estimated_size_kib) && set_number(key, L"NoModify", 1) &&
              set_number(key, L"NoRepair", 1);
    RegCloseKey(key);
    return ok ? 0 : -1;
}

int platform_uninstall_entry_remove(const char* key_name) {
    Wide name(key_name);
    if (!name.ok || name.s.empty() || name.s.find(L'\\') != std::wstring::npos) return -1;
    std::wstring sub = UNINSTALL_ROOT + name.s;
    // RegDeleteKeyW takes the key's values with it but refuses a key that has subkeys.
    LSTATUS rc = RegDeleteKeyW(HKEY_CURRENT_USER, sub.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : -1;
}
