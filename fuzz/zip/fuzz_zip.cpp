// Writes any bytes to a file and reads it as a zip archive: the top folder,
// then an extraction (with that folder as the prefix to strip when the last
// byte is odd) with compare-first, cancelled at a progress call chosen by the
// input's size. Requires a known result code, a terminated message, safe
// names in the progress calls, and nothing in the scratch folder but the
// archive and the destination.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/arch-asan/fuzz/zip/fuzz_zip -max_total_time=3600 -jobs=4 \
//       build/arch-asan/fuzz-corpus/fuzz_zip build/arch-asan/fixtures/archive/seeds/zip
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

namespace {

struct Progress {
    int calls = 0;
    int stop_at;
};

int on_progress(double fraction, const char* name, void* ctx) {
    auto* p = static_cast<Progress*>(ctx);
    if (!(fraction >= 0.0) || !entry_path_is_safe(name)) abort();
    return ++p->calls == p->stop_at ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = [] {
        const char* base = getenv("VORLIX_TEST_TMP");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/fuzz_zip_" + std::to_string(getpid());
        fs::create_directories(dir);
        return dir;
    }();
    const std::string archive = scratch + "/in.zip", dest = scratch + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    char top[512];
    int trc = zip_top_folder(archive.c_str(), top, sizeof top);
    if ((trc != 0 && trc != -1) || !memchr(top, 0, sizeof top) || (trc == -1 && top[0])) abort();

    Progress progress{0, int(size % 5)};
    char err[256];
    err[0] = '\0';
    int changed = -1;
    const char* prefix = size && (data[size - 1] & 1) ? top : nullptr;
    int rc = zip_extract(archive.c_str(), dest.c_str(), prefix, 1, on_progress, &progress, &changed, err, sizeof err);
    if (rc < -2 || rc > 0 || changed < 0 || !memchr(err, 0, sizeof err) || (rc != 0 && !err[0])) abort();

    for (auto& e : fs::directory_iterator(scratch)) {
        std::string name = e.path().filename().string();
        if (name != "in.zip" && name != "out") {
            fprintf(stderr, "written outside the destination: %s\n", name.c_str());
            abort();
        }
    }
    platform_remove_tree(dest.c_str());
    return 0;
}
