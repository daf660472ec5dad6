// The base layer's owner of malloc'd byte buffers: whole files read into
// memory, archive chunks, decoded entries. Frees the buffer on every path.
#pragma once

#include <cstdlib>
#include <memory>

struct HeapBytesFree {
    void operator()(unsigned char* p) const { free(p); }
};
using HeapBytes = std::unique_ptr<unsigned char, HeapBytesFree>;

// The name the file readers use for the same owner.
using FileBytes = HeapBytes;

// malloc(size) as an owner; empty when memory runs out.
inline HeapBytes heap_bytes(size_t size) { return HeapBytes(static_cast<unsigned char*>(malloc(size))); }
