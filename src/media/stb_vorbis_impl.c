// The one translation unit that compiles stb_vorbis.
#include <stb_vorbis.h>
