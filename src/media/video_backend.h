// The decoder seam of the background video: one backend per platform (Media
// Foundation's source reader in video_mf.cpp, FFmpeg in video_ffmpeg.cpp),
// chosen by CMake. video.cpp runs the thread, the clock and the frame copy
// over these operations; all of them are called on the decoder thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VideoSource;  // a backend's open decoder over the clip's bytes

struct VideoFormat {
    int width = 0, height = 0;  // the decoder's output size
    long stride = 0;            // bytes from one row to the next; negative = bottom-up; 0 = width * 4
};

enum : int {
    VIDEO_READ_END = 1,           // the stream ended (no sample)
    VIDEO_READ_TYPE_CHANGED = 2,  // the output format changed: read it again
};

struct VideoRead {
    int flags = 0;          // VIDEO_READ_ bits
    int64_t timestamp = 0;  // presentation time in 100-nanosecond units
    bool has_sample = false;
};

// Sets the decoder up (the platform's media libraries included) and reads
// its output format, 32-bit B, G, R, X pixels. Returns null on any failure,
// everything it acquired released.
VideoSource* video_source_open(const unsigned char* data, size_t size, VideoFormat* format);
// Reads the next sample, held by the source until video_source_release.
// Returns 0, or -1 when the read failed (playback ends).
int video_source_read(VideoSource* s, VideoRead* read);
// The current output format, after VIDEO_READ_TYPE_CHANGED. Returns 0 or -1.
int video_source_format(VideoSource* s, VideoFormat* format);
// The held sample's pixels as one block. Returns 0, or -1 (nothing to copy).
int video_source_lock(VideoSource* s, const unsigned char** pixels, size_t* length);
// Converts the held sample straight into dst, dst_w x dst_h rows of dst_w * 4
// bytes, when the backend can (its pictures are that size). Returns 0, or -1
// when it can't: the caller then copies from video_source_lock.
int video_source_convert(VideoSource* s, unsigned char* dst, int dst_w, int dst_h);
// Unlocks and releases the held sample, if any.
void video_source_release(VideoSource* s);
// Goes back to the first frame. Returns 0 or -1.
int video_source_rewind(VideoSource* s);
// Releases everything, the platform's media libraries included.
void video_source_close(VideoSource* s);
