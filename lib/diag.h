// Diagnostics on standard error.
//
// Every message reads: invocation_name, ": ", the message, then ": " and the
// system's error text when a system error number is given, then a newline.
// Standard output is flushed first so that output and messages keep their
// order on a shared terminal; once a write to it has failed, its buffered
// bytes are dropped instead, so that what it received stays a prefix.
#pragma once

#include <cstdarg>
#include <cstddef>

// The program name shown in front of every message; set once at start-up.
// Never null (defaults to "lorq").
extern char const *invocation_name;

// Text put between the name and the message, followed by ": ", while it is
// not null (the default). Set only before threads start: the option loop
// names the place an option came from when that is not the command line.
extern char const *diag_origin;

// Where this thread's diagnostics go. Null (the default, and always in a
// one-thread search) writes them to standard error as described above. A
// worker of a parallel search installs its own sink, which receives each
// whole message, newline included, and keeps it in its place among the
// worker's output.
using diag_sink_fn = void (*)(char const *text, size_t size);
extern thread_local diag_sink_fn diag_sink;

// How this thread ends the run. Null (the default) ends it at once; a worker
// of a parallel search installs a hook that ends it only once everything
// before its unit of work has been written. The hook never returns.
using run_end_fn = void (*)(int status);
extern thread_local run_end_fn run_end_hook;

// The end of the run is claimed once: the first thread to end it without a
// hook (or through end_process) prints and ends the process; any other that
// gets here, or to a fatal message, waits for the process to end, so that a
// message is printed once whichever thread runs out first.
//
// How the process ends: by exit while the main thread is the only one. Once
// other threads may run (threads_may_run, called before the first starts),
// an end before the run's natural end leaves through end_process instead:
// a running thread may be blocked in a system call (reading a FIFO the user
// named) and cannot be waited for, and exit's destructors would run beside
// it. A run that reaches its natural end joins its threads first and exits.
[[noreturn]] void end_run(int status);
void threads_may_run();

// A fatal error while a fatal message goes through this thread's sink (the
// sink's own memory ran out) is not printed then: the message is kept, and
// the hook prints it with this once it writes standard output in its turn.
void diag_print_deferred();
// The message kept on this thread, or null; and keeping one here that
// another thread kept (a thread that hands its end to another). At most
// DIAG_DEFERRED_MAX bytes with the NUL.
inline constexpr size_t DIAG_DEFERRED_MAX = 512;
char const *diag_deferred();
void diag_defer(char const *text);

// Ends the process now with status, from any thread, once this thread has
// claimed the end: runs the quick-exit handlers (at_quick_exit; the command
// layer registers there the checks of standard output and error that exit
// runs) and leaves with _Exit, so no exit-time destructor runs.
[[noreturn]] void end_process(int status);

// Prints one diagnostic; errnum 0 means no system error is attached.
void diag_print(int errnum, char const *format, ...)
    __attribute__((format(printf, 2, 3)));
void diag_vprint(int errnum, char const *format, va_list args);

// Prints one diagnostic and exits with status. Never returns.
[[noreturn]] void fatal_error(int status, int errnum, char const *format, ...)
    __attribute__((format(printf, 3, 4)));

// The usual fatal case: the message alone, status 2.
[[noreturn]] void fatal(char const *format, ...)
    __attribute__((format(printf, 1, 2)));
