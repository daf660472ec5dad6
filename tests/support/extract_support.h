// Helpers for the asset extractor's tests: the test ROM in memory, and a
// scratch data folder plus output folder in which a manifest is run.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "rom/extract_internal.h"
#include "support/test_support.h"

// The test ROM's bytes, read once per test program.
inline const std::string& test_rom_bytes() {
    static const std::string bytes = read_bytes(test_rom_path());
    return bytes;
}

inline SourceBlock test_rom_block() {
    const std::string& r = test_rom_bytes();
    return {reinterpret_cast<const unsigned char*>(r.data()), r.size()};
}

// One fields.bin record.
inline std::string field_record(uint32_t offset, int shift, int width, int flags, int format) {
    std::string r(8, '\0');
    for (int i = 0; i < 4; i++) r[i] = static_cast<char>(offset >> (8 * i));
    r[4] = static_cast<char>(shift);
    r[5] = static_cast<char>(width);
    r[6] = static_cast<char>(flags);
    r[7] = static_cast<char>(format);
    return r;
}

struct ProgressCall {
    uint32_t done;
    uint32_t total;
    std::string name;
    bool operator==(const ProgressCall& o) const {
        return std::tie(done, total, name) == std::tie(o.done, o.total, o.name);
    }
};

// A scratch folder with data/ (manifest.txt, fields.bin, templates) and out/.
struct ExtractScratch {
    TempDir root;
    std::string data = root / "data";
    std::string out = root / "out";
    std::string manifest;
    std::string fields;
    std::vector<ProgressCall> calls;
    std::string err;

    explicit ExtractScratch(const std::string& manifest_text, const std::string& fields_bin = "")
        : manifest(manifest_text), fields(fields_bin) {
        make_dirs(data);
        make_dirs(out);
        write_bytes(data + "/manifest.txt", manifest);
        write_bytes(data + "/fields.bin", fields);
    }

    static void make_dirs(const std::string& path) { platform_make_dirs(path.c_str()); }

    void add_template(const std::string& name, const std::string& text) {
        write_bytes(data + "/" + name, text);
    }

    static void record(uint32_t done, uint32_t total, const char* name, uintptr_t user) {
        reinterpret_cast<ExtractScratch*>(user)->calls.push_back({done, total, name});
    }

    // Runs extract_assets over the test ROM; the message (if any) lands in err.
    int run() {
        char buf[1024] = "";
        int rc = extract_assets(test_rom_path().c_str(), data.c_str(), out.c_str(), record,
                                reinterpret_cast<uintptr_t>(this), buf, sizeof buf);
        err = buf;
        return rc;
    }

    // The same walk over the test ROM already in memory (no read, no digest).
    int walk() {
        ExtractInputs in;
        in.rom = test_rom_block();
        in.manifest = manifest.data();
        in.manifest_size = manifest.size();
        in.fields = reinterpret_cast<const unsigned char*>(fields.data());
        in.fields_size = fields.size();
        in.data_dir = data.c_str();
        in.out_dir = out.c_str();
        char buf[1024] = "";
        int rc = extract_walk(in, record, reinterpret_cast<uintptr_t>(this), buf, sizeof buf);
        err = buf;
        return rc;
    }

    std::string output(const std::string& relative) const { return read_bytes(out + "/" + relative); }
    bool has_output(const std::string& relative) const { return file_exists(out + "/" + relative); }
};
