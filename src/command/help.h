// Usage, help and version texts. Each ends the run; all of them go through
// the buffered standard streams, so the exit-time check of standard output
// covers them.
#pragma once

// Status nonzero: the two usage lines on standard error, then exit(status).
// Status 0: the full help text on standard output, then exit(0).
[[noreturn]] void show_usage(int status);

// The version text on standard output, then exit(0).
[[noreturn]] void show_version();
