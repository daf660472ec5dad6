// The background video: the shared row copy on its own, then the decoder
// thread on clips that ffmpeg made (fixtures/media), read back through a
// streaming texture of SDL's software renderer.
#include "media/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/video_backend.h"
#include "support/test_support.h"

namespace {

// ---- [SECTION] row copy ----------------------------------------------------------------

// A w x h picture whose pixel (x, y) holds the bytes x, y, 7, 9, rows
// `stride` bytes apart (bottom-up when negative), in a block of `len` bytes.
std::vector<unsigned char> picture(int w, int h, long stride, size_t len) {
    std::vector<unsigned char> p(len, 0xEE);
    long step = stride < 0 ? -stride : stride;
    for (int y = 0; y < h; y++) {
        size_t row = stride < 0 ? step * (h - 1 - y) : step * y;
        for (int x = 0; x < w && row + 4 * x + 3 < len; x++) {
            unsigned char px[4] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7, 9};
            memcpy(&p[row + 4 * x], px, 4);
        }
    }
    return p;
}

TEST(VideoRowCopy, BoundsStridesAndSizes) {
    struct Case {
        const char* name;
        int src_w, src_h;
        long stride, layout_stride;  // the stride passed, and the one the picture is laid out with
        size_t len;                  // 0 = exactly the rows of the layout
        int want_rows;
    };
    const Case cases[] = {
        {"same size", 8, 6, 32, 32, 0, 6},
        {"stride 0 means width * 4", 8, 6, 0, 32, 0, 6},
        {"padded rows", 8, 6, 40, 40, 0, 6},
        {"bottom-up is copied upright", 8, 6, -32, -32, 0, 6},
        {"larger source is cropped", 12, 9, 48, 48, 0, 6},
        {"smaller source fills the top-left", 5, 3, 20, 20, 0, 3},
        {"short block stops before the row that overruns", 8, 6, 32, 32, 32 * 3 + 31, 3},
        {"bottom-up with a short block copies nothing", 8, 6, -32, -32, 32 * 5, 0},
        {"empty block", 8, 6, 32, 32, 1, 0},
    };
    for (const Case& c : cases) {
        long step = c.layout_stride < 0 ? -c.layout_stride : c.layout_stride;
        size_t len = c.len ? c.len : step * c.src_h;
        auto src = picture(c.src_w, c.src_h, c.layout_stride, step * c.src_h);
        src.resize(len);
        std::vector<unsigned char> dst(8 * 6 * 4, 0);
        EXPECT_EQ(video_copy_rows(dst.data(), 8, 6, src.data(), len, c.src_w, c.src_h, c.stride), c.want_rows)
            << c.name;
        for (int y = 0; y < 6; y++) {
            for (int x = 0; x < 8; x++) {
                const unsigned char* px = &dst[(y * 8 + x) * 4];
                bool copied = y < c.want_rows && x < c.src_w;
                unsigned char want[4] = {static_cast<unsigned char>(copied ? x : 0),
                                         static_cast<unsigned char>(copied ? y : 0), static_cast<unsigned char>(copied ? 7 : 0),
                                         static_cast<unsigned char>(copied ? 9 : 0)};
                ASSERT_EQ(memcmp(px, want, 4), 0) << c.name << " at " << x << "," << y;
            }
        }
    }
}

// ---- [SECTION] playback ----------------------------------------------------------------

constexpr int W = 960, H = 540;

std::string clip(const char* name) { return read_bytes(fixture_path(std::string("media/") + name)); }

uint64_t now_us() { return SDL_GetPerformanceCounter() * 1000000 / SDL_GetPerformanceFrequency(); }

// Whether this system's decoder sets up on a clip at all. FFmpeg does, and so
// does Media Foundation (under Wine through GStreamer's H.264 decoder, in
// NV12, which the backend converts).
bool decoder_sets_up() {
    static const bool ok = [] {
        std::string bytes = clip("count.mp4");
        VideoFormat format;
        VideoSource* s = video_source_open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &format);
        video_source_close(s);
        return s != nullptr;
    }();
    return ok;
}

// A streaming texture on the software renderer, read back through its target surface.
class VideoPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        target = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(target, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(target);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, W, H);
        ASSERT_NE(texture, nullptr) << SDL_GetError();
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        std::vector<unsigned char> zero(W * H * 4, 0);
        SDL_UpdateTexture(texture, nullptr, zero.data(), W * 4);
        video_set_paused(0);
    }
    void TearDown() override {
        video_stop();
        video_set_paused(0);
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(target);
    }
    void start(const char* name) {
        bytes = clip(name);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_EQ(video_start(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), W, H), 0);
    }
    // Copies the texture to the target surface and returns pixel (x, y) as 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        if (!drawn) {
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderFlush(renderer);
            drawn = true;
        }
        return static_cast<const uint32_t*>(target->pixels)[y * (target->pitch / 4) + x] & 0xFFFFFF;
    }
    bool upload() {
        drawn = false;
        return video_upload_frame(texture) == 1;
    }
    // The frame number of count.mp4 (grey 8 + 5 i) shown at the centre.
    int frame_number() {
        int blue = pixel(W / 2, H / 2) & 0xFF;
        return (blue - 8 + 2) / 5;
    }
    // Polls for up to `ms`; returns the frames that appeared, with their times.
    // A frame became ready after the poll before the one that saw it began
    // (after_us) and by at_us; on a loaded machine the two can be far apart,
    // and a frame that came and was replaced in between was never seen.
    struct Seen { int number; uint64_t at_us; uint64_t after_us; };
    std::vector<Seen> watch(int ms, int stop_after_number = -1) {
        std::vector<Seen> seen;
        uint64_t end = now_us() + static_cast<uint64_t>(ms) * 1000;
        uint64_t previous_poll = now_us();
        while (now_us() < end) {
            uint64_t poll = now_us();
            if (upload()) {
                seen.push_back({frame_number(), now_us(), previous_poll});
                if (seen.back().number == stop_after_number) break;
            }
            previous_poll = poll;
            SDL_Delay(1);
        }
        return seen;
    }
    // Asks ready() every millisecond until it holds; false after 3 s of asking.
    template <class Ready>
    static bool within_3s(Ready ready) {
        for (int i = 0; i < 3000; i++) {
            if (ready()) return true;
            SDL_Delay(1);
        }
        return false;
    }
    // Waits until a frame waits, without taking it.
    bool wait_frame_waiting() { return within_3s([] { return video_frame_waiting(); }); }
    // Waits for one frame.
    bool wait_frame() { return within_3s([this] { return upload(); }); }

    SDL_Surface* target = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool drawn = false;
    std::string bytes;
};

// The tests that need decoded frames: on both builds the decoder must set up.
class VideoDecoding : public VideoPlayback {
protected:
    void SetUp() override {
        ASSERT_TRUE(decoder_sets_up());
        VideoPlayback::SetUp();
    }
};

constexpr double FRAME_US = 1e6 / 30;

// Frames come in order, none repeated, none before its time, and the clip
// keeps going. How late a frame may come and whether one is dropped depend on
// how loaded the machine is (the decoder thread can be kept waiting too), so
// those are measured by the video benchmark, not judged here. The watcher
// polls every millisecond or so, but on a loaded machine it can be kept from
// polling for longer than a frame, so a frame seen at at_us came no later.
TEST_F(VideoDecoding, FramesArriveInOrderNeverEarly) {
    start("count.mp4");
    auto seen = watch(20000, 40);  // stops at frame 40; the cap only bounds a broken player
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().number, 40) << "frame 40 never came";
    ASSERT_EQ(seen[0].number, 0);
    for (size_t i = 1; i < seen.size(); i++)
        ASSERT_GE(seen[i].number - seen[i - 1].number, 1) << "frame " << seen[i].number << " repeated or out of order";
    // Each frame's offset from its due time, against the typical offset (the
    // first frame also waits for the decoder to open): none comes early.
    std::vector<double> offset;
    for (const Seen& f : seen)
        offset.push_back(static_cast<double>(f.at_us - seen[0].at_us) - f.number * FRAME_US);
    std::vector<double> sorted = offset;
    std::sort(sorted.begin(), sorted.end());
    double typical = sorted[sorted.size() / 2];
    for (size_t i = 1; i < seen.size(); i++)
        EXPECT_GT(offset[i] - typical, -8000.0) << "frame " << seen[i].number << " came early";
}

TEST_F(VideoDecoding, PauseHoldsAndResumesWithTheNextFrame) {
    start("count.mp4");
    auto before = watch(1500, 10);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.back().number, 10);
    video_set_paused(1);
    auto during = watch(1000);
    ASSERT_LE(during.size(), 1u) << "at most the frame that was waiting goes out";
    int last = during.empty() ? 10 : during.back().number;
    video_set_paused(0);
    uint64_t resumed = now_us();
    auto after = watch(2000, last + 2);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].number, last + 1);
    EXPECT_GE(after[1].number, last + 2);
    // One hold step and one frame at most when the machine is idle; the bound
    // leaves room for a loaded one and still catches a resume that waits.
    EXPECT_LT(after[0].at_us - resumed, 1500000u) << "the resume waited";
    EXPECT_GT(after[1].at_us - after[0].at_us, 20000u) << "the held time must not count as lateness";
}

// The clock restarts as the stream ends, so the first frame follows the last
// one at once and may replace it before it is drawn. On a loaded machine the
// watcher or the decoder can be held up across one loop point, so the clip
// is watched through several (48 frames, 1.6 s each) and one loop point that
// shows it all is enough; a player that pauses there or restarts elsewhere
// shows it at none.
TEST_F(VideoDecoding, LoopRestartsAtTheFirstFrame) {
    start("count.mp4");
    auto seen = watch(8000);
    int wraps = 0;
    std::string first_failure;
    for (size_t i = 1; i + 1 < seen.size(); i++) {
        if (seen[i].number >= seen[i - 1].number) continue;
        wraps++;
        std::string why;
        if (seen[i - 1].number < 46) why += " last frame before it " + std::to_string(seen[i - 1].number) + ";";
        if (seen[i].number != 0) why += " first frame after it " + std::to_string(seen[i].number) + ";";
        if (seen[i].at_us - seen[i - 1].at_us >= FRAME_US + 40000) why += " a pause at the loop point;";
        if (seen[i + 1].number != 1) why += " then frame " + std::to_string(seen[i + 1].number) + ";";
        if (why.empty()) return;
        if (first_failure.empty()) first_failure = why;
    }
    ASSERT_GT(wraps, 0) << "the clip never restarted";
    FAIL() << "no loop point of " << wraps << " went right; the first:" << first_failure;
}

// A clip of one frame loops at a frame's time (30 a second), not as fast as
// it decodes: a loaded machine can only show fewer.
TEST_F(VideoDecoding, OneFrameClipRepeatsAtTheFrameRate) {
    start("one.mp4");
    ASSERT_TRUE(wait_frame());
    uint64_t t = now_us();
    auto seen = watch(1000, 9999);  // the frame is outside the centre: no number stops the watch
    double seconds = static_cast<double>(now_us() - t) / 1e6;
    EXPECT_LE(static_cast<double>(seen.size()), 30 * seconds + 3) << "the loop point does not wait";
    EXPECT_GE(seen.size(), 1u) << "the frame stopped repeating";
}

TEST_F(VideoDecoding, LargerClipIsCroppedToTheTopLeft) {
    start("large.mp4");
    ASSERT_TRUE(wait_frame());
    for (int y = 0; y < H; y += 7) {
        for (int x : {0, 1, 300, 700, 957, 958, 959}) {
            uint32_t p = pixel(x, y);
            ASSERT_TRUE(((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 60) << std::hex << p << " at " << x << "," << y;
        }
    }
}

TEST_F(VideoDecoding, SmallerClipFillsTheTopLeftAndLeavesTheRestBlack) {
    start("small.mp4");
    ASSERT_TRUE(wait_frame());
    for (int y = 0; y < H; y += 3) {
        for (int x = 0; x < W; x += 5) {
            uint32_t rgb = pixel(x, y);
            if (x < 320 && y < 180) ASSERT_GE(rgb & 0xFF, 240u) << x << "," << y;
            else ASSERT_EQ(rgb, 0u) << x << "," << y;
        }
    }
}

TEST_F(VideoDecoding, UploadTwiceCopiesOnce) {
    start("count.mp4");
    watch(3000, 3);
    ASSERT_TRUE(wait_frame());
    EXPECT_FALSE(upload()) << "no new frame arrived, nothing to copy";
    EXPECT_EQ(video_upload_frame(texture), 0);
}

// The frames handed over without a copy: each trade gives the newest frame
// (in order) for the buffer held, which the decoder then decodes into, so the
// same few buffers go round and the first one given comes back with a frame
// in it. No frame waiting, another size or no buffer: nothing traded.
TEST_F(VideoDecoding, TradedFramesComeInOrderInTheBuffersGivenBack) {
    start("count.mp4");
    uint32_t* held = static_cast<uint32_t*>(malloc(size_t(W) * H * 4));
    ASSERT_NE(held, nullptr);
    std::fill(held, held + size_t(W) * H, 0xFFABCDEFu);
    const uint32_t* first_given = held;
    std::vector<const uint32_t*> buffers;
    int last = -1;
    bool came_back = false;
    for (int i = 0; i < 10000 && !(came_back && last >= 20); i++) {
        uint32_t* given = held;
        if (video_trade_frame(&held, W, H) != 1) {
            EXPECT_EQ(held, given);
            SDL_Delay(1);
            continue;
        }
        ASSERT_NE(held, given);
        int number = (int(held[size_t(H / 2) * W + W / 2] & 0xFF) - 8 + 2) / 5;
        ASSERT_GT(number, last) << "a frame repeated or out of order";
        last = number;
        if (held == first_given) came_back = true;
        if (std::find(buffers.begin(), buffers.end(), held) == buffers.end()) buffers.push_back(held);
    }
    EXPECT_TRUE(came_back) << "the buffer given never came back with a frame";
    EXPECT_LE(buffers.size(), size_t(VIDEO_AHEAD + 2)) << "frames in buffers of their own";
    uint32_t* kept = held;
    ASSERT_TRUE(wait_frame_waiting());
    EXPECT_EQ(video_trade_frame(&held, W / 2, H), 0);
    uint32_t* none = nullptr;
    EXPECT_EQ(video_trade_frame(&none, W, H), 0);
    EXPECT_EQ(video_trade_frame(nullptr, W, H), 0);
    EXPECT_EQ(held, kept);
    video_stop();
    free(held);
}

TEST_F(VideoDecoding, PausedFromTheStartHoldsThenPlaysFromTheFirstFrame) {
    video_set_paused(1);
    start("count.mp4");
    EXPECT_TRUE(watch(400).empty());
    EXPECT_EQ(pixel(W / 2, H / 2), 0u) << "the texture stays black while holding";
    video_set_paused(0);
    auto seen = watch(1000, 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].number, 0);
}

TEST_F(VideoDecoding, StopWhileHoldingEndsWithinAboutFiftyMs) {
    start("count.mp4");
    ASSERT_TRUE(wait_frame());
    video_set_paused(1);
    SDL_Delay(200);
    uint64_t t = now_us();
    video_stop();
    EXPECT_LT(now_us() - t, 120000u);
    EXPECT_EQ(g_video.thread, nullptr);
}

TEST_F(VideoPlayback, ClipThatDoesNotDecodeLeavesTheTextureBlack) {
    for (const char* name : {"garbage.mp4", "header_only.mp4"}) {
        start(name);
        EXPECT_TRUE(watch(300).empty()) << name;
        for (int y = 0; y < H; y += 27)
            for (int x = 0; x < W; x += 31) ASSERT_EQ(pixel(x, y), 0u) << name;
        uint64_t t = now_us();
        video_stop();
        EXPECT_LT(now_us() - t, 50000u) << name << ": the thread should have ended already";
    }
    EXPECT_EQ(video_start(nullptr, 0, W, H), 0);
    EXPECT_TRUE(watch(100).empty());
}

TEST(Video, NeverStartedUploadsNothing) {
    video_stop();
    SDL_mutex* kept = g_video.mutex;
    g_video.mutex = nullptr;
    EXPECT_EQ(video_upload_frame(nullptr), 0);
    g_video.mutex = kept;
}

}  // namespace
