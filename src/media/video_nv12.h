// NV12 and I420 to B, G, R, X: the conversions the Media Foundation decoder
// needs when the reader gives YUV. Plain code with no OS header, built on
// every platform so its tests run natively too.
#pragma once

#include <cstddef>

// Converts one NV12 picture of width x height pixels (both even) into dst,
// height rows of width * 4 bytes, top-down. The source: a luma plane of rows
// `pitch` bytes apart (pitch >= width), then the chroma plane, U and V
// interleaved, one pair per 2 x 2 pixels, half as many rows of the same
// pitch. The chroma plane starts after the luma rows the buffer holds, which
// may be more than height (a decoder pads to 16 rows): its row count is two
// thirds of the buffer's rows. BT.601 studio range, as the encoder and
// FFmpeg's scaler use. Returns false, dst untouched, when the arguments do
// not describe such a picture or the buffer is too short for it.
// Uses SSE2 where the target has it, the scalar loop for the rest of a row.
bool video_nv12_to_bgrx(const unsigned char* src, size_t length, long pitch, int width, int height,
                        unsigned char* dst);
// The same conversion, one pixel at a time: the reference the fast one must
// equal byte for byte.
bool video_nv12_to_bgrx_scalar(const unsigned char* src, size_t length, long pitch, int width, int height,
                               unsigned char* dst);
// I420 (planar: the luma plane as NV12's, then the U plane and the V plane,
// each half as many rows of pitch / 2 bytes; pitch even) into dst, the same
// way and with the same bytes as NV12 holding those U and V values. The
// chroma planes start after the luma rows the buffer holds (two thirds of
// its rows, as NV12's). Returns false, dst untouched, as NV12's does.
bool video_i420_to_bgrx(const unsigned char* src, size_t length, long pitch, int width, int height,
                        unsigned char* dst);
