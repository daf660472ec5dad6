// Background music: stb_vorbis decoders over the embedded bytes, read by
// SDL's audio callback one buffer at a time.
#include "media/music.h"

#include <climits>
#include <cstring>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

MusicPlayer g_music;

namespace {

constexpr uint32_t MUSIC_MAX_COMMENTS = 1024;

uint32_t music_le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The second packet of the Ogg stream (the Vorbis comment header), gathered
// from the lacing values of the leading pages. Returns false when the pages
// run out first.
bool music_comment_packet(const unsigned char* data, size_t size, std::vector<unsigned char>* packet) {
    int packet_index = 0;
    size_t pos = 0;
    while (pos + 27 <= size && memcmp(data + pos, "OggS", 4) == 0) {
        size_t segments = data[pos + 26];
        size_t body = pos + 27 + segments;
        if (body > size) return false;
        for (size_t i = 0; i < segments; i++) {
            size_t lace = data[pos + 27 + i];
            if (body + lace > size) return false;
            if (packet_index == 1) packet->insert(packet->end(), data + body, data + body + lace);
            body += lace;
            if (lace < 255 && ++packet_index == 2) return true;
        }
        pos = body;
    }
    return false;
}

// stb_vorbis trusts the lengths of the comment header: a vendor or comment
// length beyond the packet, or a count whose list cannot be allocated, makes
// it write outside its buffers or free through a null list. Such a stream is
// refused before the decoder sees it. Returns true when the lengths fit.
bool music_comments_fit(const unsigned char* data, size_t size) {
    std::vector<unsigned char> packet;
    if (!music_comment_packet(data, size, &packet) || packet.size() < 7 + 8) return false;
    size_t pos = 7, end = packet.size();  // type byte and "vorbis"
    uint32_t vendor = music_le32(&packet[pos]);
    pos += 4;
    if (vendor > end - pos || end - pos - vendor < 4) return false;
    pos += vendor;
    uint32_t count = music_le32(&packet[pos]);
    pos += 4;
    if (count > MUSIC_MAX_COMMENTS || count > (end - pos) / 4) return false;
    for (uint32_t i = 0; i < count; i++) {
        if (end - pos < 4) return false;
        uint32_t len = music_le32(&packet[pos]);
        pos += 4;
        if (len > end - pos) return false;
        pos += len;
    }
    return true;
}

stb_vorbis* music_open_one(const unsigned char* data, size_t size, char* memory) {
    if (!data || size == 0 || size > INT_MAX || !music_comments_fit(data, size)) return nullptr;
    stb_vorbis_alloc alloc{memory, static_cast<int>(MUSIC_DECODER_MEMORY)};
    return stb_vorbis_open_memory(data, static_cast<int>(size), nullptr, &alloc);
}

void music_close_streams(MusicPlayer* m) {
    if (m->intro) stb_vorbis_close(m->intro);
    if (m->loop) stb_vorbis_close(m->loop);
    m->intro = m->loop = m->current = nullptr;
}

// Decodes up to `frames` frames into out. Past the intro's end the loop takes
// over in the same buffer; past the loop's end the loop is rewound. A loop
// that yields nothing even right after a rewind (a stream that opens but does
// not decode) ends the filling for this buffer instead of spinning forever.
// Returns the frames produced.
int music_fill(MusicPlayer* m, int16_t* out, int frames) {
    int done = 0;
    bool rewound_empty = false;
    while (done < frames && m->current) {
        int got = stb_vorbis_get_samples_short_interleaved(m->current, MUSIC_CHANNELS, out + done * MUSIC_CHANNELS,
                                                           (frames - done) * MUSIC_CHANNELS);
        if (got > 0) {
            done += got;
            rewound_empty = false;
        } else if (m->current == m->intro) {
            m->current = m->loop;
        } else {
            if (rewound_empty) break;
            stb_vorbis_seek_start(m->loop);
            rewound_empty = true;
        }
    }
    return done;
}

void SDLCALL music_callback(void*, Uint8* stream, int length) {
    music_mix(&g_music, reinterpret_cast<int16_t*>(stream), length / (MUSIC_CHANNELS * 2));
}

}  // namespace

int16_t music_scale_sample(int16_t sample, float gain) {
    return static_cast<int16_t>(static_cast<float>(sample) * gain);  // the conversion truncates toward zero
}

void music_mix(MusicPlayer* m, int16_t* out, int frames) {
    if (frames <= 0) return;
    int done = music_fill(m, out, frames);
    for (int i = done * MUSIC_CHANNELS; i < frames * MUSIC_CHANNELS; i++) out[i] = 0;

    float target = m->muted.load(std::memory_order_relaxed) ? 0.0f
                                                             : m->volume.load(std::memory_order_relaxed) / 100.0f;
    float step = 1.0f / (MUSIC_FADE_SECONDS * static_cast<float>(m->rate));
    float from = m->previous_gain;
    for (int i = 0; i < frames; i++) {
        float fade = m->fade.load(std::memory_order_relaxed);
        if (fade < 1.0f) {
            fade = fade + step < 1.0f ? fade + step : 1.0f;  // never above 1: full scale must not overflow
            m->fade.store(fade, std::memory_order_relaxed);
        }
        float gain = (from + (target - from) * static_cast<float>(i) / static_cast<float>(frames)) * fade * fade;
        out[2 * i] = music_scale_sample(out[2 * i], gain);
        out[2 * i + 1] = music_scale_sample(out[2 * i + 1], gain);
    }
    m->previous_gain = target;
}

int music_open_streams(MusicPlayer* m, const unsigned char* intro, size_t intro_size, const unsigned char* loop,
                       size_t loop_size) {
    music_close_streams(m);
    m->intro = music_open_one(intro, intro_size, m->intro_memory);
    m->loop = music_open_one(loop, loop_size, m->loop_memory);
    if (!m->loop) {
        music_close_streams(m);
        return -1;
    }
    m->current = m->intro ? m->intro : m->loop;
    m->previous_gain = 0.0f;
    m->fade.store(0.0f, std::memory_order_relaxed);
    return 0;
}

int music_start(const unsigned char* intro, size_t intro_size, const unsigned char* loop, size_t loop_size) {
    MusicPlayer* m = &g_music;
    music_close();  // a second start replaces the first; the callback is gone before the decoders change
    if (music_open_streams(m, intro, intro_size, loop, loop_size) != 0) return -1;

    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(stb_vorbis_get_info(m->loop).sample_rate);
    want.format = AUDIO_S16LSB;
    want.channels = MUSIC_CHANNELS;
    want.samples = MUSIC_BUFFER_FRAMES;
    want.callback = music_callback;
    m->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m->device == 0) return -1;
    m->rate = have.freq;
    SDL_PauseAudioDevice(m->device, 0);
    return 0;
}

void music_set_volume(int percent) {
    g_music.volume.store(percent <= 0 ? 0 : percent >= 100 ? 100 : percent, std::memory_order_relaxed);
}

void music_set_muted(int flag) { g_music.muted.store(flag ? 1 : 0, std::memory_order_relaxed); }

void music_pause(int flag) {
    if (!flag) g_music.fade.store(0.0f, std::memory_order_relaxed);
    if (g_music.device) SDL_PauseAudioDevice(g_music.device, flag);
}

void music_close() {
    if (g_music.device) SDL_CloseAudioDevice(g_music.device);
    g_music.device = 0;
}
