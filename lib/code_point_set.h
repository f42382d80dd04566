// Sets of Unicode characters as lists of code-point ranges, for the
// engines that write a class of a UTF-8 locale out by code point: the
// automaton's character sets and the back-reference translation.
//
// A set is a plain vector of inclusive ranges, built by adding ranges in
// any order. Normalised, its ranges are sorted, disjoint, not adjacent, and
// hold no surrogate (no character); every function below that says so
// leaves the set normalised. Nothing here keeps state of its own except the
// process-wide caches of the case table and of the standard classes, made
// once under the start-up locale and shared by every thread.
#pragma once

#include <vector>

inline constexpr char32_t UNICODE_LAST = 0x10FFFF;

struct code_point_range {
  char32_t first, last;  // first <= last <= UNICODE_LAST
};

using code_point_set = std::vector<code_point_range>;

// Adds first .. last (first <= last <= UNICODE_LAST; surrogates are dropped
// by the normalisation).
void code_point_set_add(code_point_set *set, char32_t first, char32_t last);

void code_point_set_normalise(code_point_set *set);

// Whether the normalised set holds c.
bool code_point_set_has(code_point_set const &set, char32_t c);

// Adds every case variant (lib/case_fold.h) of every member; normalises.
void code_point_set_fold(code_point_set *set);

// Makes the set every character it did not hold; normalises.
void code_point_set_complement(code_point_set *set);

// Adds the members of the character class `name` by the C library's
// wide-character classification. The twelve classes every locale has
// (alpha, upper, lower, digit, xdigit, space, punct, alnum, print, graph,
// cntrl, blank) are gathered once per process and kept; any other class
// the locale defines is gathered on each call. False, nothing added, for a
// name the locale does not know.
bool code_point_set_add_class(code_point_set *set, char const *name);
