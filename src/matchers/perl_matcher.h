// The Perl engine, the "perl" row's (strategy.h): one Perl-compatible regular
// expression, through PCRE2's 8-bit library, run on one line at a time.
//
// compile refuses more than one pattern ("the -P option only supports a
// single pattern"), turns every NUL byte into the escape \000 (absorbing an
// escaping backslash before it), wraps the pattern as \b( ) for -w or ^( )$
// for -x (the line wrapping alone when both are given), and compiles it
// multi-line, caseless under -i, with character tables made from the
// start-up locale. Without utf8_locale there is no UTF mode: a character
// is one byte. With it the pattern is compiled in UTF mode with Unicode
// properties (\w, \d, \b, classes and caseless matching by Unicode's
// rules) and with PCRE2's mode for invalid subjects: a pattern that is not
// valid UTF-8 is refused with PCRE2's message, an invalid byte of a line
// matches nothing, and no match starts or ends inside a character, so -o,
// -w, -x and colors never split one; an exact-mode search_from inside a
// character searches from the next one.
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
#include <string>

#include "src/matchers/strategy.h"

struct perl_compiled;
struct perl_scratch;

// The engine's compile (null with the message in *error for a pattern it
// refuses) and execute, as the matcher contract (matcher.h) has them.
perl_compiled *perl_engine_compile(char const *pattern, size_t size,
                                   std::string *error);
size_t perl_engine_execute(perl_compiled const *compiled, perl_scratch *scratch,
                           char *buffer, size_t size, size_t *found_length,
                           char const *search_from);

// A scratch of the engine for one thread, and the releases.
perl_scratch *perl_scratch_create(perl_compiled const *compiled);
void perl_scratch_free(perl_scratch *scratch);
void perl_compiled_free(perl_compiled *compiled);
