// Background video: the decoder thread, its clock and the frame hand-over,
// the same for both decoders (media/video_backend.h).
//
// Format notes: timestamps are in 100-nanosecond units; a frame is due
// (timestamp - first timestamp) / 10^7 seconds after the clock's base. The
// base moves forward by the time spent holding, and restarts with the first
// timestamp at the end of the stream, one frame time (the gap between the
// last two timestamps) after the last frame was due, so a pause continues
// with the next frame and the loop restarts without a gap (and a clip of one
// frame repeats it at that rate instead of as fast as it decodes). Late
// frames are never dropped: they go out at once until the decoder has caught
// up with the clock. Frames are decoded VIDEO_AHEAD at a time, each into a
// buffer of its own, and wait there until due.
#include "media/video.h"

#include <cstdlib>
#include <cstring>

#include "media/video_backend.h"

VideoPlayer g_video;

namespace {

constexpr uint32_t VIDEO_HOLD_SLEEP_MS = 50;  // also the longest wait between looks at stop and pause
constexpr double VIDEO_FRAME_S = 1.0 / 30;    // a frame's time until the clip shows its own
constexpr double VIDEO_MAX_FRAME_S = 1.0;     // a longer gap between timestamps is not a frame time

bool video_stopping(const VideoPlayer* v) { return v->stop.load(std::memory_order_relaxed) != 0; }
bool video_holding(const VideoPlayer* v) { return v->paused.load(std::memory_order_relaxed) != 0; }

struct VideoClock {
    uint64_t freq;
    uint64_t base;
    int64_t first = 0;
};

// The decoded frames not yet delivered, oldest first: their pixels are in
// v->ahead[(head + i) % VIDEO_AHEAD].
struct VideoQueue {
    int64_t timestamp[VIDEO_AHEAD] = {};
    bool restart[VIDEO_AHEAD] = {};  // the first frame after the clip restarted: the clock starts again with it
    int head = 0, count = 0;
    bool restart_next = true;        // the next frame decoded starts the clock
    bool decoded_since_rewind = false;  // a clip without one decodable frame must not rewind forever
    bool ended = false;              // nothing more comes: deliver what is queued, then stop
};

// Holds while paused, then shifts the clock by the time held. Returns false
// when the thread must end.
bool video_hold(VideoPlayer* v, VideoClock* clock) {
    if (!video_holding(v)) return !video_stopping(v);
    uint64_t held_since = SDL_GetPerformanceCounter();
    while (video_holding(v)) {
        SDL_Delay(VIDEO_HOLD_SLEEP_MS);
        if (video_stopping(v)) return false;
    }
    clock->base += SDL_GetPerformanceCounter() - held_since;
    return true;
}

// Waits until the frame is due, in one sleep where it can (rounded up to the
// next millisecond); a stop or a pause ends the wait early.
void video_wait_until(VideoPlayer* v, const VideoClock* clock, double due) {
    while (!video_stopping(v) && !video_holding(v)) {
        // Signed: a pass of the loop starts its clock a frame time ahead.
        int64_t ticks = static_cast<int64_t>(SDL_GetPerformanceCounter() - clock->base);
        double elapsed = static_cast<double>(ticks) / clock->freq;
        if (elapsed >= due) return;
        double ms = (due - elapsed) * 1000 + 1;
        SDL_Delay(ms > VIDEO_HOLD_SLEEP_MS ? VIDEO_HOLD_SLEEP_MS : static_cast<uint32_t>(ms));
    }
}

// Puts the held sample into the queue's next slot, converted there straight
// when the backend can, else copied. False when there was nothing to copy.
bool video_enqueue(VideoPlayer* v, VideoSource* src, const VideoFormat& format, VideoQueue* q, int64_t timestamp) {
    int slot = (q->head + q->count) % VIDEO_AHEAD;
    unsigned char* dst = v->ahead[slot];
    if (video_source_convert(src, dst, v->width, v->height) != 0) {
        const unsigned char* pixels = nullptr;
        size_t length = 0;
        if (video_source_lock(src, &pixels, &length) != 0) return false;
        video_copy_rows(dst, v->width, v->height, pixels, length, format.width, format.height, format.stride);
    }
    q->timestamp[slot] = timestamp;
    q->restart[slot] = q->restart_next;
    q->restart_next = false;
    q->count++;
    return true;
}

// Decodes frames until the queue is full, going back to the first frame at
// the end of the stream. Sets q->ended when nothing more can come.
void video_fill(VideoPlayer* v, VideoSource* src, VideoFormat* format, VideoQueue* q) {
    while (q->count < VIDEO_AHEAD && !q->ended && !video_stopping(v)) {
        VideoRead read;
        if (video_source_read(src, &read) != 0) {
            q->ended = true;
        } else if (read.flags & VIDEO_READ_END) {
            video_source_release(src);  // nothing held across the rewind
            if (!q->decoded_since_rewind || video_source_rewind(src) != 0) q->ended = true;
            q->decoded_since_rewind = false;
            q->restart_next = true;
        } else if ((read.flags & VIDEO_READ_TYPE_CHANGED) &&
                   (video_source_format(src, format) != 0 || format->width <= 0 || format->height <= 0)) {
            q->ended = true;
        } else if (read.has_sample && video_enqueue(v, src, *format, q, read.timestamp)) {
            q->decoded_since_rewind = true;
        }
        video_source_release(src);
    }
}

// The oldest queued frame trades places with the shown one: the main thread
// only ever waits for the swap.
void video_deliver(VideoPlayer* v, VideoQueue* q) {
    SDL_LockMutex(v->mutex);
    unsigned char* newest = v->ahead[q->head];
    v->ahead[q->head] = v->frame;
    v->frame = newest;
    bool was_waiting = v->ready != 0;
    v->ready = 1;  // even when no row fitted: the frame was decoded
    SDL_UnlockMutex(v->mutex);
    q->head = (q->head + 1) % VIDEO_AHEAD;
    q->count--;
    uint32_t wake = v->wake_event.load(std::memory_order_relaxed);
    if (wake != 0 && !was_waiting) {
        SDL_Event e{};
        e.type = wake;
        SDL_PushEvent(&e);  // fails harmlessly when the event queue is down
    }
}

void video_play(VideoPlayer* v, VideoSource* src, VideoFormat format) {
    VideoClock clock{SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter()};
    VideoQueue q;
    bool shown = false;   // a frame went out since the thread started
    double shown_due = 0;  // when the last one was due, seconds after clock.base
    double interval = VIDEO_FRAME_S;  // the clip's last frame time: the last frame shows this long
    while (!video_stopping(v)) {
        if (!video_hold(v, &clock)) return;
        if (q.count == 0) video_fill(v, src, &format, &q);
        if (q.count == 0) return;  // ended with nothing left, or stopping
        int64_t ts = q.timestamp[q.head];
        if (q.restart[q.head]) {
            // The first frame of each pass is due a frame time after the
            // last one of the pass before (at once at the start).
            clock.base = shown ? clock.base + static_cast<uint64_t>((shown_due + interval) * clock.freq)
                               : SDL_GetPerformanceCounter();
            clock.first = ts;
            shown_due = 0;
        }
        double due = static_cast<double>(ts - clock.first) / 1e7;
        if (due > shown_due && due - shown_due < VIDEO_MAX_FRAME_S) interval = due - shown_due;
        video_wait_until(v, &clock, due);
        video_deliver(v, &q);
        shown = true;
        shown_due = due;
    }
}

int SDLCALL video_thread(void*) {
    VideoPlayer* v = &g_video;
    VideoFormat format;
    VideoSource* src = video_source_open(v->data, v->size, &format);
    if (!src) return 0;
    if (format.width > 0 && format.height > 0 && !video_stopping(v)) video_play(v, src, format);
    video_source_release(src);
    video_source_close(src);
    return 0;
}

}  // namespace

int video_copy_rows(unsigned char* dst, int dst_w, int dst_h, const unsigned char* src, size_t src_len, int src_w,
                    int src_h, long stride) {
    if (!dst || !src || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return 0;
    int rows = dst_h < src_h ? dst_h : src_h;
    size_t row_bytes = static_cast<size_t>(dst_w < src_w ? dst_w : src_w) * 4;
    int64_t step = stride != 0 ? stride : static_cast<int64_t>(src_w) * 4;
    int64_t magnitude = step < 0 ? -step : step;
    int copied = 0;
    for (int r = 0; r < rows; r++) {
        // Offsets, not pointers: a row outside the block is never even formed.
        int64_t at = step > 0 ? step * r : magnitude * (src_h - 1 - r);
        if (at < 0 || static_cast<uint64_t>(at) > src_len || src_len - static_cast<uint64_t>(at) < row_bytes) break;
        memcpy(dst + static_cast<size_t>(r) * dst_w * 4, src + at, row_bytes);
        copied++;
    }
    return copied;
}

int video_start(const unsigned char* data, size_t size, int width, int height) {
    VideoPlayer* v = &g_video;
    video_stop();
    if (width <= 0 || height <= 0) return -1;
    size_t bytes = static_cast<size_t>(width) * height * 4;
    free(v->frame);
    v->frame = static_cast<unsigned char*>(calloc(bytes, 1));
    bool allocated = v->frame != nullptr;
    for (unsigned char*& slot : v->ahead) {
        free(slot);
        slot = static_cast<unsigned char*>(calloc(bytes, 1));
        allocated = allocated && slot;
    }
    if (!allocated) return -1;
    if (!v->mutex) v->mutex = SDL_CreateMutex();
    if (!v->mutex) return -1;
    v->data = data;
    v->size = size;
    v->width = width;
    v->height = height;
    v->ready = 0;
    v->stop.store(0);
    v->thread = SDL_CreateThread(video_thread, "video", nullptr);
    return v->thread ? 0 : -1;
}

void video_set_paused(int flag) { g_video.paused.store(flag ? 1 : 0); }

bool video_frame_waiting() {
    VideoPlayer* v = &g_video;
    if (!v->mutex) return false;
    SDL_LockMutex(v->mutex);
    bool waiting = v->ready != 0;
    SDL_UnlockMutex(v->mutex);
    return waiting;
}

void video_set_wake_event(uint32_t type) { g_video.wake_event.store(type); }

int video_upload_frame(SDL_Texture* texture) {
    VideoPlayer* v = &g_video;
    if (!v->mutex) return 0;
    SDL_LockMutex(v->mutex);
    if (v->ready != 1) {
        SDL_UnlockMutex(v->mutex);
        return 0;
    }
    SDL_UpdateTexture(texture, nullptr, v->frame, v->width * 4);
    v->ready = 0;
    SDL_UnlockMutex(v->mutex);
    return 1;
}

int video_trade_frame(uint32_t** pixels, int w, int h) {
    VideoPlayer* v = &g_video;
    if (!v->mutex || !pixels || !*pixels) return 0;
    SDL_LockMutex(v->mutex);
    bool take = v->ready == 1 && v->frame && v->width == w && v->height == h;
    if (take) {
        // The decoder only ever reaches the shown frame under the lock, to
        // trade it for the next: the buffer given takes its place.
        unsigned char* newest = v->frame;
        v->frame = reinterpret_cast<unsigned char*>(*pixels);
        *pixels = reinterpret_cast<uint32_t*>(newest);
        v->ready = 0;
    }
    SDL_UnlockMutex(v->mutex);
    return take ? 1 : 0;
}

void video_stop() {
    VideoPlayer* v = &g_video;
    if (!v->thread) return;
    v->stop.store(1);
    SDL_WaitThread(v->thread, nullptr);
    v->thread = nullptr;
}
