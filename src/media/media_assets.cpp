// The music streams and the background clip compiled into the launcher
// (assets/music, assets/video; see src/media/CMakeLists.txt).
#include "media/media_assets.h"

EMBEDDED_DECLARE(music_intro);
EMBEDDED_DECLARE(music_loop);
EMBEDDED_DECLARE(video_background);

EmbeddedAsset music_embedded_intro() { return EMBEDDED_ASSET(music_intro); }
EmbeddedAsset music_embedded_loop() { return EMBEDDED_ASSET(music_loop); }
EmbeddedAsset video_embedded_clip() { return EMBEDDED_ASSET(video_background); }
