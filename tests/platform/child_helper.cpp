// A small console program the platform tests run as a child process.
//   (no argument) creates "started-PID" in its working folder, then exits 0
//                (a stand-in launcher or game that shows each start)
//   lines        "a\r\nb\n" then "tail" without a line feed
//   long N       N bytes of 'x' and a line feed
//   exit N       exits with code N
//   hold         prints "ready" and sleeps for ten minutes
//   sleep MS     sleeps, then exits 0
//   env NAME     prints the variable's value
//   cwd          prints the working folder
//   closed       closes its output, then sleeps for ten minutes
//   grandchild exit|stay [CODE]
//                starts "sleep 600000" as a grandchild that keeps the output
//                (on Linux in a session of its own), prints "grandchild PID",
//                then exits at once (with CODE, default 0) or sleeps for ten minutes
//   args ...     prints each argument as "[arg]"
//   write-handle H...
//                writes "leaked" through each inherited file descriptor (a
//                handle value on Windows) H and prints "H wrote" or "H refused"
//   exe-path     prints what platform_exe_path gives with a 4096-byte and a
//                1024-byte buffer (or "failed"), one line each (not on Windows)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>

#include "platform/platform.h"
#endif

// Starts this program again as "sleep 600000", inheriting the output.
// Returns its process id, or 0.
static unsigned long start_grandchild(const char* self) {
#ifdef _WIN32
    (void)self;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" sleep 600000";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
#else
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // out of the child's process group and session
        execl(self, self, "sleep", "600000", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid > 0 ? static_cast<unsigned long>(pid) : 0;
#endif
}

int main(int argc, char** argv) {
    if (argc < 2) {
#ifdef _WIN32
        unsigned long pid = GetCurrentProcessId();
#else
        unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        FILE* f = fopen(("started-" + std::to_string(pid)).c_str(), "wb");
        return f && fclose(f) == 0 ? 0 : 2;
    }
    std::string mode = argv[1];
    if (mode == "lines") {
        fputs("a\r\nb\n", stdout);
        fflush(stdout);
        fputs("tail", stdout);
        return 0;
    }
    if (mode == "long" && argc > 2) {
        std::string s(static_cast<size_t>(atoi(argv[2])), 'x');
        s += '\n';
        fwrite(s.data(), 1, s.size(), stdout);
        return 0;
    }
    if (mode == "exit" && argc > 2) return atoi(argv[2]);
    if (mode == "hold") {
        puts("ready");
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[2])));
        return 0;
    }
    if (mode == "env" && argc > 2) {
        const char* v = getenv(argv[2]);
        puts(v ? v : "");
        return 0;
    }
    if (mode == "cwd") {
        puts(std::filesystem::current_path().generic_string().c_str());
        return 0;
    }
    if (mode == "closed") {
#ifdef _WIN32
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
        CloseHandle(out);
        if (err != out) CloseHandle(err);
#else
        fclose(stdout);
        fclose(stderr);
#endif
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (mode == "grandchild" && argc > 2) {
        printf("grandchild %lu\n", start_grandchild(argv[0]));
        fflush(stdout);
        if (strcmp(argv[2], "stay") == 0) std::this_thread::sleep_for(std::chrono::minutes(10));
        return argc > 3 ? atoi(argv[3]) : 0;
    }
    if (mode == "write-handle") {
        for (int i = 2; i < argc; i++) {
            unsigned long long h = strtoull(argv[i], nullptr, 10);
#ifdef _WIN32
            DWORD n = 0;
            bool wrote = WriteFile(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)), "leaked", 6, &n, nullptr) && n == 6;
#else
            bool wrote = write(static_cast<int>(h), "leaked", 6) == 6;
#endif
            printf("%s %s\n", argv[i], wrote ? "wrote" : "refused");
        }
        return 0;
    }
#ifndef _WIN32
    if (mode == "exe-path") {
        for (size_t size : {size_t(4096), PLATFORM_PATH_MAX}) {
            std::string buf(size, '\0');
            puts(platform_exe_path(buf.data(), size) ? buf.c_str() : "failed");
        }
        return 0;
    }
#endif
    if (mode == "args") {
        for (int i = 2; i < argc; i++) printf("[%s]\n", argv[i]);
        return 0;
    }
    return 2;
}
