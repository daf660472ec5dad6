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
    return v && *v ? std::string(v) : fallback;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    fs::path base = env_or("VORLIX_TEST_TMP", fs::temp_directory_path().string());
    std::random_device rd;
    std::ostringstream name;
    name << "t" << std::hex << rd() << "_" << counter++;
    fs::path p = base / name.str();
    fs::create_directories(p);
    path = p.generic_string();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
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
    return rc == -1 ? -1 : WEXITSTATUS(rc);
#endif
}

#ifdef _WIN32
std::wstring test_wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<size_t>(n) - 1);
    return w;
}
#endif
