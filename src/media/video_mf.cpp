// Video decoder on Media Foundation: a source reader over a memory stream
// holding the embedded bytes, with the reader's own video processing turning
// the H.264 output into RGB32 (B, G, R, X) samples. COM and Media Foundation
// are started and shut down on the decoder thread.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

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
};

namespace {

constexpr DWORD MF_FIRST_VIDEO = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

template <typename T>
void win_release(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

// Frame size and stride of the reader's current output type.
bool win_read_format(VideoSource* s, VideoFormat* format) {
    win_release(&s->current_type);
    if (FAILED(s->reader->GetCurrentMediaType(MF_FIRST_VIDEO, &s->current_type))) return false;
    UINT64 size = 0;
    if (FAILED(s->current_type->GetUINT64(MF_MT_FRAME_SIZE, &size))) return false;
    format->width = static_cast<int>(static_cast<UINT32>(size >> 32));
    format->height = static_cast<int>(static_cast<UINT32>(size));
    UINT32 stride = 0;
    if (SUCCEEDED(s->current_type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
        format->stride = static_cast<long>(static_cast<INT32>(stride));
    } else {
        format->stride = static_cast<long>(format->width) * 4;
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
    if (FAILED(s->reader->SetCurrentMediaType(MF_FIRST_VIDEO, nullptr, s->created_type))) return false;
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
