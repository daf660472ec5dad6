// A small console program the platform tests run as a child process.
//   lines        "a\r\nb\n" then "tail" without a line feed
//   long N       N bytes of 'x' and a line feed
//   exit N       exits with code N
//   hold         prints "ready" and sleeps for ten minutes
//   sleep MS     sleeps, then exits 0
//   env NAME     prints the variable's value
//   cwd          prints the working folder
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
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
    if (mode == "args") {
        for (int i = 2; i < argc; i++) printf("[%s]\n", argv[i]);
        return 0;
    }
    return 2;
}
