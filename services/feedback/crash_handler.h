// The crash handler: every fatal fault of the process leaves a text report in a private crash
// folder and then ends the process by its signal.
//
// Fatal faults are the signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (handled on a 64 KiB
// alternate stack of the main thread, so a stack overflow there is reported too) and an
// exception that reaches std::terminate. The report's texts are the developers' own, in Italian,
// never translated; it names the program file but no folder, the user or the computer, and holds
// no memory image. Files: velomark-crash.txt (every crash, appended) and
// velomark-pending-crash.txt (the latest one, sent at the next start when the user allows it),
// both 0600, in VELO_CRASH_DIR when it names a directory, else $XDG_DATA_HOME/velomark/crashes
// (0700).
//
// While the program runs, the last 128 user-interface events and window messages (breadcrumbs)
// and up to 8 context notes are kept in static storage; the report prints both. The crash path
// allocates nothing, takes no lock and calls only open, read, write and close.
#pragma once

#include <cstdint>

// Installs the handler: first thing in main, on the main thread. Safe to call again (later
// calls do nothing).
void install_crash_handler();

// Sets a context note (key at most 31 bytes, value 191; the key compared without regard to
// ASCII case). A null key is ignored, a null value stored as empty; a ninth key is dropped.
void set_crash_context(const char* key, const char* value);

namespace velowin {

// Writes the crash report for this point of execution and ends the process with SIGABRT.
[[noreturn]] void crash_now(const char* message);
// crash_now(what), or with a fixed text when `what` is null or empty.
[[noreturn]] void crash_uncaught_in_window_proc(const char* what);

// Records a named user-interface event (the name is kept by pointer: pass a string literal) with
// the active window's id; nothing for a null or empty name. Any thread, no lock.
void crash_breadcrumb(const char* name, int value);
// Records a window message by its Win32 number (0 records an empty slot).
void crash_breadcrumb_message(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam);

// The crash folder (resolved on first use, no trailing "/"); empty when there is none.
const char* crash_folder();

}  // namespace velowin
