// The threaded LZMA2 decoder of sevenzip_extract_with, on blocks that 7-Zip
// packed on several threads (several independent LZMA2 blocks in one solid
// block): byte-exact output, damage inside the second LZMA2 block, a cancel
// while the decoder runs ahead, allocations refused, and its memory.
#include <atomic>

#include "archive/archive.h"
#include "archive/archive_test_util.h"

namespace {

struct Result {
    int rc;
    std::string err;
    unsigned threaded;
};

Result extract(const std::string& archive, const std::string& dest, unsigned threads = 4, ProgressLog* log = nullptr,
               uint64_t threaded_from = 0) {
    char err[512] = "";
    SevenZipSettings settings;
    settings.threaded_from = threaded_from;
    settings.threads = threads;
    int rc = sevenzip_extract_with(archive.c_str(), dest.c_str(), nullptr, log ? ProgressLog::callback : nullptr, log,
                                   &settings, err, sizeof err);
    return {rc, err, settings.threaded_blocks};
}

#ifndef _WIN32
// Peak memory an extraction adds (see test_sevenzip.cpp), in KiB; -1 on failure.
long threaded_peak_growth_kb(const std::string& archive, const std::string& dest, unsigned threads) {
    std::string out = with_file_size_limit(RLIM_INFINITY, [&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        Result r = extract(archive, dest, threads);
        getrusage(RUSAGE_SELF, &after);
        return r.rc == 0 && r.threaded == 1 ? std::to_string(after.ru_maxrss - before.ru_maxrss) : "-1";
    });
    return out == "child failed" ? -1 : std::stol(out);
}
#endif

}  // namespace

TEST(SevenZipThreads, BlocksUnpackByteExactOnAnyNumberOfThreads) {
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        {
            TempDir d;
            Result r = extract(fx("threaded.7z"), d.path, threads);
            ASSERT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.threaded, 1u);
            for (const char* name : {"t/a.bin", "t/b.bin", "t/c.bin"})
                EXPECT_TRUE(read_bytes(d / name) == read_bytes(fx(std::string("threaded_src/") + name))) << name;
            EXPECT_EQ(list_tree(d.path), (std::vector<std::string>{"t/", "t/a.bin", "t/b.bin", "t/c.bin"}));
        }
        for (const char* archive : {"threaded_bcj.7z", "lzma2.7z", "bcj_lzma.7z", "sfx.exe"}) {
            SCOPED_TRACE(archive);
            TempDir threaded, single;
            Result r = extract(fx(archive), threaded.path, threads);
            ASSERT_EQ(r.rc, 0) << r.err;
            // LZMA (bcj_lzma.7z) is never threaded; LZMA2 is from the size given.
            EXPECT_EQ(r.threaded, std::string(archive) == "bcj_lzma.7z" ? 0u : 1u);
            ASSERT_EQ(extract(fx(archive), single.path, threads, nullptr, UINT64_MAX).threaded, 0u);
            std::vector<std::string> files = list_tree(single.path);
            EXPECT_EQ(list_tree(threaded.path), files);
            for (const std::string& f : files) {
                if (f.back() != '/') {
                    EXPECT_TRUE(read_bytes(threaded / f) == read_bytes(single / f)) << f;
                }
            }
        }
    }
    // The default settings leave a small block on the extracting thread.
    TempDir d;
    EXPECT_EQ(extract(fx("threaded.7z"), d.path, 0, nullptr, SEVENZIP_THREADED_FROM).threaded, 0u);
}

TEST(SevenZipThreads, DamageInsideTheSecondLzma2BlockFailsTheEntryItLiesIn) {
    // t/a.bin, t/b.bin and t/c.bin are 384 KiB each; LZMA2 blocks start every
    // 256 KiB, so the second one holds the end of a.bin and the start of b.bin.
    const std::string good = read_bytes(fx("threaded.7z"));
    struct Case {
        const char* what;
        size_t unpacked_at;
        bool header;  // break the chunk's control byte, else flip a stored byte
        const char* err;
    } cases[] = {
        {"wrong byte in b.bin", 393216 + 40000, false, "7z extract failed (3) at t/b.bin"},
        {"broken chunk in b.bin", 0, true, "7z extract failed (1) at t/b.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bool damaged = false;
        for (const Lzma2Chunk& k : lzma2_chunks(good)) {
            if (c.header && k.unpacked > 393216 && k.unpacked < 524288) {
                bad[k.packed] = 3;  // no LZMA2 chunk starts so
                damaged = true;
                break;
            }
            if (!c.header && k.stored && k.unpacked <= c.unpacked_at && c.unpacked_at - k.unpacked < k.size) {
                size_t at = k.packed + k.header + (c.unpacked_at - k.unpacked);
                bad[at] = char(bad[at] ^ 0x20);
                damaged = true;
                break;
            }
        }
        ASSERT_TRUE(damaged) << "no chunk of b.bin in the second LZMA2 block to damage";
        for (unsigned threads : {2u, 4u}) {
            SCOPED_TRACE(threads);
            TempDir d;
            write_bytes(d / "bad.7z", bad);
            Result r = extract(d / "bad.7z", d / "out", threads);
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_TRUE(read_bytes(d / "out/t/a.bin") == read_bytes(fx("threaded_src/t/a.bin")));
            EXPECT_EQ(list_tree(d / "out"), (std::vector<std::string>{"t/", "t/a.bin"}));  // no temporary either
        }
    }
}

TEST(SevenZipThreads, CancelStopsTheDecoderWhereverItIs) {
    // big_block.7z: a.txt, then 33.6 MB in LZMA2 blocks of 4 MiB: a cancel
    // after a.txt finds the decoder running ahead, or waiting on its full
    // pipe; after calls.bin, finishing the block. The call returns either
    // way (a decoder left running would hang the test at the end).
    for (size_t stop : {1u, 2u}) {
        SCOPED_TRACE(stop);
        TempDir d;
        ProgressLog log;
        log.stop_at = stop;
        Result r = extract(fx("big_block.7z"), d.path, 4, &log);
        EXPECT_EQ(r.rc, -2);
        EXPECT_EQ(r.err, "Cancelled");
        EXPECT_EQ(r.threaded, 1u);
        EXPECT_EQ(log.names.size(), stop);
        EXPECT_EQ(list_tree(d.path).size(), 1 + stop);  // big/ and the entries taken
        EXPECT_FALSE(file_exists(d / "big/z.txt"));
    }
}

// Refuses the decoder's allocations of `from` bytes or more (up to `to`)
// once `allowed` of them have been given; counts those refused.
struct Refusal {
    size_t from, to;
    int allowed;
    std::atomic<int> given{0}, refused{0};
    static int check(size_t size, void* ctx) {
        auto* r = static_cast<Refusal*>(ctx);
        if (size < r->from || size > r->to || r->given++ < r->allowed) return 1;
        r->refused++;
        return 0;
    }
};

TEST(SevenZipThreads, RefusedAllocationsFallBackToOneThreadOrFailWithTheMemoryMessage) {
    // big_block.7z on two threads: LZMA2 blocks of 4 MiB output, input read
    // in buffers of 256 KiB, probability tables of about 32 KiB; one thread
    // then needs 1 MiB of input buffer and the 1 MiB dictionary.
    constexpr size_t KiB = 1024, MiB = 1024 * KiB, ANY = SIZE_MAX;
    const char* no_memory = "Not enough memory to unpack big/a.txt";
    struct Case {
        const char* what;
        size_t from, to;
        int allowed;
        const char* err;  // null: the extraction succeeds
    } cases[] = {
        {"every allocation", 0, ANY, 0, no_memory},
        {"input buffers (and the single thread's)", 64 * KiB, ANY, 0, no_memory},
        {"probability tables", 16 * KiB, 64 * KiB, 0, no_memory},
        {"output blocks (one thread decodes)", 2 * MiB, ANY, 0, nullptr},
        {"the second thread's output block", 4 * MiB, ANY, 1, nullptr},
        {"the fourth input buffer", 256 * KiB, 257 * KiB, 3, nullptr},
        {"output blocks and the single thread's dictionary", 1000 * KiB, ANY, 0, no_memory},
    };
    TempDir single;
    SevenZipSettings plain;
    plain.threaded_from = UINT64_MAX;
    char err[512] = "";
    ASSERT_EQ(sevenzip_extract_with(fx("big_block.7z").c_str(), single.path.c_str(), nullptr, nullptr, nullptr, &plain,
                                    err, sizeof err),
              0)
        << err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        Refusal refusal{c.from, c.to, c.allowed};
        SevenZipSettings settings;
        settings.threaded_from = 0;
        settings.threads = 2;
        settings.alloc_check = Refusal::check;
        settings.alloc_ctx = &refusal;
        err[0] = '\0';
        int rc = sevenzip_extract_with(fx("big_block.7z").c_str(), d.path.c_str(), nullptr, nullptr, nullptr,
                                       &settings, err, sizeof err);
        EXPECT_GT(refusal.refused.load(), 0) << "nothing was refused";
        EXPECT_EQ(settings.threaded_blocks, 1u);
        if (c.err) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(err, c.err);
            EXPECT_EQ(list_tree(d.path), std::vector<std::string>{"big/"});  // no temporary either
        } else {
            ASSERT_EQ(rc, 0) << err;
            EXPECT_EQ(list_tree(d.path), list_tree(single.path));
            for (const char* name : {"big/a.txt", "big/calls.bin", "big/z.txt"})
                EXPECT_TRUE(read_bytes(d / name) == read_bytes(single / name)) << name;
        }
    }
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORLIX_TSAN_BUILD 1  // its shadow memory counts in the peak
#endif
#endif

#if !defined(_WIN32) && !defined(VORLIX_TSAN_BUILD)
TEST(SevenZipThreads, MemoryIsBoundedByThreadsAndLzma2Blocks) {
    // 33.6 MB in LZMA2 blocks of 4 MiB on two threads: 2 x (4 MiB out and
    // its packed bytes) and 12 MiB of buffers, far from the whole block.
    TempDir d;
    long growth = threaded_peak_growth_kb(fx("big_block.7z"), d.path, 2);
    EXPECT_GE(growth, 0) << "extraction failed";
    EXPECT_LT(growth, 28 * 1024) << "peak memory grew by " << growth << " KiB";
}
#endif
