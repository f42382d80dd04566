// The bound on group nesting in regular-expression patterns, the steps
// that the walks over pattern text share (the split into pieces and the
// scan over a bracket expression), and the split of a piece's top-level
// alternatives into pieces of their own.
//
// The C library's regular-expression compiler descends one level of
// recursion per group and overflows an 8 MiB stack at about 13,000 nested
// groups (measured; it segfaults), and the DFA parser recurses per group
// too. Patterns nested deeper than the bound are refused before any engine
// sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Calls piece(begin, length) for every 0x0A-separated piece of
// [pattern, pattern + size), in order, as the compilers are given them: n
// 0x0A bytes make n + 1 pieces, so an empty list is one empty piece and a
// final 0x0A adds one.
template <typename Piece>
void for_each_pattern_piece(char const *pattern, size_t size, Piece piece) {
  char const *const end = pattern + size;
  for (char const *p = pattern;;) {
    char const *newline = static_cast<char const *>(
        p < end ? memchr(p, '\n', size_t(end - p)) : nullptr);
    piece(p, size_t((newline ? newline : end) - p));
    if (!newline) return;
    p = newline + 1;
  }
}

// The index just past the bracket expression whose "[" is at p[i], or size
// when it is not closed. A "]" right after "[" or "[^" is a member; "[:",
// "[=" and "[." open a class, equivalence or collating element that runs to
// the matching ":]", "=]" or ".]"; with escapes (the syntax bit
// RE_BACKSLASH_ESCAPE_IN_LISTS) a backslash takes the next byte with it.
size_t bracket_expression_end(char const *p, size_t size, size_t i,
                              bool escapes);

// Deepest accepted nesting of groups within one newline-separated pattern.
inline constexpr size_t MAX_GROUP_NESTING = 10000;

// The deepest group nesting of any 0x0A-separated piece of pattern under
// syntax_word (the C library's RE_* bits): groups are \( \) or, with
// RE_NO_BK_PARENS, ( ); bracket expressions and escaped bytes hold none. An
// unclosed group counts as open to the end of its piece.
size_t group_nesting_depth(char const *pattern, size_t size,
                           uint32_t syntax_word);

// Under RE_UNMATCHED_RIGHT_PAREN_ORD a ")" that closes no group is an
// ordinary byte, but inside the group of a -w or -x wrapping it would close
// the wrapping's group instead. Returns a NUL-terminated copy of pattern in
// which each such ")" is escaped, and sets *size to its length; null when
// the syntax or the pattern needs no change.
char *escape_unmatched_closes(char const *pattern, size_t *size,
                              uint32_t syntax_word);

// False with "groups nested deeper than 10000 levels" in *error when some
// piece of pattern is nested deeper than MAX_GROUP_NESTING.
bool check_group_nesting(char const *pattern, size_t size, uint32_t syntax_word,
                         std::string *error);

// The list with every piece's top-level alternatives made pieces of their
// own, in order, into *out: "a|b\nc" under the extended syntax gives
// "a\nb\nc". A piece and its alternatives select the same lines and give
// the same leftmost-longest matches, under -w and -x too, since each rule
// asks whether some alternative matches. A piece stays whole where the
// split could change its meaning: a back-reference (its groups would be
// numbered anew), a group left open or a close that closes none, an
// unclosed bracket. The vertical bar is "|" under RE_NO_BK_VBAR, else
// "\|"; under RE_LIMITED_OPS there is none. False, *out untouched, when no
// piece splits.
bool split_top_alternatives(char const *pattern, size_t size,
                            uint32_t syntax_word, std::string *out);
