// Helpers for the test executables: scratch folders, fixtures, small files.
//
// Scratch folders live below $VORLIX_TEST_TMP (set by CTest to the build
// tree) and are removed when the TempDir goes out of scope. Paths use '/',
// which both backends accept.
#pragma once

#include <string>
#include <vector>

// Exit code of a test executable whose run skipped something and failed
// nothing (CTest's SKIP_RETURN_CODE).
constexpr int TEST_SKIP_CODE = 77;

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// $VORLIX_FIXTURES: test files made at configure or build time (the test ROM).
std::string fixture_path(const std::string& name);
// The deterministic 16 MiB test ROM.
std::string test_rom_path();

bool write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);  // empty when unreadable
bool file_exists(const std::string& path);
// A program path of the build tree as the program under test sees it: under
// Wine the host's root is drive Z:.
std::string test_program_path(const std::string& host_path);
#ifdef _WIN32
// UTF-8 to UTF-16, for calling the W functions in Windows-only tests.
std::wstring test_wide(const std::string& s);
#endif
// Runs a host command line through the shell (Linux only); returns its exit code.
int run_shell(const std::string& command);
