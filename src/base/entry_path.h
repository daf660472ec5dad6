// The base layer's check of a relative name taken from outside data (an
// archive entry, an extractor manifest line) before it is joined to a folder.
#pragma once

// 1 when an archive entry name is safe to join to a destination folder: not
// empty, not starting with '/' or '\', no ':' anywhere, and no ".." component
// (two dots at the start or after '/' or '\', followed by the end, '/' or '\').
// Else 0.
int entry_path_is_safe(const char* name);
