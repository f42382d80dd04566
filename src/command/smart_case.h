// -S, --smart-case: case is ignored for a pattern unless it holds an
// upper-case letter (a character with a lower-case mapping in the current
// locale), pattern by pattern.
#pragma once

#include <string>

// The pattern languages, as far as letters are concerned: in a fixed
// string every character is itself; in an expression a character after a
// backslash (and under PERL a braced argument after it, and group names)
// is syntax, not a letter to match.
enum smart_case_language { SMART_FIXED, SMART_REGEX, SMART_PERL };

// Whether the pattern [p, p + n) holds an upper-case letter.
bool pattern_has_upper_case(char const *p, size_t n,
                            smart_case_language language);

// Decides case for the patterns in `patterns` (separated by newlines,
// `length` bytes in all) before they are compiled: when every pattern
// folds, sets ignore_case; when none does, leaves it clear; when they are
// mixed, rewrites the text so that each letter of a folding pattern is a
// bracket of its case variants (what -i would match) and returns the
// rewritten patterns in *rewritten (a fixed-string list becomes a basic
// expression list, *to_basic is then set); a bracket expression gets its
// letters' variants added. Returns false, with *problem set, when a
// folding pattern of a mixed list holds a range of letters, an equivalence
// class or a collating element with a letter, which cannot be spelt so.
bool resolve_smart_case(std::string const &patterns, size_t length,
                        smart_case_language language, std::string *rewritten,
                        bool *to_basic, char const **problem);
