// Video decoder on FFmpeg: libavformat reads the MP4 through an AVIOContext
// over the embedded bytes (reads and seeks are clamped to them), libavcodec
// decodes the H.264 track on this one thread, and libswscale converts each
// picture to B, G, R, X rows when it is due, straight into the player's
// frame when the sizes match. The libraries are opened when the first clip
// is (video_ffmpeg_api.h); without them there is no video.
#include <cstring>

#include "media/video_backend.h"

#include "media/video_ffmpeg_api.h"

struct VideoSource {
    const FfmpegApi* av = nullptr;        // the libraries' functions
    const unsigned char* data = nullptr;  // the clip's bytes
    size_t size = 0;
    size_t pos = 0;                       // the AVIOContext's read position
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;                      // the video track
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;           // the decoded sample, when has_picture
    bool has_picture = false;
    bool draining = false;                // the demuxer ended: the decoder gives out what it holds
    SwsContext* sws = nullptr;
    int sws_w = 0, sws_h = 0, sws_fmt = -1;
    int out_w = 0, out_h = 0;             // the output format reported last
    unsigned char* rgb = nullptr;         // converted pixels for video_source_lock, made on its first use
    size_t rgb_bytes = 0;
};

namespace {

constexpr int FFMPEG_IO_BUFFER = 64 * 1024;

int ffmpeg_read(void* opaque, uint8_t* buf, int want) {
    auto* s = static_cast<VideoSource*>(opaque);
    size_t left = s->size - s->pos;
    if (left == 0) return AVERROR_EOF;
    size_t n = static_cast<size_t>(want) < left ? static_cast<size_t>(want) : left;
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

int64_t ffmpeg_seek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<VideoSource*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(s->size);
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s->pos) : whence == SEEK_END ? static_cast<int64_t>(s->size) : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(s->size)) return -1;
    s->pos = static_cast<size_t>(to);
    return to;
}

bool ffmpeg_open_codec(VideoSource* s) {
    const FfmpegApi& av = *s->av;
    s->stream = av.av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s->stream < 0) return false;
    const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
    const AVCodec* decoder = av.avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    s->codec = av.avcodec_alloc_context3(decoder);
    if (!s->codec || av.avcodec_parameters_to_context(s->codec, par) < 0) return false;
    s->codec->thread_count = 1;  // one core at most: the launcher only plays a backdrop
    // No deblocking: a fifth of the decoder's time, for a difference nobody
    // sees behind the backdrop's veil (the video is drawn at most 71/255
    // over navy). On the launcher's clip, decoded both ways: 55 dB PSNR
    // unveiled, and veiled 97.6 % of the values equal, 2.3 % one level off,
    // 0.007 % three or more (at most 9).
    s->codec->skip_loop_filter = AVDISCARD_ALL;
    return av.avcodec_open2(s->codec, decoder, nullptr) >= 0;
}

// Receives the next picture, feeding packets of the video track as needed.
// Returns 1 with a picture, 0 at the end of the stream, -1 on an error.
int ffmpeg_next_picture(VideoSource* s) {
    const FfmpegApi& av = *s->av;
    for (;;) {
        int got = av.avcodec_receive_frame(s->codec, s->picture);
        if (got == 0) return 1;
        if (got == AVERROR_EOF) return 0;
        if (got != AVERROR(EAGAIN)) return -1;
        if (s->draining) return 0;
        int r = av.av_read_frame(s->format, s->packet);
        if (r < 0) {
            s->draining = true;
            if (av.avcodec_send_packet(s->codec, nullptr) < 0) return 0;
            continue;
        }
        if (s->packet->stream_index == s->stream) r = av.avcodec_send_packet(s->codec, s->packet);
        av.av_packet_unref(s->packet);
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) return -1;
    }
}

}  // namespace

VideoSource* video_source_open(const unsigned char* data, size_t size, VideoFormat* format) {
    if (!data || size == 0) return nullptr;
    const FfmpegApi* api = ffmpeg_api();
    if (!api) return nullptr;
    auto* s = new VideoSource;
    s->av = api;
    const FfmpegApi& av = *api;
    s->data = data;
    s->size = size;
    auto* io_buffer = static_cast<unsigned char*>(av.av_malloc(FFMPEG_IO_BUFFER));
    s->io = io_buffer ? av.avio_alloc_context(io_buffer, FFMPEG_IO_BUFFER, 0, s, ffmpeg_read, nullptr, ffmpeg_seek)
                      : nullptr;
    if (!s->io) av.av_free(io_buffer);
    s->format = s->io ? av.avformat_alloc_context() : nullptr;
    if (!s->format) {
        video_source_close(s);
        return nullptr;
    }
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    av.av_log_set_level(AV_LOG_FATAL);  // a clip that fails only leaves the backdrop black; nothing is reported
    // Only the MP4 demuxer: other bytes are not probed as other formats. It
    // frees the context on failure.
    if (av.avformat_open_input(&s->format, nullptr, av.av_find_input_format("mp4"), nullptr) < 0) {
        video_source_close(s);
        return nullptr;
    }
    s->packet = av.av_packet_alloc();
    s->picture = av.av_frame_alloc();
    if (av.avformat_find_stream_info(s->format, nullptr) < 0 || !ffmpeg_open_codec(s) || !s->packet || !s->picture) {
        video_source_close(s);
        return nullptr;
    }
    s->out_w = s->codec->width;
    s->out_h = s->codec->height;
    format->width = s->out_w;
    format->height = s->out_h;
    format->stride = static_cast<long>(s->out_w) * 4;
    return s;
}

int video_source_read(VideoSource* s, VideoRead* read) {
    const FfmpegApi& av = *s->av;
    *read = VideoRead{};
    video_source_release(s);
    int got = ffmpeg_next_picture(s);
    if (got < 0) return -1;
    if (got == 0) {
        read->flags = VIDEO_READ_END;
        return 0;
    }
    s->has_picture = true;
    read->has_sample = true;
    if (s->picture->width != s->out_w || s->picture->height != s->out_h) read->flags |= VIDEO_READ_TYPE_CHANGED;
    int64_t pts = s->picture->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = 0;
    read->timestamp = av.av_rescale_q(pts, s->format->streams[s->stream]->time_base, AVRational{1, 10000000});
    return 0;
}

int video_source_format(VideoSource* s, VideoFormat* format) {
    if (s->has_picture) {
        s->out_w = s->picture->width;
        s->out_h = s->picture->height;
    }
    format->width = s->out_w;
    format->height = s->out_h;
    format->stride = static_cast<long>(s->out_w) * 4;
    return 0;
}

// The converter for the held picture's size and format, made again when they
// change. False when there is no picture or no converter.
static bool ffmpeg_converter(VideoSource* s) {
    const FfmpegApi& av = *s->av;
    AVFrame* p = s->picture;
    if (!s->has_picture || p->width != s->out_w || p->height != s->out_h || p->width <= 0 || p->height <= 0) return false;
    if (!s->sws || s->sws_w != p->width || s->sws_h != p->height || s->sws_fmt != p->format) {
        av.sws_freeContext(s->sws);
        s->sws = av.sws_getContext(p->width, p->height, static_cast<AVPixelFormat>(p->format), p->width, p->height,
                                AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        s->sws_w = p->width;
        s->sws_h = p->height;
        s->sws_fmt = p->format;
    }
    return s->sws != nullptr;
}

int video_source_convert(VideoSource* s, unsigned char* dst, int dst_w, int dst_h) {
    const FfmpegApi& av = *s->av;
    if (!dst || !ffmpeg_converter(s) || s->picture->width != dst_w || s->picture->height != dst_h) return -1;
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {dst_w * 4, 0, 0, 0};
    av.sws_scale(s->sws, s->picture->data, s->picture->linesize, 0, dst_h, planes, strides);
    return 0;
}

int video_source_lock(VideoSource* s, const unsigned char** pixels, size_t* length) {
    const FfmpegApi& av = *s->av;
    AVFrame* p = s->picture;
    if (!ffmpeg_converter(s)) return -1;
    size_t bytes = static_cast<size_t>(p->width) * p->height * 4;
    if (!s->rgb || s->rgb_bytes != bytes) {
        av.av_free(s->rgb);
        s->rgb = static_cast<unsigned char*>(av.av_malloc(bytes));
        s->rgb_bytes = s->rgb ? bytes : 0;
        if (!s->rgb) return -1;
    }
    uint8_t* planes[4] = {s->rgb, nullptr, nullptr, nullptr};
    int strides[4] = {p->width * 4, 0, 0, 0};
    av.sws_scale(s->sws, p->data, p->linesize, 0, p->height, planes, strides);
    *pixels = s->rgb;
    *length = bytes;
    return 0;
}

void video_source_release(VideoSource* s) {
    const FfmpegApi& av = *s->av;
    if (s->has_picture) av.av_frame_unref(s->picture);
    s->has_picture = false;
}

int video_source_rewind(VideoSource* s) {
    const FfmpegApi& av = *s->av;
    if (av.av_seek_frame(s->format, s->stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return -1;
    av.avcodec_flush_buffers(s->codec);
    s->draining = false;
    return 0;
}

void video_source_close(VideoSource* s) {
    if (!s) return;
    const FfmpegApi& av = *s->av;
    av.sws_freeContext(s->sws);
    av.av_free(s->rgb);
    av.av_frame_free(&s->picture);
    av.av_packet_free(&s->packet);
    av.avcodec_free_context(&s->codec);
    if (s->format) av.avformat_close_input(&s->format);
    if (s->io) {
        av.av_freep(&s->io->buffer);
        av.avio_context_free(&s->io);
    }
    delete s;
}
