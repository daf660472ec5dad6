/*
 * Gives tests scratch folders, fixture paths, whole-file reads and writes, and a shell runner.
 * Paths travel as UTF-8 strings, and environment variables can redirect the scratch and fixture
 * locations. A TempDir creates its folder when constructed and removes the tree when destroyed, so
 * anything using the path must finish before then.
 */
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif
#include <sstream>

namespace fs = std::filesystem;

static std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return v && *v ? std::string(v) : fallback;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    fs::path base = env_or("VORLIX_TEST_TMP", fs::temp_directory_path().string());
    std::random_device rd;
    std::ostringstream name;
    // The counter keeps names distinct within one process, the random part between processes
    // running in parallel.
    name << "t" << std::hex << rd() << "_" << counter++;
    fs::path p = base / name.str();
    fs::create_directories(p);
    path = p.generic_string();
}

#ifdef _WIN32
// Removes a folder whose paths may be longer than MAX_PATH, through their
// "\\?\" form. std::filesystem can't be used: the C runtime's folder listing
// under it cuts such a path and then lists some other folder (the working
// one), and the removal went round in it until CTest's time-out. Folder links
// are removed, never entered.
static void remove_long_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = dir + L"\\" + name;
            DWORD a = fd.dwFileAttributes;
            if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
                remove_long_tree(child);
                continue;
            }
            // A read-only attribute would make the deletion below fail.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (a & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &fd));
        // The search handle must be closed first: while open it keeps the folder from going away.
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights to the folder, which would block its removal.
    // Errors go to ec, since a destructor must not throw.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
    wchar_t full[4096];
    DWORD n = GetFullPathNameW(test_wide(path).c_str(), 4096, full, nullptr);
    // When the buffer is too small, n is the size needed, so 4096 or more means full holds no
    // usable path.
    if (n > 0 && n < 4096) {
        std::wstring w = full;
        for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
        // The prefix turns off path parsing, hence the backslashes above. C:\a becomes \\?\C:\a; a
        // path already starting with two backslashes stays as it is.
        remove_long_tree(w.rfind(L"\\\\", 0) == 0 ? w : L"\\\\?\\" + w);
        return;
    }
#endif
    fs::remove_all(path, ec);
}

std::string fixture_path(const std::string& name) {
    return env_or("VORLIX_FIXTURES", "fixtures") + "/" + name;
}

std::string test_rom_path() { return fixture_path("test_rom.gba"); }

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(fs::u8path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string read_bytes(const std::string& path) {
    std::ifstream f(fs::u8path(path), std::ios::binary);
    std::ostringstream s;
    // A file that can't be opened yields an empty string, just as an empty file does.
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::u8path(path), ec);
}

std::string test_program_path(const std::string& host_path) {
#ifdef _WIN32
    if (!host_path.empty() && host_path[0] == '/') return "Z:" + host_path;
#endif
    return host_path;
}

int run_shell(const std::string& command) {
    int rc = std::system(command.c_str());
#ifdef _WIN32
    return rc;
#else
    // system() returns a wait status here: exit code 3 arrives as 768 and is unpacked to 3.
    return rc == -1 ? -1 : WEXITSTATUS(rc);
#endif
}

#ifdef _WIN32
std::wstring test_wide(const std::string& s) {
    // Length -1 makes the count include the terminating nul: "ab" gives 3, and the resize below
    // drops it to 2.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<size_t>(n) - 1);
    return w;
}
#endif
