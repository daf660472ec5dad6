// The music player over arbitrary bytes: the first byte chooses where the
// input is cut into an intro and a loop stream; both are opened and a few
// buffers are mixed. Nothing may read outside the input, crash or hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t cut = size == 1 ? 0 : (static_cast<size_t>(data[0]) * (size - 1)) / 255;
    const unsigned char* rest = data + 1;
    size_t rest_size = size - 1;
    if (music_open_streams(&g_music, rest, cut, rest + cut, rest_size - cut) != 0 &&
        music_open_streams(&g_music, nullptr, 0, rest, rest_size) != 0)
        return 0;
    music_set_volume(100);
    std::vector<int16_t> out(MUSIC_BUFFER_FRAMES * MUSIC_CHANNELS);
    for (int i = 0; i < 8; i++) music_mix(&g_music, out.data(), MUSIC_BUFFER_FRAMES);
    return 0;
}
