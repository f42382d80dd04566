// Wildcard matching of names and relative paths, as ignore files and the
// file-type table write them: "*" any run of bytes, "?" one byte, "[...]"
// one byte of a set (ranges, "!" or "^" to negate, the twelve ASCII
// "[:class:]" names), a backslash quotes the byte after it. Bytes compare
// exactly: no case folding, no locale, no special leading dot.
//
// With GLOB_PATHNAME, "/" is matched only by a "/" of the pattern, and "**"
// standing alone between slashes (or at either end) matches any run of
// whole path components: "**/" at the start zero or more directories,
// "/**" at the end everything below, "/**/" in the middle zero or more
// directories. Any other run of stars is a single "*".
//
// Matching reads the two texts only: it allocates nothing, and recursion
// is one frame per star of the pattern.
#pragma once

#include <cstddef>

inline constexpr int GLOB_PATHNAME = 1;

// True when pattern[0, pattern_length) matches all of text[0, text_length).
// A malformed pattern (an unclosed "[", an unknown class, a trailing
// backslash) matches nothing.
bool glob_match(char const *pattern, size_t pattern_length, char const *text,
                size_t text_length, int flags);

// The length of the longest start of the pattern that holds no "*", "?",
// "[" or backslash: those bytes must equal the text's first bytes.
size_t glob_literal_prefix(char const *pattern, size_t pattern_length);
