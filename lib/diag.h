// Diagnostics on standard error.
//
// Every message reads: invocation_name, ": ", the message, then ": " and the
// system's error text when a system error number is given, then a newline.
// Standard output is flushed first so that output and messages keep their
// order on a shared terminal; once a write to it has failed, its buffered
// bytes are dropped instead, so that what it received stays a prefix.
#pragma once

#include <cstdarg>

// The program name shown in front of every message; set once at start-up.
// Never null (defaults to "lorq").
extern char const *invocation_name;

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
