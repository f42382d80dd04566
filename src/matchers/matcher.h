// The matcher contract: every pattern language sits behind one compile and
// one execute, chosen once at start-up from matcher_table.
//
// compile(pattern, size) is called exactly once per thread, before that
// thread's first execute, with all patterns joined by single 0x0A bytes
// (none after the last). Every row keeps what it compiles, and every cache a
// search fills (the automaton's states and tables, the C library's pattern
// buffers, which lock internally, PCRE2's match data and JIT stack), in
// thread_local module state: each worker of a parallel search compiles its
// own copy and never shares it. The text may
// hold any byte, NUL included; size 0 is one empty pattern, which matches
// every line. compile copies what it keeps; it returns only on success and
// ends the run (status 2) on any error.
//
// execute(buffer, size, found_length, search_from) returns an offset from
// buffer, or MATCH_NONE. On MATCH_NONE *found_length is left untouched.
//   Line mode (search_from null): [buffer, buffer+size) is whole lines, each
//   ending in line_end_byte. The result is the start of the first line that
//   holds a match obeying -w and -x; *found_length is that line's length with
//   its terminator.
//   Exact mode (search_from non-null): the stretch is one line through its
//   terminator and buffer <= search_from <= buffer+size. The result is the
//   start of the first match at or after search_from (leftmost, then longest
//   for the regular-expression and fixed-string rows); *found_length is the
//   match's length, possibly 0. The caller walks a line's matches with one
//   call per match: the first with search_from == buffer, the later ones on
//   the same buffer and size with a search_from that never goes back, and
//   the line's bytes unchanged in between. A matcher may keep what it learnt
//   of the line from one such call to the next; a call with search_from ==
//   buffer, or on another buffer or size, starts afresh.
// The byte at buffer[size] must be writable: a matcher may store a
// terminator there while it runs and restores it before returning.
#pragma once

#include <cstddef>
#include <cstdint>

// The "no match" result of execute.
inline constexpr size_t MATCH_NONE = SIZE_MAX;

using matcher_compile_fn = void (*)(char const *pattern, size_t size);
using matcher_execute_fn = size_t (*)(char *buffer, size_t size,
                                      size_t *found_length,
                                      char const *search_from);

struct matcher_row {
  char const *name;  // null ends the table
  matcher_compile_fn compile;
  matcher_execute_fn execute;
};

// "lorq", "elorq", "awk", "florq", "perl", then a row with a null name.
extern matcher_row const matcher_table[];

// The chosen row's operations, installed by select_matcher at start-up.
extern matcher_compile_fn matcher_compile;
extern matcher_execute_fn matcher_execute;
