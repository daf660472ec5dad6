// Fuzzes the extractor's manifest walk over the fixed test ROM.
//
// Input: manifest text, then fields.bin, then the template "t.tmpl", split at
// the line "--8<--" (missing parts are empty). The template goes into a
// scratch data folder; outputs go into a scratch output folder, which is
// emptied after each run. Checked after every run: the result is 0 with no
// message or -1 with "Failed while writing ...", progress only moves
// forward and a success ends with "done", and nothing exists in the scratch folder
// but the data folder (holding only the template) and the output folder.
// Files are capped at 1 MiB (RLIMIT_FSIZE, SIGXFSZ ignored): a larger output
// fails its line, which keeps each run short and the disk clean.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rom/extract_internal.h"
#include "rom/rom.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SEPARATOR = "\n--8<--\n";

struct Scratch {
    std::vector<unsigned char> rom;
    std::string root, data, out;
};

Scratch* scratch;

struct ProgressCall {
    uint32_t done, total;
    std::string name;
};

void on_progress(uint32_t done, uint32_t total, const char* name, uintptr_t user) {
    if (!name) abort();
    reinterpret_cast<std::vector<ProgressCall>*>(user)->push_back({done, total, name});
}

// Line counts only grow (a last line without LF may take the count one past
// the LF total); a successful walk ends with (total, total, "done").
void check_progress(const std::vector<ProgressCall>& calls, bool succeeded) {
    size_t lines = calls.size() - (succeeded ? 1 : 0);
    if (succeeded && (calls.empty() || calls.back().done != calls.back().total || calls.back().name != "done")) abort();
    for (size_t i = 0; i < lines; i++) {
        if (calls[i].done > calls[i].total + 1 || (i > 0 && calls[i].done <= calls[i - 1].done)) abort();
    }
}

// Splits off the text up to the next separator.
std::string_view take_part(std::string_view* rest) {
    size_t at = rest->find(SEPARATOR);
    std::string_view part = rest->substr(0, at);
    *rest = at == std::string_view::npos ? std::string_view() : rest->substr(at + SEPARATOR.size());
    return part;
}

void check_scratch_holds_only_ours() {
    for (const auto& e : fs::directory_iterator(scratch->root)) {
        std::string name = e.path().filename().string();
        if (name != "data" && name != "out") abort();
    }
    for (const auto& e : fs::directory_iterator(scratch->data)) {
        if (e.path().filename() != "t.tmpl") abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A write past the file size cap must fail the line, not stop the fuzzer:
    // add -handle_xfsz=0 to the flags libFuzzer is about to parse.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char no_xfsz[] = "-handle_xfsz=0";
    args.insert(args.begin() + 1, no_xfsz);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();

    scratch = new Scratch;
    long size = 0;
    unsigned char* rom = read_whole_file(TEST_ROM, &size);
    if (!rom || size != ROM_SIZE) {
        fprintf(stderr, "fuzz_manifest: can't read the test ROM %s\n", TEST_ROM);
        abort();
    }
    scratch->rom.assign(rom, rom + size);
    free(rom);
    const char* tmp = getenv("VORLIX_TEST_TMP");
    scratch->root = std::string(tmp && *tmp ? tmp : SCRATCH_ROOT) + "/fuzz_manifest_" + std::to_string(getpid());
    scratch->data = scratch->root + "/data";
    scratch->out = scratch->root + "/out";
    fs::remove_all(scratch->root);
    fs::create_directories(scratch->data);
    fs::create_directories(scratch->out);
    atexit([] {
        std::error_code ec;
        fs::remove_all(scratch->root, ec);
    });
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1u << 20, 1u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(bytes), size);
    std::string_view manifest_part = take_part(&rest);
    std::string_view fields_part = take_part(&rest);
    std::string_view template_part = take_part(&rest);

    // Exact-size heap copies, so that any read past their ends is caught.
    std::vector<char> manifest(manifest_part.begin(), manifest_part.end());
    std::vector<unsigned char> fields(fields_part.begin(), fields_part.end());
    FILE* t = fopen((scratch->data + "/t.tmpl").c_str(), "wb");
    if (!t) abort();
    fwrite(template_part.data(), 1, template_part.size(), t);
    fclose(t);

    ExtractInputs in;
    in.rom = {scratch->rom.data(), scratch->rom.size()};
    in.manifest = manifest.data();
    in.manifest_size = manifest.size();
    in.fields = fields.data();
    in.fields_size = fields.size();
    in.data_dir = scratch->data.c_str();
    in.out_dir = scratch->out.c_str();
    std::vector<ProgressCall> calls;
    char err[256] = "";
    int rc = extract_walk(in, on_progress, reinterpret_cast<uintptr_t>(&calls), err, sizeof err);
    if (rc == 0 && err[0]) abort();
    if (rc != 0 && (rc != -1 || strncmp(err, "Failed while writing ", 21) != 0)) abort();
    check_progress(calls, rc == 0);

    check_scratch_holds_only_ours();
    fs::remove_all(scratch->out);
    fs::create_directories(scratch->out);
    return 0;
}
