// Feeds any bytes to the settings reader, then checks that what it kept is
// well-formed and survives a save and a reload unchanged.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/config/fuzz_config -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_config
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/config.h"

static std::string scratch_path(const char* name) {
    const char* base = getenv("VORLIX_TEST_TMP");
    std::string dir = base && *base ? base : "/tmp";
    return dir + "/fuzz_config_" + std::to_string(getpid()) + "_" + name;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = scratch_path("in.cfg"), out = scratch_path("out.cfg");
    FILE* f = fopen(in.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), in.c_str());
    if (cfg->count < 0 || cfg->count > CONFIG_MAX_ENTRIES) abort();
    for (int i = 0; i < cfg->count; i++) {
        if (!memchr(cfg->keys[i], 0, CONFIG_KEY_SIZE) || !memchr(cfg->values[i], 0, CONFIG_VALUE_SIZE)) abort();
        if (strchr(cfg->keys[i], '=') || strpbrk(cfg->values[i], "\r\n")) abort();
    }
    snprintf(cfg->path, sizeof cfg->path, "%s", out.c_str());
    if (config_save(cfg.get()) != 0 && !cfg->incomplete) abort();
    if (cfg->incomplete) return 0;
    auto again = std::make_unique<LauncherConfig>();
    config_load(again.get(), out.c_str());
    if (again->count != cfg->count) abort();
    for (int i = 0; i < cfg->count; i++) {
        if (strcmp(again->keys[i], cfg->keys[i]) || strcmp(again->values[i], cfg->values[i])) abort();
    }
    // The lines kept verbatim come back as they were.
    if (again->kept_size != cfg->kept_size || memcmp(again->kept, cfg->kept, size_t(cfg->kept_size)) != 0) abort();
    return 0;
}
