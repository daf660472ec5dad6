// The one translation unit that compiles stb_vorbis.
#include <stb/stb_vorbis.h>
