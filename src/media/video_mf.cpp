// Video decoder on Media Foundation: a source reader over a memory stream
// holding the embedded bytes, with the reader's own video processing turning
// the H.264 output into RGB32 (B, G, R, X) samples. Where the reader refuses
// RGB32 (Wine's, some systems' video processors) it gives YUV: I420 where the
// decoder gives that (Wine's: asked for NV12 it converts each picture once
// more), NV12 otherwise; each sample is converted here, on the decoder
// thread, straight into the frame it is handed over in (video_nv12.cpp:
// BT.601 studio range, as the encoder and FFmpeg's scaler use).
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
#include "media/video_nv12.h"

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
    BYTE* locked_pixels = nullptr;         // the buffer's bytes while locked
    DWORD locked_length = 0;
    int yuv = 0;                           // MF_YUV_*: convert writes the caller's frame, lock bgrx
    int width = 0, height = 0;             // of the YUV frames
    long yuv_pitch = 0;                    // bytes per luma row of the YUV samples
    std::vector<unsigned char> bgrx;       // lock's converted frame, width * height * 4 (made on first use)
};

namespace {

constexpr DWORD MF_FIRST_VIDEO = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

enum : int { MF_YUV_NONE = 0, MF_YUV_NV12, MF_YUV_I420 };  // what the reader gives instead of RGB32

template <typename T>
void win_release(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

// Frame size and stride of the reader's current output type; for YUV the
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
    if (s->yuv != MF_YUV_NONE) {
        if (format->width <= 0 || format->height <= 0 || (format->width | format->height) & 1) return false;
        s->width = format->width;
        s->height = format->height;
        long pitch = has_stride ? static_cast<long>(static_cast<INT32>(stride)) : format->width;
        s->yuv_pitch = pitch < format->width ? format->width : pitch;  // YUV is always top-down
        format->stride = static_cast<long>(format->width) * 4;
        return true;
    }
    format->stride = has_stride ? static_cast<long>(static_cast<INT32>(stride)) : static_cast<long>(format->width) * 4;
    return true;
}

bool win_yuv_taken(VideoSource* s, const GUID& subtype) {
    s->created_type->SetGUID(MF_MT_SUBTYPE, subtype);
    return SUCCEEDED(s->reader->SetCurrentMediaType(MF_FIRST_VIDEO, nullptr, s->created_type));
}

// The YUV output in place of RGB32: the layout the stream comes in where we
// convert it (no conversion on the reader's side), else NV12, else I420.
int win_take_yuv(VideoSource* s) {
    IMFMediaType* native = nullptr;
    GUID first = GUID_NULL;
    if (SUCCEEDED(s->reader->GetNativeMediaType(MF_FIRST_VIDEO, 0, &native))) native->GetGUID(MF_MT_SUBTYPE, &first);
    win_release(&native);
    bool planar = first == MFVideoFormat_I420 || first == MFVideoFormat_IYUV;  // the same layout
    if (planar && win_yuv_taken(s, first)) return MF_YUV_I420;
    if (win_yuv_taken(s, MFVideoFormat_NV12)) return MF_YUV_NV12;
    return win_yuv_taken(s, MFVideoFormat_I420) ? MF_YUV_I420 : MF_YUV_NONE;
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
    if (FAILED(s->reader->SetCurrentMediaType(MF_FIRST_VIDEO, nullptr, s->created_type)) &&
        (s->yuv = win_take_yuv(s)) == MF_YUV_NONE)
        return false;
    return win_read_format(s, format);
}

bool win_yuv_to_bgrx(const VideoSource* s, const unsigned char* p, size_t length, unsigned char* dst) {
    return s->yuv == MF_YUV_I420 ? video_i420_to_bgrx(p, length, s->yuv_pitch, s->width, s->height, dst)
                                 : video_nv12_to_bgrx(p, length, s->yuv_pitch, s->width, s->height, dst);
}

// Locks the held sample's pixels as one block (once per sample).
bool win_lock_sample(VideoSource* s, const unsigned char** pixels, size_t* length) {
    if (!s->locked) {
        if (!s->buffer && (!s->sample || FAILED(s->sample->ConvertToContiguousBuffer(&s->buffer)))) return false;
        if (FAILED(s->buffer->Lock(&s->locked_pixels, nullptr, &s->locked_length))) return false;
        s->locked = true;
    }
    *pixels = s->locked_pixels;
    *length = s->locked_length;
    return true;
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

// YUV converts straight into the caller's frame when it is the picture's size.
int video_source_convert(VideoSource* s, unsigned char* dst, int dst_w, int dst_h) {
    if (s->yuv == MF_YUV_NONE || dst_w != s->width || dst_h != s->height) return -1;
    const unsigned char* p = nullptr;
    size_t length = 0;
    if (!win_lock_sample(s, &p, &length)) return -1;
    return win_yuv_to_bgrx(s, p, length, dst) ? 0 : -1;
}

int video_source_lock(VideoSource* s, const unsigned char** pixels, size_t* length) {
    const unsigned char* p = nullptr;
    size_t current = 0;
    if (!win_lock_sample(s, &p, &current)) return -1;
    if (s->yuv != MF_YUV_NONE) {
        s->bgrx.resize(static_cast<size_t>(s->width) * s->height * 4);
        if (!win_yuv_to_bgrx(s, p, current, s->bgrx.data())) return -1;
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
