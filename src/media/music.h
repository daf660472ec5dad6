// Background music: an intro played once, then a loop repeated for as long as
// the launcher runs, both Ogg Vorbis streams decoded in SDL's audio callback
// straight from the embedded bytes (nothing is copied or decoded ahead).
//
// The main thread starts and closes the device and sets volume, mute and
// pause; the callback applies them with a linear ramp across one buffer, and
// every (re)start of playback rises from silence over three seconds.
//
//   music_set_volume(L->music_volume);
//   music_set_muted(!L->music_on);
//   music_start(intro, intro_size, loop, loop_size);   // -1: the launcher stays silent
//   ... music_pause(1) while the game runs, music_pause(0) after ...
//   music_close();
//
// Threads: the callback alone touches the decoders after music_start; volume,
// muted and fade are atomic words; pause and close go through SDL.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct stb_vorbis;

constexpr int MUSIC_CHANNELS = 2;
constexpr int MUSIC_BUFFER_FRAMES = 2048;  // sample frames per callback
constexpr float MUSIC_FADE_SECONDS = 3.0f;
// Memory of one decoder, set aside in the record: stb_vorbis then allocates
// nothing (no leak on a stream it rejects half-way). Our streams need about
// 200 KiB; a stream that needs more than this does not open.
constexpr size_t MUSIC_DECODER_MEMORY = 1024 * 1024;

struct MusicPlayer {
    stb_vorbis* intro = nullptr;    // opened over the intro bytes
    stb_vorbis* loop = nullptr;     // opened over the loop bytes
    stb_vorbis* current = nullptr;  // the stream being played: one of the two
    SDL_AudioDeviceID device = 0;   // 0 = no device
    int rate = 48000;               // sample rate the device obtained
    float previous_gain = 1.0f;     // gain at the end of the last buffer
    std::atomic<int> volume{80};    // percent, 0..100
    std::atomic<int> muted{0};      // 1 = music switched off (still decoding)
    std::atomic<float> fade{0.0f};  // fade-in position, 0..1
    alignas(16) char intro_memory[MUSIC_DECODER_MEMORY];
    alignas(16) char loop_memory[MUSIC_DECODER_MEMORY];
};

extern MusicPlayer g_music;

// Opens the decoders and the default output device (the loop's rate, signed
// 16-bit stereo, 2048 frames a buffer) and starts playing: the intro, or the
// loop at once when the intro does not open. Returns 0, or -1 when the loop
// stream or the device cannot be opened (the launcher then runs silently and
// the other operations stay harmless).
int music_start(const unsigned char* intro, size_t intro_size, const unsigned char* loop, size_t loop_size);
// volume = percent clamped to 0..100; lands at the next buffer.
void music_set_volume(int percent);
// muted = flag (non-zero mutes); the position in the music is kept.
void music_set_muted(int flag);
// Non-zero pauses the device; zero resumes it (or, without a device, only
// resets the fade) and restarts the three-second fade-in from where it paused.
void music_pause(int flag);
// Closes the device; the decoders stay open. Safe without a device.
void music_close();

// ---- the pieces music_start and the callback are made of, for tests ----

// Steps 1 and 2 of music_start on m: opens both decoders (closing any earlier
// ones), picks the current one, and starts from silence (previous gain and
// fade 0). Returns 0, or -1 when the loop does not open.
int music_open_streams(MusicPlayer* m, const unsigned char* intro, size_t intro_size, const unsigned char* loop,
                       size_t loop_size);
// The audio callback's work: fills out with `frames` interleaved stereo
// frames (intro, then the loop, rewound at its end), silence where there is
// no decoder, then applies gain ramp and fade-in. Needs no audio device.
void music_mix(MusicPlayer* m, int16_t* out, int frames);
// One sample times gain, truncated toward zero (1001 at 0.5 gives 500).
int16_t music_scale_sample(int16_t sample, float gain);
