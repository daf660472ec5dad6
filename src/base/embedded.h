// Files compiled into the executable (cmake/embed.cmake, vorlix_embed).
//
// Usage: name the file in CMake, vorlix_embed(TARGET t NAME logo FILE ...),
// declare it once at namespace scope in a source file of that target with
// EMBEDDED_DECLARE(logo); and read it with EMBEDDED_ASSET(logo), which gives
// the bytes and their count. The bytes live in read-only data for the whole
// run; a zero byte follows them (not counted in size), so a text file can
// be used as a C string. An asset that was not embedded fails to link.
#pragma once

#include <cstddef>

struct EmbeddedAsset {
    const unsigned char* data;
    size_t size;
};

#define EMBEDDED_DECLARE(name)                                   \
    extern "C" const unsigned char vorlix_embed_##name##_begin[]; \
    extern "C" const unsigned char vorlix_embed_##name##_end[]

#define EMBEDDED_ASSET(name)                  \
    (EmbeddedAsset{vorlix_embed_##name##_begin, \
                   (size_t)(vorlix_embed_##name##_end - vorlix_embed_##name##_begin)})
