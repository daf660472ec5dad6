// FFmpeg opened at run time: the table loads and works, and libraries that
// can't be opened, or lack the functions, are one message naming the library;
// the video then doesn't open (said once on standard error), never a crash.
#include "media/video_ffmpeg_api.h"

#include <gtest/gtest.h>

#include <string>

#include "media/video_backend.h"
#include "support/test_support.h"

namespace {

TEST(FfmpegApi, LoadsOnceAndItsFunctionsWork) {
    const FfmpegApi* av = ffmpeg_api();
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(ffmpeg_api(), av);
    EXPECT_EQ(av->av_rescale_q(3, AVRational{1, 2}, AVRational{1, 10}), 15);
    EXPECT_NE(av->av_find_input_format("mp4"), nullptr);
    EXPECT_NE(av->avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    AVFrame* frame = av->av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    av->av_frame_free(&frame);
    EXPECT_EQ(frame, nullptr);
}

TEST(FfmpegApi, UnloadableLibraryIsAMessage) {
    struct Case {
        FfmpegLib lib;
        const char* soname;
        const char* reason_part;
    } cases[] = {
        {FFMPEG_AVFORMAT, "libvorlix-missing.so.9", "libvorlix-missing.so.9"},  // no such file
        {FFMPEG_AVUTIL, "libvorlix-missing.so.9", "libvorlix-missing.so.9"},
        {FFMPEG_SWSCALE, "libm.so.6", "sws_getContext"},                       // opens, but isn't libswscale
    };
    for (const Case& c : cases) {
        const char* sonames[FFMPEG_LIB_COUNT] = {FFMPEG_API_AVFORMAT, FFMPEG_API_AVCODEC, FFMPEG_API_SWSCALE,
                                                 FFMPEG_API_AVUTIL};
        sonames[c.lib] = c.soname;
        FfmpegApi table{};
        char err[256] = "";
        EXPECT_FALSE(ffmpeg_api_open(sonames, &table, err, sizeof err)) << c.soname;
        std::string want = std::string("Couldn't load ") + c.soname + ": ";
        std::string got = err;
        EXPECT_EQ(got.compare(0, want.size(), want), 0) << got;
        EXPECT_NE(got.find(c.reason_part), std::string::npos) << got;
    }
}

// Runs alone (its own process): the override must come before the first load.
TEST(FfmpegApiMissing, VideoDoesNotOpenAndSaysSoOnce) {
    ffmpeg_api_set_soname(FFMPEG_AVCODEC, "libvorlix-missing.so.9");
    std::string bytes = read_bytes(fixture_path("media/count.mp4"));
    ASSERT_FALSE(bytes.empty());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
        VideoFormat format;
        VideoSource* s = video_source_open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &format);
        EXPECT_EQ(s, nullptr);
        video_source_close(s);
    }
    std::string said = testing::internal::GetCapturedStderr();
    std::string line = "Couldn't load libvorlix-missing.so.9: ";
    size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;  // once
}

}  // namespace
