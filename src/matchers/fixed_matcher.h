// The fixed-string engine: newline-separated fixed strings through one
// keyword set. The strategy (strategy.h) decides when it answers: for the
// "florq" row, and for a regular-expression row's list of plain strings.
//
// Each line of the pattern text is one literal key (a CR right before an LF
// is not part of the key; size 0, empty lines and an LF at the very end give
// empty keys, which occur everywhere). Under ignore_case keys and text are
// compared through case_fold_table; in a UTF-8 locale every key is added in
// each spelling of its case variants (matcher_keywords.h). A key with more
// spellings than KEY_SPELLINGS_MAX is held only in part when the compile
// allows it (matcher_key_window): a hit then only names a candidate line.
// In a UTF-8 locale an occurrence of a key that is not valid UTF-8 counts
// only where it starts and ends between characters of the text (a valid key
// can do nothing else). The rules over a hit, in the terms of the matcher
// contract (src/matchers/matcher.h):
//   -x: an occurrence counts when it starts at a line start and ends at the
//       line's terminator (or the end of the stretch).
//   -w: an occurrence counts when no word byte precedes it within the stretch
//       and none follows it; one followed by a word byte is searched again one
//       byte shorter, so a shorter key at the same start can still count.
//   Exact mode applies -w (and -x only together with -w); without -w it
//   reports the leftmost-longest occurrence at or after search_from.
// A rejected occurrence resumes the search one byte after its start. -w
// looks at the characters around an occurrence (is_word_character_before
// and is_word_character_at). The compiled value is read-only and needs no
// scratch.
#pragma once

#include <cstddef>
#include <string>

#include "src/matchers/strategy.h"

struct fixed_compiled;

// Builds the key set of the keys; with `parts`, a key past
// KEY_SPELLINGS_MAX is held in part (fixed_compiled_holds_parts). Null,
// building nothing, when the spellings are past the caps. Ends the run
// with "memory exhausted" when storage runs out.
fixed_compiled *fixed_engine_compile(char const *pattern, size_t size,
                                     bool parts);
void fixed_compiled_free(fixed_compiled *compiled);
// Some key is held in part: hits are candidates only.
bool fixed_compiled_holds_parts(fixed_compiled const *compiled);
// The key set when it answers line mode alone without -w and -x: the line
// of its leftmost occurrence is the line selected (no boundaries, no parts,
// no second set for -i). Null when more is checked over a hit.
struct keyword_set;
keyword_set const *fixed_compiled_sole_set(fixed_compiled const *compiled);
// The keys as basic patterns of the "lorq" row, one a line: each key's
// bytes with the operators escaped, so that a pattern matches its key.
std::string fixed_keys_as_basic_patterns(char const *pattern, size_t size);

// The key set's search with the -w and -x rules above over every hit, the
// rules given instead of read from the settings. Never writes the buffer.
size_t fixed_matcher_search(fixed_compiled const *compiled, char const *buffer,
                            size_t size, size_t *found_length,
                            char const *search_from, bool word_rule,
                            bool line_rule);

// For a set that holds parts, in line mode: the next line of [p, lim) to
// look at, as its offset from p with its length (terminator included) in
// *line_length, or MATCH_NONE when none is left. *settled is set when the
// line is selected outright (found by whole keys under -w and -x: before
// the line of a variant byte the plain spellings are whole), clear when it
// only holds a hit of some part, for another engine to decide.
size_t fixed_matcher_candidate_line(fixed_compiled const *compiled,
                                    char const *p, char const *lim,
                                    size_t *line_length, bool *settled);
