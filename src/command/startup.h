// Start-up and exit-time pieces of the entry.
#pragma once

// Turns argv0 in place into the name used in messages: an extension is cut
// at the last "." when that dot lies in the last path component (and is
// not its first character), then the text after the last "/", "\" or ":"
// is moved to the front. C:/TOOLS/LORQ.EXE gives LORQ, ./build/lorq gives
// lorq. When nothing would be left, argv0 is kept whole. Sets
// invocation_name to argv0.
void set_program_name(char *argv0);

// Called right after writes to standard output whose failure would
// otherwise be found only at exit: when the stream has failed, keeps errno
// (the failed write's) as the reason close_output_at_exit reports.
void remember_output_error();

// Registered with atexit at start-up. Closes standard output, reporting
// "write error" and ending the process with fatal_exit_status when buffered
// output could not be written (with the system's reason when one is known);
// then closes standard error, ending the process silently with the same
// status on failure. Does nothing when the line output has already reported
// a write error.
void close_output_at_exit();
