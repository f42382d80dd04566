// Storage that never fails: every routine here either returns usable memory
// or ends the run with the diagnostic "memory exhausted" and status 2.
//
// The same ending applies to operator new once xalloc_install_new_handler()
// has run, so a std::vector or std::string that cannot grow ends the run the
// same way instead of throwing.
#pragma once

#include <cstddef>

// Prints "memory exhausted" and exits with status 2. Never returns.
[[noreturn]] void xalloc_die();

// malloc/calloc/realloc that end the run on failure. A request of 0 bytes
// still returns a unique, freeable pointer.
void *xmalloc(size_t size);
void *xcalloc(size_t count, size_t size);
void *xrealloc(void *block, size_t size);

// malloc of count × size bytes; an overflowing product ends the run.
void *xnmalloc(size_t count, size_t size);

// A malloc'ed copy of the NUL-terminated text, or of size bytes plus a NUL.
char *xstrdup(char const *text);
char *xmemdup0(void const *bytes, size_t size);

// Ends the run through xalloc_die() when message, an answer of the C
// library's re_compile_pattern, is the one it gives when an allocation of
// its own failed; any other message (or null) returns.
void xalloc_check_regex_message(char const *message);

// Makes operator new end the run through xalloc_die().
void xalloc_install_new_handler();
