// The headless mode: one job without a window, for scripts and end-to-end
// tests.
//
//   "Vorlix Launcher" --install --rom PATH --dir PATH [--dev]
//   "Vorlix Launcher" --update --dir PATH [--dev]
//   "Vorlix Launcher" --repair --rom PATH --dir PATH [--dev]
//   "Vorlix Launcher" --uninstall --dir PATH [--keep-save]
//
// It fetches the release catalogue (not for --uninstall), runs the job and
// prints one line per step and the progress at each new whole percent to
// standard output (on Windows the parent's console, when there is one).
// Ctrl+C or SIGTERM cancels (a cancelled first install rolls back). After a
// launcher swap the next start of the launcher uses the new one; after an
// uninstall the launcher copy in the game folder and the emptied folders go
// about two seconds after exit.
#pragma once

// Exit codes of headless_main.
constexpr int HEADLESS_DONE = 0;
constexpr int HEADLESS_FAILED = 1;     // the message is on standard error
constexpr int HEADLESS_CANCELLED = 2;

// True when the command line asks for one of the four jobs.
bool headless_requested(int argc, char** argv);
// Runs the job the command line asks for; exe_path is the running launcher.
// Returns one of the exit codes above (HEADLESS_FAILED also for a bad command line).
int headless_main(int argc, char** argv, const char* exe_path);
