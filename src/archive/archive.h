// Archives: zip extraction with our own raw DEFLATE decoder, and 7z
// extraction (plain or self-extracting) through the LZMA SDK's reader.
// Both readers write files with write_file and refuse names that
// entry_path_is_safe rejects.
#pragma once

#include <cstddef>

// 1 when an archive entry name is safe to join to a destination folder: not
// empty, not starting with '/' or '\', no ':' anywhere, and no ".." component
// (two dots at the start or after '/' or '\', followed by the end, '/' or '\').
// Else 0.
int entry_path_is_safe(const char* name);
