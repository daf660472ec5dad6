// Release notes: a release's Markdown body reduced to display lines of four
// kinds (heading, bullet, plain text, blank) with inline markup stripped, and
// the bullet items of a named section ("highlights", "fixes"). The launcher
// renders no Markdown; the screens draw these lines. Main thread only.
#pragma once

#include "net/catalogue.h"

enum NoteKind : int { NOTE_HEADING = 0, NOTE_BULLET = 1, NOTE_TEXT = 2, NOTE_BLANK = 3 };

constexpr int NOTE_TEXT_SIZE = 400;      // at most 399 characters and a NUL
constexpr int NOTE_ITEM_SIZE = 200;      // a section item: at most 199 characters
constexpr int NOTE_SCRATCH_LINES = 400;  // what release_section_items parses

struct NoteLine {
    NoteKind kind;
    char text[NOTE_TEXT_SIZE];  // empty for NOTE_BLANK
};

// Parses body (null counts as empty) into at most max_lines lines. Runs of
// blank lines become one; blank lines at the start and the end vanish.
// Returns the number of lines written (0 for an empty body or max_lines <= 0).
int parse_release_notes(const char* body, NoteLine* lines, int max_lines);

// The lines of release's notes (at most NOTE_SCRATCH_LINES), parsed on the
// first ask and kept until g_catalogue.generation moves or the release holds
// other notes (another pointer or tag), so a screen drawn every frame parses
// each release once. Sets *lines to them (valid until the next call to this
// module) and returns their count; 0 with *lines null for a null release or
// empty notes. Main thread only, with the catalogue locked (CatalogueView).
int release_notes_lines(const Release* release, const NoteLine** lines);

// How many parses release_notes_lines has made since the start: a second
// frame of the same catalogue adds none.
long release_notes_parse_count();

// Copies into items the bullets of every section of release's notes whose
// heading begins with section (ignoring case; "" matches every heading), at
// most max_items of them. Returns how many were written. Reads the lines of
// release_notes_lines: main thread only.
int release_section_items(const Release* release, const char* section, char (*items)[NOTE_ITEM_SIZE], int max_items);
