// Operating-system services: the only module that talks to the OS about files,
// folders, dialogs, the shell and child processes.
//
// Everything here takes and returns NUL-terminated UTF-8. Paths are joined
// with a backslash by the callers; the Windows backend converts to UTF-16 at
// each call, the POSIX backend turns every '\' into '/' at each call.
// Paths of PLATFORM_PATH_MAX bytes or more are refused with a failure result.
//
// Result conventions:
//   flag   — 1 (yes) or 0 (no)
//   status — 0 success, -1 failure
// No operation shows a message or writes a log; callers word the messages.
// Every operation may be called from any thread, except the dialogs and the
// message box (main thread only). At most one platform_run_process call with
// a PATH prefix may run at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

constexpr size_t PLATFORM_PATH_MAX = 1024;        // bytes, terminator included
constexpr size_t PLATFORM_CMDLINE_MAX = 8192;
constexpr size_t PLATFORM_PATH_PREFIX_MAX = 2048;
constexpr uint64_t PLATFORM_FREE_SPACE_UNKNOWN = ~0ull;

// ---- [SECTION] the running program ---------------------------------------------------

// Full path of the running executable. Returns the bytes written, 0 on failure
// (also when the path is PLATFORM_PATH_MAX bytes or more or does not fit buf:
// never a shortened name).
size_t platform_exe_path(char* buf, size_t size);
// Folder of the running executable without a trailing separator.
// Flag: a separator was found (else buf keeps the full name).
int platform_exe_dir(char* buf, size_t size);
// The default install folder: "C:\Games\Tarvelo Vorlix" on Windows,
// "$HOME/Games/Tarvelo Vorlix" elsewhere. Status.
int platform_default_install_dir(char* buf, size_t size);
// Logical processors; never 0 (2 when the system reports 0).
int platform_cpu_count();
// Process id of the launcher.
unsigned long platform_process_id();
// The system's name and version for a report, e.g. "Windows 10.0 (build
// 19045)", "... under Wine 8.0", "Linux 6.1.0-18-amd64 x86_64"; "unknown
// system" when it can't be told. Status: -1 when it does not fit (buf then
// holds what fitted, cut at its end).
int platform_system_version(char* buf, size_t size);

// A program run without a window (the headless mode) prints to the console
// it was started from: on Windows a GUI program has none of its own, so it
// attaches to the parent's console when its standard output goes nowhere.
// Elsewhere nothing to do.
void platform_attach_console();
// From now on Ctrl+C, SIGTERM (and closing the console on Windows) set *flag
// to 1 instead of ending the program.
void platform_catch_interrupt(std::atomic<int>* flag);

// ---- [SECTION] files and folders -----------------------------------------------------

int platform_path_exists(const char* path);          // flag
int platform_is_dir(const char* path);               // flag
// Flag: a regular file is there (after links): not a folder, pipe, device or socket.
int platform_is_regular_file(const char* path);
// Creates the folder and all missing parents; creation errors are ignored.
// Status: -1 only when the path is too long.
int platform_make_dirs(const char* path);
// stdio stream or null; mode is at most 7 characters ("rb", "wb", ...).
// A mode starting with 'r' opens regular files only: null for a folder, a
// device or a pipe (which is never opened, so it can't block). The stream
// is never inherited by a child process.
FILE* platform_open_file(const char* path, const char* mode);
// Owns a stream from platform_open_file and closes it on every path.
struct PlatformFileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using PlatformFile = std::unique_ptr<FILE, PlatformFileCloser>;
// Copies a regular file, replacing `to`: the data goes to "<to>.~copy"
// (created writable, the source's permissions applied at the end; a stale one
// from an interrupted copy is removed first), which is then renamed over
// `to`, so a failure leaves the old `to` as it was. Status.
int platform_copy_file(const char* from, const char* to);
// Clears read-only and similar attributes, then deletes. Status.
int platform_delete_file(const char* path);
// Removes a folder with everything in it, however deep (a bounded number of
// folders open and no stack per level); links are removed, never entered, and
// a folder where another file system is mounted (a mount point, a junction)
// is not entered either.
// Status: 0 when nothing exists or all of it went, -1 when anything remained
// (also for a plain file, which stays).
int platform_remove_tree(const char* path);
// Removes the folder only when it is empty (nothing inside is touched). Status.
int platform_remove_empty_dir(const char* path);
// Renames from over to, replacing an existing file in one step. Status.
int platform_replace_file(const char* from, const char* to);
// Renames path to path + ".old", replacing an older one. Status.
int platform_move_aside(const char* path);
// Bytes free for the user on the volume holding path (found through the
// nearest existing folder); PLATFORM_FREE_SPACE_UNKNOWN when even the root fails.
uint64_t platform_free_space(const char* path);
// Flag: a test folder could be made in the nearest existing ancestor of path.
int platform_dir_writable(const char* path);
// Lets the file run as a program: on POSIX adds the execute bits wherever
// the read bits are set; on Windows nothing to do. Status.
int platform_mark_executable(const char* path);
// Last-write time in 100 ns units since 1601 (the Windows file time); 0 = unknown.
uint64_t platform_file_time(const char* path);

// ---- [SECTION] durable saves ----------------------------------------------------------

// Creates path as a new, empty file for binary writing, failing when anything
// already exists there, so two writers never share it. When like_path names
// an existing file, the new file gets its permission bits (POSIX; Windows:
// nothing to copy). Never inherited by a child process. Null on failure.
FILE* platform_create_file(const char* path, const char* like_path);
// Flushes the stream and asks the OS to put its data on disk (fsync,
// FlushFileBuffers). The stream stays open. Status.
int platform_flush_to_disk(FILE* f);
// Puts a folder's entries on disk (after a rename in it). POSIX: fsync of the
// folder; Windows: nothing, a rename there is written through. Status.
int platform_sync_folder(const char* path);
// Follows symbolic links at path (up to 32 of them; a relative target counts
// from the link's folder) and writes the path that is finally named into out:
// path itself when it is not a link or nothing exists there. Windows: path
// itself. Status: -1 when out is too small, a target is longer than a path
// may be, or the links loop.
int platform_link_target(const char* path, char* out, size_t size);

// ---- [SECTION] one job per folder ----------------------------------------------------

struct PlatformLock;  // opaque; owned by the caller

// Opens the file at path (creating it) and takes an exclusive lock on it
// without waiting (flock / LockFileEx): while we hold it no other process,
// and no other platform_lock_file call of ours, can take it. The handle is
// never inherited by children. Null when the lock can't be taken; then
// *held_elsewhere (may be null) is 1 when someone else holds it, 0 for any
// other failure (a path too long, a folder that refuses).
PlatformLock* platform_lock_file(const char* path, int* held_elsewhere);
// With remove set, deletes the file first (while still holding it, so no one
// locks a file that is going away); then releases the lock. Null does nothing.
void platform_unlock_file(PlatformLock* lock, int remove);
// For the removal of stale temporaries: calls on_name with the name of every
// entry of the folder ("." and ".." left out). Status: -1 when it can't be read.
int platform_list_folder(const char* path, void (*on_name)(const char* name, void* user), void* user);
// Flag: a process with this id is running (also one of another user).
int platform_process_running(unsigned long pid);

// ---- [SECTION] dialogs and the shell (main thread) -----------------------------------

// The separator of the system's own paths (what its dialogs return).
#ifdef _WIN32
constexpr char PLATFORM_SEP = '\\';
#else
constexpr char PLATFORM_SEP = '/';
#endif

// Open-file dialog for a ROM. Returns 1 when a file was chosen (written to
// buf), 0 when the dialog was cancelled (buf untouched), -1 when no dialog
// can be shown (Linux: zenity is missing); buf then holds the message for
// the player, saying what to install.
int platform_pick_rom(const char* title, char* buf, size_t size);
// Folder dialog starting near buf's path; returns as platform_pick_rom.
int platform_pick_folder(const char* title, char* buf, size_t size);
// Flag: the address may reach the shell: https:// (or the scheme the build's
// own pages use, http:// to loopback in test builds) on the host and port of
// one of the configured pages (repository, releases, social), without
// user information, blanks, quotes, backslashes or control characters.
int platform_shell_address_allowed(const char* url);
// Opens an address in the browser. Returns 1 when it was handed over, 0 when
// the address is refused (the reason goes to standard error), -1 when the
// shell can't be reached (Linux: xdg-open is missing; msg then says what to
// install). Whether the browser itself shows the page is not known.
int platform_shell_open(const char* url, char* msg, size_t msg_size);
// A file manager window on a folder; returns 1, or -1 with msg as above.
int platform_shell_explore(const char* folder, char* msg, size_t msg_size);
// Opens a file the launcher wrote itself (a log, a crash report) in the
// system's viewer. Only a regular file whose name ends in ".txt" or ".log" is
// handed over, never anything the shell would run. Returns 1 when handed over,
// 0 when refused (msg says why), -1 when the shell can't be reached (msg
// says what to install).
int platform_shell_open_file(const char* path, char* msg, size_t msg_size);
void platform_message_box(const char* title, const char* text);

// ---- [SECTION] child processes -------------------------------------------------------

// Receives one finished output line; nonzero asks the run to stop.
typedef int (*PlatformLineFn)(const char* line, void* user);

// Runs a console program hidden with standard output and standard error on one
// pipe, feeding each line (CR dropped, LF ends a line, at most 4095 bytes) to
// on_line. The child inherits that pipe and our standard input, nothing else.
// cmdline follows the Windows quoting rules; every argument reaches the child
// (a line that can't be passed whole is refused with -1). path_prefix, when given,
// is put in front of PATH for the child (no empty entry is made; a prefix of
// PLATFORM_PATH_PREFIX_MAX bytes or more is refused with -1). The call returns
// when the output has ended and the child has exited; once the child has
// exited, output still held open by something it left running (a background
// process) is awaited about two seconds, then that is ended too and the call
// returns the child's own exit code. When on_line asks to
// stop or *cancel becomes nonzero (looked at after each chunk of output and at
// least every 50 ms, also while the child prints nothing or after its output
// has closed), the child and all its descendants are ended at once (on Linux
// also those that left its session, and any process still holding its output)
// and the call returns promptly. Returns the exit code, or -1 when it can't start.
int platform_run_process(const char* cmdline, const char* work_dir, const char* path_prefix,
                         PlatformLineFn on_line, void* user, const std::atomic<int>* cancel);

struct PlatformProcess;  // opaque; owned by the caller

// Starts a program detached from our output, in work_dir. Null when it can't start.
PlatformProcess* platform_start_process(const char* program, const char* work_dir);
// Flag: the process has ended (waits up to ms milliseconds; 0 = just look).
int platform_wait_process(PlatformProcess* process, uint32_t ms);
// Releases the handle (the program itself goes on if still running).
void platform_close_process(PlatformProcess* process);

// Flag: the system takes the process's windows away the moment it ends, and
// hiding one first can take longer than the whole quit (Windows: under Wine
// with no window manager a hide waits 2 s for one). Where set, the launcher
// quits without tearing its window down; where clear, it hides it first.
int platform_window_goes_with_process();

// Starts a detached command that, about two seconds later, deletes the launcher
// file and then the game folder's "launcher" folder and the game folder, each
// only when empty. The paths are handed to the command as data, never as
// command text. Flag: the command started.
int platform_schedule_self_delete(const char* launcher_path, const char* game_dir);

// ---- [SECTION] crash reports ---------------------------------------------------------

// A report is "crash-YYYYMMDD-HHMMSS.txt" (UTC; "-2" to "-9" follow the time
// when that second has one already) and, on Windows, a minidump of the same
// stem ending ".dmp". Each is written as "<name>.partial" and renamed when
// complete; an empty "<stem>.unseen" is made last, for the next start to find.
constexpr const char* PLATFORM_CRASH_PREFIX = "crash-";

// From now on a fatal fault writes a report into folder before the program
// ends (Windows: an unhandled exception, its code, address and the stack
// walked by dbghelp, and the minidump; POSIX: SIGSEGV, SIGBUS, SIGILL,
// SIGFPE or SIGABRT, its number and name, the address and the stack of
// backtrace_symbols_fd, from a handler that only makes async-signal-safe
// calls, on its own stack). The report opens with heading. Both texts are
// copied now. The program still ends as the fault would have ended it
// (the same signal; on Windows the exception code as exit code).
// Status: -1 when the folder's name is too long for the reports (nothing is
// installed then).
int platform_install_crash_handler(const char* folder, const char* heading);

// ---- [SECTION] the install's entries in the desktop: shortcuts, Apps & features -----

enum : int { PLATFORM_SHORTCUT_MENU = 0, PLATFORM_SHORTCUT_DESKTOP = 1 };

// A shortcut that starts a program. name is its title and file name.
struct PlatformShortcut {
    const char* name;
    const char* target;    // the program
    const char* work_dir;  // its working folder
    const char* icon;      // Windows: the file holding icon 0; elsewhere an image file (may be "")
    const char* comment;   // one line shown as its description
};
// Where the shortcut called name lives in place: Windows "<the user's
// Programs or Desktop known folder>\<name>.lnk"; elsewhere
// "$XDG_DATA_HOME/applications/<name>.desktop" ($HOME/.local/share when
// unset) or "$XDG_DESKTOP_DIR/<name>.desktop" ($HOME/Desktop when unset),
// with every space of the name turned into '-'. Status (-1: no such folder,
// or the path does not fit).
int platform_shortcut_path(int place, const char* name, char* buf, size_t size);
// Makes the shortcut in place, replacing one of that name; the folder is
// made when missing. Windows: IShellLinkW saved through IPersistFile;
// elsewhere a desktop entry written whole under a temporary name, then
// renamed. Status (-1 also for text a desktop entry can't carry, such as a
// line break).
int platform_shortcut_make(int place, const PlatformShortcut* shortcut);
// Removes the shortcut; 0 also when there was none. Status.
int platform_shortcut_remove(int place, const char* name);

// The values of an entry of Settings > Apps (Windows "Uninstall" key).
struct PlatformUninstallEntry {
    const char* display_name;
    const char* display_version;
    const char* publisher;
    const char* display_icon;
    const char* install_location;
    const char* uninstall_string;
    const char* quiet_uninstall_string;
    uint32_t estimated_size_kib;
};
// Windows: creates or updates HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<key>
// with those values and NoModify = NoRepair = 1. Elsewhere: nothing to
// write, 0. Status.
int platform_uninstall_entry_write(const char* key, const PlatformUninstallEntry* entry);
// Deletes that key; 0 also when it was not there (and always elsewhere). Status.
int platform_uninstall_entry_remove(const char* key);

// ---- [SECTION] the window (native handle from SDL) -----------------------------------

struct SDL_Window;
// Windows: subclasses the window so that sizing keeps 16:9 and at least
// 960 x 540 design units at the window's DPI, and sets icon resource 1.
// Elsewhere: nothing. Status.
int platform_window_setup(SDL_Window* window);
struct SDL_Renderer;
// Windows: the name of the display adapter a Direct3D 9 renderer draws on
// ("Microsoft Basic Render Driver" when it is Windows' software one), cut to
// fit: it only names hardware. 1 with the name in buf; 0 for any other
// renderer, and elsewhere.
int platform_renderer_adapter(SDL_Renderer* renderer, char* buf, size_t size);
// What names the machine's graphics hardware and drivers without starting
// them, so that an answer found by trying them can be remembered until this
// changes: the primary display adapter's name on Windows; the device nodes
// of /dev/dri elsewhere ("" without any). Cut to fit buf: it only tells
// one set-up from another.
void platform_graphics_id(char* buf, size_t size);
// Flag: window sizes given to SDL are already scaled by the display's DPI
// (Windows, where SDL works in DPI-scaled points, SDL_WINDOWS_DPI_SCALING);
// elsewhere (X11) the launcher scales them itself by SDL's display DPI.
int platform_window_units_scaled();

// ---- [SECTION] shared libraries opened at run time -------------------------------------
// platform_library_open: the shared library `name` (a soname such as
// "libcurl.so.4", a DLL name on Windows) with its symbols bound at once, kept
// apart from the process's own; null when it can't be opened, with
// "Couldn't load NAME: <the system's reason>" in err. platform_library_symbol:
// the address of `symbol` in it, or null with the same message (naming
// `name`) in err. platform_library_close: releases one (null: nothing).
void* platform_library_open(const char* name, char* err, long err_size);
void* platform_library_symbol(void* library, const char* name, const char* symbol, char* err, long err_size);
void platform_library_close(void* library);
// platform_library_symbol into a typed function pointer (*slot); flag.
template <class F>
bool platform_library_function(void* library, const char* name, const char* symbol, F* slot, char* err,
                               long err_size) {
    void* address = platform_library_symbol(library, name, symbol, err, err_size);
    *slot = reinterpret_cast<F>(address);
    return address != nullptr;
}
