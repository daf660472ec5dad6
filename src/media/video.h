// Background video: a looping clip embedded in the executable, decoded on its
// own thread ("video") and paced by its timestamps against the performance
// counter. It decodes a few frames ahead in a burst and then sleeps until
// each is due; the newest frame due waits in a mutex-guarded buffer until the
// main thread copies it into a streaming texture; the main thread never waits
// for the decoder.
//
//   video_start(clip, clip_size, 960, 540);      // -1 only when the thread can't start
//   if (!L->video_on) video_set_paused(1);
//   ... each backdrop: video_upload_frame(L->video_texture) (or video_trade_frame) ...
//   video_stop();                                 // at shutdown, before music_close
//
// The decoder is Media Foundation's source reader on Windows and FFmpeg
// elsewhere (media/video_backend.h). A clip that does not open or decode ends
// the thread quietly: no frame is ever ready and the texture stays black.
// Frames are rows of 32-bit pixels in the byte order B, G, R, X: the layout
// of an ARGB8888 texture.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Frames decoded ahead of their time, converted, in one burst: the decoder
// then runs on warm caches and sleeps through the burst's frames. Each holds
// width * height * 4 bytes (at 960 x 540, 2 MB: 8.3 MB for the four).
constexpr int VIDEO_AHEAD = 4;

struct VideoPlayer {
    const unsigned char* data = nullptr;  // the embedded MP4 bytes
    size_t size = 0;
    int width = 0, height = 0;            // destination frame size
    unsigned char* frame = nullptr;       // width * height * 4 bytes, zeroed at start: the newest frame
    unsigned char* ahead[VIDEO_AHEAD] = {};  // the same size each: the decoder thread's, decoded frames not yet due
    uint8_t ready = 0;                    // a frame waits that the main thread has not uploaded
    SDL_mutex* mutex = nullptr;           // guards frame (and the swap with back) and ready
    std::atomic<int> paused{0};           // the thread holds playback
    std::atomic<int> stop{0};             // the thread must end
    SDL_Thread* thread = nullptr;         // the decoder thread
    std::atomic<uint32_t> wake_event{0};  // SDL event type pushed when a frame becomes ready; 0: none
};

extern VideoPlayer g_video;

// Allocates the frame buffer (zeroed) and the mutex and starts the decoder
// thread over the clip's bytes, which must outlive the thread. A running
// player is stopped first. Returns 0, or -1 when the thread (or the buffer)
// cannot be created.
int video_start(const unsigned char* data, size_t size, int width, int height);
// Non-zero holds playback with the clock frozen; zero continues where it held.
void video_set_paused(int flag);
// Main thread: flag, a decoded frame waits to be uploaded (the next frame
// drawn shows something new).
bool video_frame_waiting();
// An SDL event of this type is pushed (from the decoder thread) each time a
// frame becomes ready after the last one was uploaded, so an event loop
// that sleeps in SDL_WaitEventTimeout wakes for it; 0 pushes nothing. One
// event at most per uploaded frame: a loop that stops uploading (a hidden
// window) is not flooded.
void video_set_wake_event(uint32_t type);
// Main thread: copies a waiting frame into the texture (width x height,
// ARGB8888). Returns 1 when a new frame was copied, else 0 (none waiting, or
// the video never started).
int video_upload_frame(SDL_Texture* texture);
// Main thread: the same into memory, with no copy: when a frame of w x h
// waits, it trades places with *pixels, a buffer of w * h pixels (rows of w)
// from malloc, which the player then owns (and decodes into later): *pixels
// is then the newest frame, the caller's until it trades it back. Returns 1
// when it traded, else 0 and *pixels is as it was (none waiting, another
// size, no buffer, or no video).
int video_trade_frame(uint32_t** pixels, int w, int h);
// Asks the thread to end and waits for it (at most about 50 ms while it
// holds, one frame's decode while it plays or 50 ms while it waits for a
// frame's time). Safe when nothing runs.
void video_stop();

// Copies a decoded picture into the frame buffer, shared by both decoders.
// rows = min(dst_h, src_h), row bytes = min(dst_w, src_w) * 4; the source
// stride is `stride`, or src_w * 4 when it is 0; a negative stride is a
// bottom-up picture (its first row lies |stride| * (src_h - 1) bytes in) and
// is copied upright. Stops before a source row that would start or end
// outside src[0, src_len). Returns the rows copied.
int video_copy_rows(unsigned char* dst, int dst_w, int dst_h, const unsigned char* src, size_t src_len, int src_w,
                    int src_h, long stride);
