// Decodes one raw DEFLATE stream of this machine's own files (header text
// from /usr/include and programs from /usr/bin, interleaved file by file, at
// least 100 MB) with inflate_raw, zlib's inflate and libdeflate, each into
// one buffer of the whole size, best of several rounds. The stream is made
// by zlib at level 6 (as Info-ZIP and most zip writers use).
//
// usage: bench_inflate [MB]     prints the figures, then one line per peer:
//   inflate: ours <s> s, zlib <s> s, ratio <ours/zlib>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> regular_files(const char* root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink() && it->is_regular_file()) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

void append_file(std::string& corpus, const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    corpus.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string make_corpus(size_t want) {
    std::vector<fs::path> text = regular_files("/usr/include"), bin = regular_files("/usr/bin");
    for (const auto& lib : regular_files("/usr/lib/x86_64-linux-gnu")) bin.push_back(lib);
    std::string corpus;
    for (size_t i = 0; corpus.size() < want && (i < text.size() || i < bin.size()); i++) {
        if (i < text.size()) append_file(corpus, text[i]);
        if (i < bin.size()) append_file(corpus, bin[i]);
    }
    return corpus;
}

std::string deflate_raw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Best wall time of `rounds` calls, in seconds.
double best_of(int rounds, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < rounds; i++) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t want = size_t(argc > 1 ? atoi(argv[1]) : 120) * 1000000;
    const std::string corpus = make_corpus(want);
    const std::string stream = deflate_raw(corpus);
    std::vector<unsigned char> out(corpus.size());
    printf("stream: %.1f MB of deflate, %.1f MB of files from /usr/include, /usr/bin and /usr/lib\n", stream.size() / 1e6,
           corpus.size() / 1e6);

    auto check = [&](const char* who, size_t n) {
        if (n != corpus.size() || memcmp(out.data(), corpus.data(), n) != 0) {
            printf("%s decoded the stream wrongly\n", who);
            exit(1);
        }
        memset(out.data(), 0, out.size());
    };
    size_t n = 0;
    const int rounds = 5;
    double ours = best_of(rounds, [&] { n = inflate_raw(out.data(), out.size(), stream.data(), stream.size()); });
    check("inflate_raw", n);
    double zlib = best_of(rounds, [&] {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
        z.avail_in = uInt(stream.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        inflate(&z, Z_FINISH);
        n = z.total_out;
        inflateEnd(&z);
    });
    check("zlib", n);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    double ld = best_of(rounds, [&] {
        libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &n);
    });
    libdeflate_free_decompressor(d);
    check("libdeflate", n);

    for (auto [who, t] : {std::pair{"ours", ours}, {"zlib", zlib}, {"libdeflate", ld}})
        printf("  %s: %.3f s, %.0f MB/s of output (best of %d)\n", who, t, corpus.size() / t / 1e6, rounds);
    printf("inflate-libdeflate: ours %.3f s, libdeflate %.3f s, ratio %.3f\n", ours, ld, ours / ld);
    printf("inflate: ours %.3f s, zlib %.3f s, ratio %.3f\n", ours, zlib, ours / zlib);
    return 0;
}
