// Video decoder on Media Foundation: a source reader over a memory stream
// holding the embedded bytes, with the reader's own video processing turning
// the H.264 output into RGB32 (B, G, R, X) samples. Where the reader refuses
// RGB32 (Wine's, some systems' video processors) it gives NV12, and each
// sample is converted here, on the decoder thread, into a B, G, R, X frame of
// our own (BT.601 studio range, as the encoder and FFmpeg's scaler use).
// COM and Media Foundation are started and shut down on the decoder thread.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <cstdint>
#include <vector>

#include "media/video_backend.h"

// mfplat exports it, but the MinGW headers we build with do not declare it.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byte_stream);

struct VideoSource {
    bool com = false, mf = false;         // what was started, so close undoes just that
    IStream* memory = nullptr;
    IMFByteStream* bytes = nullptr;
    IMFAttributes* attributes = nullptr;
    IMFSourceReader* reader = nullptr;
    IMFMediaType* created_type = nullptr;
    IMFMediaType* current_type = nullptr;
    IMFSample* sample = nullptr;           // the held sample
    IMFMediaBuffer* buffer = nullptr;      // its contiguous buffer while locked
    bool locked = false;
    bool nv12 = false;                     // the reader gives NV12: lock converts into bgrx
    int width = 0, height = 0;             // of the NV12 frames
    long nv12_pitch = 0;                   // bytes per luma row of the NV12 samples
    std::vector<unsigned char> bgrx;       // the converted frame, width * height * 4
};

namespace {

constexpr DWORD MF_FIRST_VIDEO = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

template <typename T>
void win_release(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

// Frame size and stride of the reader's current output type; for NV12 the
// converted frame's (rows of width * 4 bytes, top-down).
bool win_read_format(VideoSource* s, VideoFormat* format) {
    win_release(&s->current_type);
    if (FAILED(s->reader->GetCurrentMediaType(MF_FIRST_VIDEO, &s->current_type))) return false;
    UINT64 size = 0;
    if (FAILED(s->current_type->GetUINT64(MF_MT_FRAME_SIZE, &size))) return false;
    format->width = static_cast<int>(static_cast<UINT32>(size >> 32));
    format->height = static_cast<int>(static_cast<UINT32>(size));
    UINT32 stride = 0;
    bool has_stride = SUCCEEDED(s->current_type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride));
    if (s->nv12) {
        if (format->width <= 0 || format->height <= 0 || (format->width | format->height) & 1) return false;
        s->width = format->width;
        s->height = format->height;
        long pitch = has_stride ? static_cast<long>(static_cast<INT32>(stride)) : format->width;
        s->nv12_pitch = pitch < format->width ? format->width : pitch;  // NV12 is always top-down
        s->bgrx.assign(static_cast<size_t>(format->width) * format->height * 4, 0);
        format->stride = static_cast<long>(format->width) * 4;
        return true;
    }
    format->stride = has_stride ? static_cast<long>(static_cast<INT32>(stride)) : static_cast<long>(format->width) * 4;
    return true;
}

uint8_t win_clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// NV12 to B, G, R, X. Format notes: a luma plane of height rows of pitch
// bytes, then the chroma plane, U and V interleaved, one pair per 2 x 2
// pixels, half as many rows of the same pitch. The chroma plane starts after
// the luma rows the buffer holds, which may be more than height (a decoder
// pads to 16 rows): its row count is two thirds of the buffer's rows.
// BT.601 studio range in 8.8 fixed point:
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
// Returns false when the buffer is too short for the frame.
bool win_nv12_to_bgrx(const unsigned char* src, size_t length, long pitch, int width, int height, unsigned char* dst) {
    size_t p = static_cast<size_t>(pitch);
    size_t luma_rows = length / p * 2 / 3;
    if (luma_rows < static_cast<size_t>(height)) return false;
    const unsigned char* chroma = src + luma_rows * p;
    if (length < luma_rows * p + static_cast<size_t>(height / 2) * p) return false;
    for (int y = 0; y < height; y++) {
        const unsigned char* luma = src + static_cast<size_t>(y) * p;  // row
        const unsigned char* uv = chroma + static_cast<size_t>(y / 2) * p;
        unsigned char* out = dst + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; x += 2) {
            int d = uv[x] - 128, e = uv[x + 1] - 128;  // U, V of this pair of pixels
            int r = 409 * e + 128, g = -100 * d - 208 * e + 128, b = 516 * d + 128;
            for (int k = 0; k < 2; k++) {
                int c = 298 * (luma[x + k] - 16);
                out[0] = win_clamp((c + b) >> 8);
                out[1] = win_clamp((c + g) >> 8);
                out[2] = win_clamp((c + r) >> 8);
                out[3] = 255;
                out += 4;
            }
        }
    }
    return true;
}

bool win_open(VideoSource* s, const unsigned char* data, size_t size, VideoFormat* format) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
    s->com = true;
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) return false;
    s->mf = true;
    if (size > 0xFFFFFFFFu) return false;
    s->memory = SHCreateMemStream(data, static_cast<UINT>(size));
    if (!s->memory || FAILED(MFCreateMFByteStreamOnStream(s->memory, &s->bytes))) return false;
    if (FAILED(MFCreateAttributes(&s->attributes, 2))) return false;
    s->attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1);
    if (FAILED(MFCreateSourceReaderFromByteStream(s->bytes, s->attributes, &s->reader))) return false;
    s->reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(s->reader->SetStreamSelection(MF_FIRST_VIDEO, TRUE))) return false;
    if (FAILED(MFCreateMediaType(&s->created_type))) return false;
    s->created_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    s->created_type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    if (FAILED(s->reader->SetCurrentMediaType(MF_FIRST_VIDEO, nullptr, s->created_type))) {
        s->created_type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
        if (FAILED(s->reader->SetCurrentMediaType(MF_FIRST_VIDEO, nullptr, s->created_type))) return false;
        s->nv12 = true;
    }
    return win_read_format(s, format);
}

}  // namespace

VideoSource* video_source_open(const unsigned char* data, size_t size, VideoFormat* format) {
    if (!data || size == 0) return nullptr;
    auto* s = new VideoSource;
    if (!win_open(s, data, size, format)) {
        video_source_close(s);
        return nullptr;
    }
    return s;
}

int video_source_read(VideoSource* s, VideoRead* read) {
    *read = VideoRead{};
    video_source_release(s);
    DWORD stream = 0, flags = 0;
    LONGLONG timestamp = 0;
    if (FAILED(s->reader->ReadSample(MF_FIRST_VIDEO, 0, &stream, &flags, &timestamp, &s->sample))) return -1;
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) read->flags |= VIDEO_READ_END;
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) read->flags |= VIDEO_READ_TYPE_CHANGED;
    read->timestamp = timestamp;
    read->has_sample = s->sample != nullptr;
    return 0;
}

int video_source_format(VideoSource* s, VideoFormat* format) { return win_read_format(s, format) ? 0 : -1; }

int video_source_convert(VideoSource*, unsigned char*, int, int) { return -1; }  // the reader converts already

int video_source_lock(VideoSource* s, const unsigned char** pixels, size_t* length) {
    if (!s->sample || FAILED(s->sample->ConvertToContiguousBuffer(&s->buffer))) return -1;
    BYTE* p = nullptr;
    DWORD max_length = 0, current = 0;
    if (FAILED(s->buffer->Lock(&p, &max_length, &current))) return -1;
    s->locked = true;
    if (s->nv12) {
        if (!win_nv12_to_bgrx(p, current, s->nv12_pitch, s->width, s->height, s->bgrx.data())) return -1;
        *pixels = s->bgrx.data();
        *length = s->bgrx.size();
        return 0;
    }
    *pixels = p;
    *length = current;
    return 0;
}

void video_source_release(VideoSource* s) {
    if (s->buffer && s->locked) s->buffer->Unlock();
    s->locked = false;
    win_release(&s->buffer);
    win_release(&s->sample);
}

int video_source_rewind(VideoSource* s) {
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = 0;
    HRESULT hr = s->reader->SetCurrentPosition(GUID_NULL, position);
    PropVariantClear(&position);
    return SUCCEEDED(hr) ? 0 : -1;
}

void video_source_close(VideoSource* s) {
    if (!s) return;
    video_source_release(s);
    win_release(&s->current_type);
    win_release(&s->created_type);
    win_release(&s->reader);
    win_release(&s->attributes);
    win_release(&s->bytes);
    win_release(&s->memory);
    if (s->mf) MFShutdown();
    if (s->com) CoUninitialize();
    delete s;
}
