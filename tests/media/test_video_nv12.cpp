// NV12 and I420 to B, G, R, X: the fast conversion against the scalar
// reference over random pictures of awkward shapes, I420 against NV12
// holding the same picture, known colours, and the refusals.
#include "media/video_nv12.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A random NV12 buffer: `rows` luma rows (>= height: a decoder's padding),
// then rows / 2 chroma rows, every row `pitch` bytes; padding bytes random too.
std::vector<unsigned char> random_nv12(std::mt19937* rng, long pitch, int rows) {
    std::vector<unsigned char> b(static_cast<size_t>(pitch) * rows * 3 / 2);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& c : b) c = static_cast<unsigned char>(byte(*rng));
    return b;
}

TEST(VideoNv12, FastEqualsScalarOverRandomPictures) {
    struct Case {
        int width, height;
        long pitch;
        int rows;  // luma rows in the buffer
    };
    const Case cases[] = {
        {2, 2, 2, 2},           {14, 4, 14, 4},          {16, 2, 16, 2},        {18, 6, 32, 16},
        {30, 10, 64, 16},       {34, 8, 34, 8},          {46, 14, 48, 16},      {64, 64, 64, 64},
        {250, 22, 256, 32},     {960, 540, 960, 544},    {962, 36, 1024, 48},   {1282, 18, 1344, 18},
    };
    std::mt19937 rng(1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pitch " << c.pitch << " rows " << c.rows);
        for (int round = 0; round < 3; round++) {
            std::vector<unsigned char> src = random_nv12(&rng, c.pitch, c.rows);
            size_t out = static_cast<size_t>(c.width) * c.height * 4;
            std::vector<unsigned char> fast(out + 64, 0xA5), slow(out + 64, 0xA5);  // + a guard
            ASSERT_TRUE(video_nv12_to_bgrx(src.data(), src.size(), c.pitch, c.width, c.height, fast.data()));
            ASSERT_TRUE(video_nv12_to_bgrx_scalar(src.data(), src.size(), c.pitch, c.width, c.height, slow.data()));
            ASSERT_EQ(fast, slow);
            for (size_t i = out; i < fast.size(); i++) ASSERT_EQ(fast[i], 0xA5) << "wrote past the frame at " << i;
        }
    }
}

// The same random picture as I420 (U and V planes of pitch / 2) and as NV12
// (U and V interleaved): the same bytes, rows wider than the piece I420 is
// interleaved in included.
TEST(VideoNv12, I420GivesTheBytesOfTheSameNv12Picture) {
    struct Case {
        int width, height;
        long pitch;
        int rows;
    };
    const Case cases[] = {{2, 2, 2, 2},     {18, 6, 32, 16},  {46, 14, 48, 16},
                          {960, 540, 960, 540}, {962, 36, 1024, 48}, {1282, 18, 1344, 18}};
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pitch " << c.pitch << " rows " << c.rows);
        size_t luma = static_cast<size_t>(c.pitch) * c.rows, half = static_cast<size_t>(c.pitch) / 2;
        size_t plane = half * (c.rows / 2);
        std::vector<unsigned char> i420(luma + 2 * plane), nv12(luma + 2 * plane);
        for (auto& b : i420) b = static_cast<unsigned char>(byte(rng));
        std::copy(i420.begin(), i420.begin() + luma, nv12.begin());
        for (int r = 0; r < c.rows / 2; r++) {
            for (size_t i = 0; i < half; i++) {
                nv12[luma + r * c.pitch + 2 * i] = i420[luma + r * half + i];              // U
                nv12[luma + r * c.pitch + 2 * i + 1] = i420[luma + plane + r * half + i];  // V
            }
        }
        size_t out = static_cast<size_t>(c.width) * c.height * 4;
        std::vector<unsigned char> got(out + 64, 0xA5), want(out + 64, 0xA5);
        ASSERT_TRUE(video_i420_to_bgrx(i420.data(), i420.size(), c.pitch, c.width, c.height, got.data()));
        ASSERT_TRUE(video_nv12_to_bgrx_scalar(nv12.data(), nv12.size(), c.pitch, c.width, c.height, want.data()));
        ASSERT_EQ(got, want);
    }
}

// Every Y, U, V corner and the middle: the clamps and the signs of each term.
TEST(VideoNv12, ExtremesAndKnownColours) {
    const int w = 32, h = 2;
    const int values[] = {0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255};
    for (int y : values) {
        for (int u : values) {
            for (int v : values) {
                std::vector<unsigned char> src(static_cast<size_t>(w) * h * 3 / 2);
                for (int i = 0; i < w * h; i++) src[i] = static_cast<unsigned char>(y);
                for (int i = w * h; i < static_cast<int>(src.size()); i += 2) {
                    src[i] = static_cast<unsigned char>(u);
                    src[i + 1] = static_cast<unsigned char>(v);
                }
                std::vector<unsigned char> fast(w * h * 4), slow(w * h * 4);
                ASSERT_TRUE(video_nv12_to_bgrx(src.data(), src.size(), w, w, h, fast.data()));
                ASSERT_TRUE(video_nv12_to_bgrx_scalar(src.data(), src.size(), w, w, h, slow.data()));
                ASSERT_EQ(fast, slow) << "Y " << y << " U " << u << " V " << v;
            }
        }
    }
    // Studio black, white and a grey; pure red (Y 81, U 90, V 240).
    struct Colour {
        int y, u, v;
        unsigned char bgrx[4];
    };
    const Colour colours[] = {
        {16, 128, 128, {0, 0, 0, 255}},
        {235, 128, 128, {255, 255, 255, 255}},
        {126, 128, 128, {128, 128, 128, 255}},
        {81, 90, 240, {0, 0, 255, 255}},
    };
    for (const Colour& c : colours) {
        std::vector<unsigned char> src(static_cast<size_t>(w) * h * 3 / 2, static_cast<unsigned char>(c.y));
        for (size_t i = static_cast<size_t>(w) * h; i < src.size(); i += 2) {
            src[i] = static_cast<unsigned char>(c.u);
            src[i + 1] = static_cast<unsigned char>(c.v);
        }
        std::vector<unsigned char> out(w * h * 4);
        ASSERT_TRUE(video_nv12_to_bgrx(src.data(), src.size(), w, w, h, out.data()));
        for (int px = 0; px < w * h; px++) {
            for (int k = 0; k < 4; k++) {
                ASSERT_NEAR(out[px * 4 + k], c.bgrx[k], 1) << "Y " << c.y << " pixel " << px << " byte " << k;
            }
        }
    }
}

TEST(VideoNv12, RefusesWhatIsNotAPicture) {
    std::vector<unsigned char> src(64 * 16 * 3 / 2, 0x80);
    std::vector<unsigned char> dst(64 * 16 * 4, 0x5A);
    struct Case {
        const char* name;
        size_t length;
        long pitch;
        int width, height;
    };
    const Case cases[] = {
        {"odd width", src.size(), 64, 63, 16},
        {"odd height", src.size(), 64, 64, 15},
        {"zero width", src.size(), 64, 0, 16},
        {"negative height", src.size(), 64, 64, -2},
        {"pitch below the width", src.size(), 32, 64, 16},
        {"buffer short of the luma", 64 * 10, 64, 64, 16},
        {"buffer a byte short", 64 * 24 - 1, 64, 64, 16},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(video_nv12_to_bgrx(src.data(), c.length, c.pitch, c.width, c.height, dst.data())) << c.name;
        EXPECT_FALSE(video_nv12_to_bgrx_scalar(src.data(), c.length, c.pitch, c.width, c.height, dst.data())) << c.name;
        EXPECT_FALSE(video_i420_to_bgrx(src.data(), c.length, c.pitch, c.width, c.height, dst.data())) << c.name;
    }
    // I420's chroma rows are half a pitch: an odd pitch describes no picture.
    EXPECT_FALSE(video_i420_to_bgrx(src.data(), src.size(), 65, 64, 14, dst.data()));
    for (unsigned char b : dst) ASSERT_EQ(b, 0x5A) << "a refused conversion wrote";
    EXPECT_FALSE(video_nv12_to_bgrx(nullptr, src.size(), 64, 64, 16, dst.data()));
    EXPECT_FALSE(video_i420_to_bgrx(nullptr, src.size(), 64, 64, 16, dst.data()));
}

}  // namespace
