// The music player: the callback's mixing run directly on the streams that
// oggenc made (fixtures/media), compared with stb_vorbis' own full decode of
// the same bytes; and once on SDL's dummy audio driver.
#include "media/music.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "support/test_support.h"

namespace {

constexpr int N = MUSIC_BUFFER_FRAMES;
constexpr int RATE = 48000;

struct Stream {
    std::string bytes;
    std::vector<int16_t> pcm;  // stb_vorbis' whole-stream decode, interleaved stereo
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
    size_t frames() const { return pcm.size() / 2; }
};

Stream load(const char* name) {
    Stream s;
    s.bytes = read_bytes(fixture_path(std::string("media/") + name));
    short* out = nullptr;
    int channels = 0, rate = 0;
    int frames = stb_vorbis_decode_memory(s.data(), static_cast<int>(s.bytes.size()), &channels, &rate, &out);
    if (frames > 0) s.pcm.assign(out, out + frames * channels);
    free(out);
    return s;
}

const Stream& intro() { static Stream s = load("intro.ogg"); return s; }
const Stream& loop() { static Stream s = load("loop.ogg"); return s; }

// What the player should produce at full gain: the intro once, then the loop for ever.
int16_t expected(const std::vector<const Stream*>& order, size_t frame, int channel) {
    const Stream* last = order.back();
    for (const Stream* s : order) {
        if (frame < s->frames() || s == last) return s->pcm[2 * (frame % s->frames()) + channel];
        frame -= s->frames();
    }
    return 0;
}

class MusicMix : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(intro().pcm.empty());
        ASSERT_FALSE(loop().pcm.empty());
        music_set_volume(100);
        music_set_muted(0);
        g_music.rate = RATE;
        ASSERT_EQ(music_open_streams(&g_music, intro().data(), intro().bytes.size(), loop().data(),
                                     loop().bytes.size()), 0);
    }
    // Mixes one buffer of `frames` frames and appends it to `all`.
    std::vector<int16_t> mix(int frames = N) {
        std::vector<int16_t> out(2 * frames, 12345);
        music_mix(&g_music, out.data(), frames);
        all.insert(all.end(), out.begin(), out.end());
        return out;
    }
    void mix_through_fade() {
        while (all.size() / 2 < static_cast<size_t>(3 * RATE)) mix();
    }
    size_t position() const { return all.size() / 2; }
    std::vector<int16_t> all;
};

TEST(Music, VolumeIsClamped) {
    struct { int in, out; } cases[] = {{150, 100}, {-5, 0}, {0, 0}, {100, 100}, {37, 37}};
    for (auto c : cases) {
        music_set_volume(c.in);
        EXPECT_EQ(g_music.volume.load(), c.out) << c.in;
    }
}

TEST(Music, SamplesAreScaledTowardZero) {
    struct { int16_t in; float gain; int16_t out; } cases[] = {
        {1001, 0.5f, 500}, {-1001, 0.5f, -500}, {32767, 1.0f, 32767}, {-32768, 1.0f, -32768}, {999, 0.999f, 998},
        {7, 0.0f, 0}};
    for (auto c : cases) EXPECT_EQ(music_scale_sample(c.in, c.gain), c.out) << c.in << " x " << c.gain;
}

// At full gain the output is the intro, then the loop joined inside one
// buffer, then the loop again from its first frame.
TEST_F(MusicMix, IntroJoinsLoopAndLoopWraps) {
    g_music.fade.store(1.0f);  // as after the fade-in, so every frame can be compared
    g_music.previous_gain = 1.0f;
    size_t start = position();
    size_t end = intro().frames() + 2 * loop().frames() + N;
    while (position() < end) mix(N);
    ASSERT_NE(intro().frames() % N, 0u) << "the join must fall inside a buffer";
    for (size_t f = start; f < end; f++)
        for (int c = 0; c < 2; c++) ASSERT_EQ(all[2 * f + c], expected({&intro(), &loop()}, f, c)) << "frame " << f;
}

TEST_F(MusicMix, FadeInIsQuadraticOverThreeSeconds) {
    while (position() < static_cast<size_t>(RATE)) mix(RATE / 10);
    EXPECT_NEAR(g_music.fade.load(), 1.0f / 3.0f, 1e-3);
    for (size_t f = RATE - 2000; f < static_cast<size_t>(RATE); f++) {
        double fade = (f + 1) / (3.0 * RATE);
        double want = expected({&intro(), &loop()}, f, 0) * fade * fade;
        ASSERT_NEAR(all[2 * f], want, 3.0) << "frame " << f;
    }
    while (position() < static_cast<size_t>(3 * RATE)) mix(RATE / 10);
    EXPECT_EQ(g_music.fade.load(), 1.0f);
    auto after = mix();
    for (int i = 0; i < N; i++) ASSERT_EQ(after[2 * i], expected({&intro(), &loop()}, 3 * RATE + i, 0));
}

TEST_F(MusicMix, VolumeHalfHalvesEverySampleAfterTheFade) {
    music_set_volume(50);
    mix_through_fade();
    mix();  // the ramp from the start's silence is over
    size_t start = position();
    auto out = mix();
    for (int i = 0; i < 2 * N; i++) {
        int16_t ref = expected({&intro(), &loop()}, start + i / 2, i % 2);
        ASSERT_EQ(out[i], static_cast<int16_t>(ref / 2)) << "sample " << i << " of " << ref;
    }
}

// Mute ramps the gain down across one buffer, unmute back up across one,
// with no new fade-in, and the music's position runs on meanwhile.
TEST_F(MusicMix, MuteAndUnmuteRampAcrossOneBuffer) {
    mix_through_fade();
    mix();
    music_set_muted(1);
    size_t down_at = position();
    auto down = mix();
    auto silent = mix();
    music_set_muted(0);
    size_t up_at = position();
    auto up = mix();
    auto full = mix();
    for (int i = 0; i < N; i++) {
        double ramp = static_cast<double>(i) / N;
        ASSERT_NEAR(down[2 * i], expected({&intro(), &loop()}, down_at + i, 0) * (1 - ramp), 1.0) << i;
        ASSERT_EQ(silent[2 * i], 0) << i;
        ASSERT_NEAR(up[2 * i], expected({&intro(), &loop()}, up_at + i, 0) * ramp, 1.0) << i;
        ASSERT_EQ(full[2 * i], expected({&intro(), &loop()}, up_at + N + i, 0)) << i;
    }
}

TEST_F(MusicMix, ResumeRestartsTheFadeFromThePausedPosition) {
    mix_through_fade();
    music_pause(1);
    music_pause(0);
    EXPECT_EQ(g_music.fade.load(), 0.0f);
    size_t at = position();
    while (position() < at + RATE) mix(RATE / 10);
    for (size_t i = RATE - 2000; i < static_cast<size_t>(RATE); i++) {
        double fade = (i + 1) / (3.0 * RATE);
        ASSERT_NEAR(all[2 * (at + i)], expected({&intro(), &loop()}, at + i, 0) * fade * fade, 3.0) << i;
    }
}

// Streams that are missing or do not decode: the loop plays alone, a loop
// that ends early rewinds, and a missing loop leaves the launcher silent.
TEST(MusicStreams, MissingIntroPlaysTheLoopFromItsStart) {
    std::string garbage(500, 'x');
    for (auto [data, size] : {std::pair<const unsigned char*, size_t>{nullptr, 0},
                              {reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()}}) {
        ASSERT_EQ(music_open_streams(&g_music, data, size, loop().data(), loop().bytes.size()), 0);
        g_music.fade.store(1.0f);
        g_music.previous_gain = 1.0f;
        music_set_volume(100);
        music_set_muted(0);
        std::vector<int16_t> out(2 * N);
        music_mix(&g_music, out.data(), N);
        for (int i = 0; i < 2 * N; i++) ASSERT_EQ(out[i], loop().pcm[i]) << i;
    }
}

TEST(MusicStreams, LoopThatEndsEarlyRestartsFromItsFirstFrame) {
    Stream cut = load("loop_cut.ogg");
    ASSERT_GT(cut.frames(), 0u);
    ASSERT_LT(cut.frames(), loop().frames());
    ASSERT_EQ(music_open_streams(&g_music, nullptr, 0, cut.data(), cut.bytes.size()), 0);
    g_music.fade.store(1.0f);
    g_music.previous_gain = 1.0f;
    music_set_volume(100);
    music_set_muted(0);
    std::vector<int16_t> out(2 * (cut.frames() + N));
    music_mix(&g_music, out.data(), static_cast<int>(cut.frames() + N));
    for (size_t f = 0; f < cut.frames() + N; f++) ASSERT_EQ(out[2 * f], expected({&cut}, f, 0)) << f;
}

// A loop that opens but yields no audio: each buffer ends silent instead of
// rewinding for ever inside the audio callback.
TEST(MusicStreams, LoopWithoutAudioGivesSilenceAndReturns) {
    Stream headers = load("loop_headers.ogg");
    ASSERT_FALSE(headers.bytes.empty());
    ASSERT_EQ(music_open_streams(&g_music, nullptr, 0, headers.data(), headers.bytes.size()), 0);
    std::atomic<bool> done{false};
    std::vector<int16_t> out(2 * N, 1);
    std::thread([&] {
        for (int i = 0; i < 3; i++) music_mix(&g_music, out.data(), N);
        done = true;
    }).detach();
    for (int i = 0; i < 500 && !done; i++) SDL_Delay(10);
    if (!done) {
        fprintf(stderr, "music_mix did not return on a loop without audio\n");
        std::_Exit(1);
    }
    for (int16_t s : out) ASSERT_EQ(s, 0);
}

// stb_vorbis trusts the lengths in the comment header (a count it cannot
// allocate makes it free through a null list, a vendor length beyond the
// packet makes it write before its buffer): such streams are refused first.
TEST(MusicStreams, CommentHeaderLengthsBeyondThePacketAreRefused) {
    for (const char* name : {"loop_many_comments.ogg", "loop_long_vendor.ogg"}) {
        std::string bad = read_bytes(fixture_path(std::string("media/") + name));
        ASSERT_EQ(bad.size(), loop().bytes.size()) << name;
        EXPECT_EQ(music_open_streams(&g_music, intro().data(), intro().bytes.size(),
                                     reinterpret_cast<const unsigned char*>(bad.data()), bad.size()), -1)
            << name;
        EXPECT_EQ(music_open_streams(&g_music, reinterpret_cast<const unsigned char*>(bad.data()), bad.size(),
                                     loop().data(), loop().bytes.size()), 0)
            << name << " as the intro: the loop plays alone";
        EXPECT_EQ(g_music.current, g_music.loop);
    }
}

// Each comment's own length is checked too: the second comment of a stream
// that oggenc wrote with two claims far more than the header holds.
TEST(MusicStreams, ACommentLongerThanItsHeaderIsRefused) {
    std::string good = read_bytes(fixture_path("media/loop_commented.ogg"));
    std::string bad = read_bytes(fixture_path("media/loop_long_comment.ogg"));
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(bad.size(), good.size());
    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    EXPECT_EQ(music_open_streams(&g_music, intro().data(), intro().bytes.size(), bytes(good), good.size()), 0);
    EXPECT_EQ(music_open_streams(&g_music, intro().data(), intro().bytes.size(), bytes(bad), bad.size()), -1);
}

TEST(MusicStreams, MissingLoopLeavesTheLauncherSilent) {
    std::string garbage(500, 'x');
    auto g = reinterpret_cast<const unsigned char*>(garbage.data());
    EXPECT_EQ(music_start(intro().data(), intro().bytes.size(), g, garbage.size()), -1);
    EXPECT_EQ(music_start(intro().data(), intro().bytes.size(), nullptr, 0), -1);
    EXPECT_EQ(g_music.device, 0u);
    std::vector<int16_t> out(2 * N, 1);
    music_mix(&g_music, out.data(), N);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    music_set_volume(20);
    music_set_muted(1);
    music_pause(1);
    music_pause(0);
    music_close();
}

// The device path on SDL's dummy driver: the callback runs and fades in,
// pause and close go through SDL.
TEST(MusicDevice, PlaysOnTheDummyDriver) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    music_set_volume(80);
    music_set_muted(0);
    ASSERT_EQ(music_start(intro().data(), intro().bytes.size(), loop().data(), loop().bytes.size()), 0)
        << SDL_GetError();
    EXPECT_NE(g_music.device, 0u);
    EXPECT_EQ(g_music.rate, RATE);
    for (int i = 0; i < 100 && g_music.fade.load() == 0.0f; i++) SDL_Delay(10);
    EXPECT_GT(g_music.fade.load(), 0.0f) << "the callback never ran";
    music_pause(1);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(g_music.device), SDL_AUDIO_PAUSED);
    music_pause(0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(g_music.device), SDL_AUDIO_PLAYING);
    music_close();
    EXPECT_EQ(g_music.device, 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
