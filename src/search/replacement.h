// --replace=TEXT: what a printed match becomes. In TEXT, \0 .. \9 stand for
// the whole match and its groups; under -P also $0 .. $9, ${N} and ${NAME};
// "\\" is a backslash (and "$$" a dollar sign under -P); every other byte is
// itself. A group that took no part in the match is empty. Under -F there
// are no groups: \1 .. \9 are empty.
//
// Group bounds come from an engine of their own, compiled once at start-up
// and shared by every thread (both engines are safe to call at once): the
// C library's for basic and extended expressions, run on the match alone,
// whose leftmost-longest match there is the match itself (-o's bounds); if
// it is not (an assertion that needs the text around the match), the
// groups are empty. PCRE2 for -P, wrapped for -w and -x as the search
// wraps the pattern and anchored at the match in its line.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/search/match_spans.h"

enum replacement_language {
  REPLACE_FIXED,
  REPLACE_BASIC,
  REPLACE_EXTENDED,
  REPLACE_AWK,
  REPLACE_PERL
};

// Parses text and compiles the group engines for the patterns (joined by
// newlines, length bytes). A pattern that the engine cannot take (a NUL in
// it) has no groups. Fatal (status 2) only for a name under -P that the
// pattern does not define.
void replacement_setup(char const *text, char const *patterns, size_t length,
                       replacement_language language);

// Makes the replacements of the matches spans of the line that starts at
// line (its bytes up to line_end, the line end excluded), all before any
// of the line is printed: the engines that give group bounds allocate as
// they search, and memory running out halfway must not cut a printed line.
// They live in per-thread buffers that the next call on this thread
// overwrites.
void replacement_prepare(char const *line, char const *line_end,
                         std::span<match_span const> spans);

// The replacement of spans[i] of the last replacement_prepare on this
// thread; i < spans.size().
std::string_view replacement_prepared(size_t i);

// Frees this thread's buffers, for a thread that replaces no more.
void replacement_release();
