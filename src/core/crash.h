// Crash reports: the launcher's side of them. The platform layer writes a
// report when the program faults (platform_install_crash_handler); at the next
// start this module tidies the folder and tells whether a report is new.
//
// Reports live in the launcher's own folder: "crash-<UTC date>-<time>.txt",
// on Windows with a ".dmp" of the same stem, and an empty "<stem>.unseen"
// made last while no start has shown the report yet.
#pragma once

#include <cstddef>

// The reports kept at start: with the one a fault of this run may add, the
// folder never holds more than CRASH_KEEP + 1.
constexpr int CRASH_KEEP = 4;

// Removes reports cut short ("crash-*.partial"), the oldest reports beyond
// CRASH_KEEP (with their dumps and marks), and every "unseen" mark; the path of
// the newest report that was still unseen goes to unseen ("" when none).
// Returns 1 when there was one, 0 when not, -1 when the folder can't be read.
int crash_reports_tidy(const char* folder, char* unseen, size_t unseen_size);

// The heading of a report: "Vorlix Launcher <version> closed unexpectedly."
// written into out. Flag: it fits.
bool crash_heading(char* out, size_t size);
