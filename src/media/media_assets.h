// The media the launcher carries: the two Ogg Vorbis streams of the music
// (48,000 Hz stereo; an intro of 7.5 s and a loop of 75 s) and the
// background clip (MP4, H.264 High, 960 x 540 at 30 fps, 20 s, looping).
// Each returns the bytes and their count; they live for the whole run.
#pragma once

#include "base/embedded.h"

EmbeddedAsset music_embedded_intro();
EmbeddedAsset music_embedded_loop();
EmbeddedAsset video_embedded_clip();
