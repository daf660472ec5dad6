// Writes any bytes to a file and extracts it as a 7z archive, with a filter
// that leaves out names ending in a digit and a cancel at a progress call
// chosen by the input's size; each input twice, the second time with its
// LZMA2 blocks decoded by the threaded decoder on two threads, whatever
// their size. Requires a known result code, a terminated
// message, safe names in both callbacks, and nothing in the scratch folder
// but the archive and the destination.
//
// The heap refuses single allocations above 64 MiB (the SDK then reports
// SZ_ERROR_MEM, as on a machine short of memory), so that a header declaring
// a huge block is not taken for a leak or a hang.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/arch-asan/fuzz/sevenzip/fuzz_sevenzip -max_total_time=3600 -jobs=4 \
//       build/arch-asan/fuzz-corpus/fuzz_sevenzip build/arch-asan/fixtures/archive/seeds/sevenzip
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=64"; }

namespace {

struct Context {
    int calls = 0;
    int stop_at;
};

int on_filter(const char* name, int is_folder, void*) {
    if (!entry_path_is_safe(name) || (is_folder != 0 && is_folder != 1)) abort();
    size_t n = strlen(name);
    return n && name[n - 1] >= '0' && name[n - 1] <= '9' ? 0 : 1;
}

int on_progress(double fraction, const char* name, void* ctx) {
    auto* c = static_cast<Context*>(ctx);
    if (!(fraction >= 0.0) || !entry_path_is_safe(name)) abort();
    return ++c->calls == c->stop_at ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = [] {
        const char* base = getenv("VORLIX_TEST_TMP");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/fuzz_sevenzip_" + std::to_string(getpid());
        fs::create_directories(dir);
        return dir;
    }();
    const std::string archive = scratch + "/in.7z", dest = scratch + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    for (int threaded = 0; threaded < 2; threaded++) {
        Context ctx{0, int(size % 5)};
        char err[256];
        err[0] = '\0';
        SevenZipSettings settings;
        settings.threads = 2;
        settings.threaded_from = threaded ? 0 : UINT64_MAX;
        int rc = sevenzip_extract_with(archive.c_str(), dest.c_str(), size % 3 ? on_filter : nullptr, on_progress,
                                       &ctx, &settings, err, sizeof err);
        if (rc < -2 || rc > 0 || !memchr(err, 0, sizeof err) || (rc != 0 && !err[0])) abort();

        for (auto& e : fs::directory_iterator(scratch)) {
            std::string name = e.path().filename().string();
            if (name != "in.7z" && name != "out") {
                fprintf(stderr, "written outside the destination: %s\n", name.c_str());
                abort();
            }
        }
        platform_remove_tree(dest.c_str());
    }
    return 0;
}
