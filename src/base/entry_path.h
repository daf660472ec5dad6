// The base layer's check of a relative name taken from outside data (an
// archive entry, an extractor manifest line) before it is joined to a folder.
#pragma once

// 1 when an archive entry name is safe to join to a destination folder on
// every build, else 0. Refused: an empty name, one starting with '/' or '\',
// a ':' anywhere, a ".." component (two dots at the start or after '/' or
// '\', followed by the end, '/' or '\'), a control character or one of
// < > " | ? * anywhere, a component Windows can't hold as a file of that
// name (one ending in '.' or ' ', or a device name: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-9, LPT0-9, COM and LPT with a superscript 1, 2 or 3,
// in any case, with or without an extension), and
// a name that names no file or folder of its own ("." or "a/.": the folder
// it is in). "." components before a name ("./x", "a/./b") are accepted.
int entry_path_is_safe(const char* name);
