// The "perl" row: one Perl-compatible regular expression, through PCRE2's
// 8-bit library, run on one line at a time.
//
// compile refuses more than one pattern ("the -P option only supports a
// single pattern"), turns every NUL byte into the escape \000 (absorbing an
// escaping backslash before it), wraps the pattern as \b( ) for -w or ^( )$
// for -x (the line wrapping alone when both are given), and compiles it
// multi-line, caseless under -i, with character tables made from the
// start-up locale. No UTF mode: a character is one byte.
//
// execute hands PCRE2 one line at a time, without its terminator, so every
// match lies inside a line and ^, $ and the word wrapping mean the same on
// every line of a stretch. Exact mode reports PCRE2's own match (not
// necessarily the longest) starting at or after search_from on its line; a
// search_from on a line terminator skips that line. Running out of memory
// ends the run with "memory exhausted", and hitting a backtracking, depth,
// heap or JIT-stack limit with "exceeded PCRE's backtracking limit".
#pragma once

#include <cstddef>

void perl_matcher_compile(char const *pattern, size_t size);
size_t perl_matcher_execute(char *buffer, size_t size, size_t *found_length,
                            char const *search_from);

// Forgets the compiled pattern so that a test can compile again; the program
// never calls it.
void TESTING_ONLY_perl_matcher_reset();
