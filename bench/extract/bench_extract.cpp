// The extractor benchmark's three modes, each run in its own process so that
// its peak memory is its own (run.sh drives them):
//
//   bench_extract ours ROM DATA OUT     one extract_assets run
//   bench_extract baseline REF DATA OUT writes the files of an earlier run (REF)
//                                       into OUT in the order DATA's manifest
//                                       writes them, one fopen/fwrite/fclose
//                                       per file, folders made once each; the
//                                       files are loaded before the clock starts
//   bench_extract budget ROM DATA       the memory the run may use: the ROM,
//                                       manifest.txt, fields.bin, the blocks
//                                       its lines decompress, and 8 MB
//
// ours and baseline print "ms <wall milliseconds> rss_kb <peak RSS>".
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rom/extract.h"
#include "rom/rom.h"

namespace {

long peak_rss_kb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int run_ours(const char* rom, const char* data, const char* out) {
    char err[512] = "";
    auto start = std::chrono::steady_clock::now();
    int rc = extract_assets(rom, data, out, nullptr, 0, err, sizeof err);
    double ms = ms_since(start);
    if (rc != 0) {
        fprintf(stderr, "extract failed: %s\n", err);
        return 1;
    }
    printf("ms %.1f rss_kb %ld\n", ms, peak_rss_kb());
    return 0;
}

struct OutputFile {
    std::string relative;
    std::string folder;  // relative folder, "" for the top
    std::string bytes;
};

// mkdir -p of out/folder, one component at a time.
void make_folder(const std::string& out, const std::string& folder) {
    std::string path = out;
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        path += '/';
        path.append(folder, start, end - start);
        mkdir(path.c_str(), 0777);
        start = end + 1;
    }
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// The files the manifest's lines write, in the order they are written.
std::vector<std::string> output_order(const std::string& manifest) {
    std::vector<std::string> names;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> w = words_of(line);
        if (line.empty() || line[0] == '#' || w.size() < 2) continue;
        switch (w[0][0]) {
            case 'P': case 'R': case 'Z': names.push_back(w[1]); break;
            case 'T': names.push_back(w[2]); break;
            case 'S':
                names.push_back("sound/tr2/songs/" + (w[2] == "." ? "" : w[2] + "/") + w[1] + ".s");
                break;
            default: break;
        }
    }
    return names;
}

int run_baseline(const char* ref, const char* data, const char* out) {
    std::vector<OutputFile> files;
    for (const std::string& relative : output_order(read_file(std::string(data) + "/manifest.txt"))) {
        size_t cut = relative.rfind('/');
        files.push_back({relative, cut == std::string::npos ? "" : relative.substr(0, cut),
                         read_file(std::string(ref) + "/" + relative)});
    }
    std::set<std::string> made;
    auto start = std::chrono::steady_clock::now();
    for (const OutputFile& f : files) {
        if (!f.folder.empty() && made.insert(f.folder).second) make_folder(out, f.folder);
        std::string path = std::string(out) + "/" + f.relative;
        FILE* file = fopen(path.c_str(), "wb");
        if (!file || (!f.bytes.empty() && fwrite(f.bytes.data(), 1, f.bytes.size(), file) != f.bytes.size())) {
            fprintf(stderr, "baseline can't write %s\n", path.c_str());
            return 1;
        }
        fclose(file);
    }
    double ms = ms_since(start);
    printf("ms %.1f rss_kb %ld files %zu\n", ms, peak_rss_kb(), files.size());
    return 0;
}

// Decompressed size of the LZ77 block at offset of the ROM, 0 when none.
long block_size(const std::string& rom, long offset) {
    if (offset <= 0 || offset + 4 > static_cast<long>(rom.size()) || rom[offset] != 0x10) return 0;
    auto b = [&](long i) { return static_cast<long>(static_cast<unsigned char>(rom[offset + i])); };
    return b(1) | b(2) << 8 | b(3) << 16;
}

int run_budget(const char* rom_path, const char* data) {
    std::string rom = read_file(rom_path);
    std::string manifest = read_file(std::string(data) + "/manifest.txt");
    std::string fields = read_file(std::string(data) + "/fields.bin");
    std::set<long> sources;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> w = words_of(line);
        if (w.size() >= 5 && w[0][0] == 'R') sources.insert(atol(w[2].c_str()));
        if (w.size() >= 9 && w[0][0] == 'S') sources.insert(atol(w[3].c_str()));
    }
    long blocks = 0;
    for (long s : sources) blocks += block_size(rom, s);
    long budget = static_cast<long>(rom.size() + manifest.size() + fields.size()) + blocks + 8 * 1024 * 1024;
    printf("budget_kb %ld rom_kb %zu manifest_kb %zu fields_kb %zu blocks_kb %ld block_count %zu\n", budget / 1024,
           rom.size() / 1024, manifest.size() / 1024, fields.size() / 1024, blocks / 1024, sources.size() - sources.count(0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "ours") == 0) return run_ours(argv[2], argv[3], argv[4]);
    if (argc == 5 && strcmp(argv[1], "baseline") == 0) return run_baseline(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "budget") == 0) return run_budget(argv[2], argv[3]);
    fprintf(stderr, "usage: bench_extract ours ROM DATA OUT | baseline REF DATA OUT | budget ROM DATA\n");
    return 2;
}
