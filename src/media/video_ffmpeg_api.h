// FFmpeg, opened at run time (every platform but Windows): the launcher is
// not linked to it, so the dynamic linker doesn't load libavformat,
// libavcodec, libswscale, libavutil and all they pull in before the first
// frame. The video thread opens them when it first starts a clip.
//
// FfmpegApi holds the functions the decoder calls, each typed from FFmpeg's
// own headers and named like the function (av->avformat_open_input(...)).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

// The libraries the headers belong to: their major versions are their ABI.
#define FFMPEG_API_AVFORMAT "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)
#define FFMPEG_API_AVCODEC "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)
#define FFMPEG_API_SWSCALE "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)
#define FFMPEG_API_AVUTIL "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)

enum FfmpegLib { FFMPEG_AVFORMAT, FFMPEG_AVCODEC, FFMPEG_SWSCALE, FFMPEG_AVUTIL, FFMPEG_LIB_COUNT };

// Each function with the library that exports it.
#define FFMPEG_API_FUNCTIONS(X)                        \
    X(FFMPEG_AVFORMAT, avformat_alloc_context)         \
    X(FFMPEG_AVFORMAT, avformat_open_input)            \
    X(FFMPEG_AVFORMAT, avformat_find_stream_info)      \
    X(FFMPEG_AVFORMAT, avformat_close_input)           \
    X(FFMPEG_AVFORMAT, av_find_input_format)           \
    X(FFMPEG_AVFORMAT, av_find_best_stream)            \
    X(FFMPEG_AVFORMAT, av_read_frame)                  \
    X(FFMPEG_AVFORMAT, av_seek_frame)                  \
    X(FFMPEG_AVFORMAT, avio_alloc_context)             \
    X(FFMPEG_AVFORMAT, avio_context_free)              \
    X(FFMPEG_AVCODEC, avcodec_find_decoder)            \
    X(FFMPEG_AVCODEC, avcodec_alloc_context3)          \
    X(FFMPEG_AVCODEC, avcodec_parameters_to_context)   \
    X(FFMPEG_AVCODEC, avcodec_open2)                   \
    X(FFMPEG_AVCODEC, avcodec_send_packet)             \
    X(FFMPEG_AVCODEC, avcodec_receive_frame)           \
    X(FFMPEG_AVCODEC, avcodec_flush_buffers)           \
    X(FFMPEG_AVCODEC, avcodec_free_context)            \
    X(FFMPEG_AVCODEC, av_packet_alloc)                 \
    X(FFMPEG_AVCODEC, av_packet_unref)                 \
    X(FFMPEG_AVCODEC, av_packet_free)                  \
    X(FFMPEG_SWSCALE, sws_getContext)                  \
    X(FFMPEG_SWSCALE, sws_scale)                       \
    X(FFMPEG_SWSCALE, sws_freeContext)                 \
    X(FFMPEG_AVUTIL, av_malloc)                        \
    X(FFMPEG_AVUTIL, av_free)                          \
    X(FFMPEG_AVUTIL, av_freep)                         \
    X(FFMPEG_AVUTIL, av_frame_alloc)                   \
    X(FFMPEG_AVUTIL, av_frame_unref)                   \
    X(FFMPEG_AVUTIL, av_frame_free)                    \
    X(FFMPEG_AVUTIL, av_rescale_q)                     \
    X(FFMPEG_AVUTIL, av_log_set_level)

struct FfmpegApi {
#define FFMPEG_API_MEMBER(lib, name) decltype(&::name) name;
    FFMPEG_API_FUNCTIONS(FFMPEG_API_MEMBER)
#undef FFMPEG_API_MEMBER
};

// The table, opened on the first call (any thread; later calls wait for it
// and share its result). Null when a library can't be opened or lacks a
// function: the first failing call writes "Couldn't load <soname>: <the
// system's reason>" to standard error, later ones say nothing.
const FfmpegApi* ffmpeg_api();

// Opens the four libraries (sonames in FfmpegLib order) and fills *out,
// without keeping anything: what ffmpeg_api does once. False with that
// message in err when it can't (whatever it opened closed again).
bool ffmpeg_api_open(const char* const sonames[FFMPEG_LIB_COUNT], FfmpegApi* out, char* err, long err_size);

// Tests only: the name ffmpeg_api opens for lib, set before its first call.
void ffmpeg_api_set_soname(FfmpegLib lib, const char* soname);
