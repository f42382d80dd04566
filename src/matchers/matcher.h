// The matcher contract: every pattern language sits behind one compile and
// one execute, chosen once at start-up from matcher_table.
//
// compile(pattern, size, error) runs once per run, before any search, with
// all patterns joined by single 0x0A bytes (none after the last). It returns
// the compiled search, which nothing changes afterwards and which every
// thread reads at once; or, for a pattern the row rejects, null with the
// message in *error. The text may hold any byte, NUL included; size 0 is
// one empty pattern, which matches every line. compile copies what it
// keeps. Running out of memory ends the run.
//
// Everything a search writes (the automaton's states and tables, the C
// library's pattern buffers and registers, PCRE2's match data and JIT
// stack, what exact mode learnt of a line) lives in a scratch: each thread
// that searches makes its own with matcher_scratch_create and passes it to
// every execute; it is never shared.
//
// execute(compiled, scratch, buffer, size, found_length, search_from)
// returns an offset from buffer, or MATCH_NONE. On MATCH_NONE *found_length is
// left untouched.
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
//   buffer, or on another buffer or size, starts afresh; what it keeps is in
//   the scratch.
// The byte at buffer[size] must be writable: a matcher may store a
// terminator there while it runs and restores it before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The "no match" result of execute.
inline constexpr size_t MATCH_NONE = SIZE_MAX;

// Each engine's compiled value and scratch, defined by its module.
struct regex_compiled;
struct regex_scratch;
struct fixed_compiled;
struct perl_compiled;
struct perl_scratch;

// Which engines answer a compiled search, as the strategy (strategy.h)
// chose when it compiled it.
enum matcher_route : int {
  ROUTE_REGEX,       // the regular-expression engine
  ROUTE_KEYS,        // the fixed-string engine, the "florq" row's rules
  ROUTE_PLAIN_LIST,  // the fixed-string engine, a regular-expression row's
  ROUTE_KEY_PARTS,   // keys held in part pick lines, the regex engine decides
  ROUTE_PERL,        // PCRE2
};

// A compiled search: the members of the engines its route uses are set,
// the others null. Read-only after compile; lives until exit.
struct matcher_compiled {
  matcher_route route;
  regex_compiled *regex;
  fixed_compiled *fixed;
  perl_compiled *perl;
};

// One thread's scratch for a compiled search, for the engines it uses.
struct matcher_scratch {
  regex_scratch *regex;
  perl_scratch *perl;
};

using matcher_compile_fn = matcher_compiled *(*)(char const *pattern,
                                                 size_t size,
                                                 std::string *error);
using matcher_execute_fn = size_t (*)(matcher_compiled const *compiled,
                                      matcher_scratch *scratch, char *buffer,
                                      size_t size, size_t *found_length,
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

// A scratch for `compiled`, for the calling thread; matcher_scratch_free
// releases it (the thread's searches are over). Running out of memory ends
// the run.
matcher_scratch *matcher_scratch_create(matcher_compiled const *compiled);
void matcher_scratch_free(matcher_scratch *scratch);

// Builds now what a search of `compiled` would otherwise build on its first
// use and share with every thread (the automata of exact bounds), for a
// run about to search from several threads; exact_wanted says whether it
// asks exact mode. A thread that ran out of memory in that build would stop
// there, waiting for its turn to end the run, while the threads whose turn
// comes first waited for the build. Running out of memory ends the run.
void matcher_prepare_shared(matcher_compiled const *compiled,
                            bool exact_wanted);

// Releases a compiled search that no scratch uses any more. The program
// keeps its one until exit; tests compile many.
void matcher_compiled_free(matcher_compiled *compiled);

// Compiles made by the rows since the start (each call of a row's compile
// counts one, however many engines it builds), for the tests that check
// that a run compiles once.
extern int TESTING_ONLY_matcher_compiles;
