// The "florq" row: newline-separated fixed strings through one keyword set.
//
// Each line of the pattern text is one literal key (a CR right before an LF
// is not part of the key; size 0, empty lines and an LF at the very end give
// empty keys, which occur everywhere). Under ignore_case keys and text are
// compared through case_fold_table; in a UTF-8 locale every key is added in
// each spelling of its case variants (matcher_keywords.h). When a key has
// more spellings than KEY_SPELLINGS_MAX, the set holds only a part of it
// (matcher_key_window) and the keys also go, as escaped basic patterns, to
// the regular-expression row, which decides each line a hit lies in and
// answers exact mode; when all keys (or parts) have more than
// EXPANDED_KEYS_MAX spellings beyond one each, that row answers alone. In a
// UTF-8
// locale an occurrence of a key that is not valid UTF-8 counts only where
// it starts and ends between characters of the text (a valid key can do
// nothing else). The execute rules are those of the
// matcher contract (src/matchers/matcher.h), with these specifics:
//   -x: an occurrence counts when it starts at a line start and ends at the
//       line's terminator (or the end of the stretch).
//   -w: an occurrence counts when no word byte precedes it within the stretch
//       and none follows it; one followed by a word byte is searched again one
//       byte shorter, so a shorter key at the same start can still count.
//   Exact mode applies -w (and -x only together with -w); without -w it
//   reports the leftmost-longest occurrence at or after search_from.
// A rejected occurrence resumes the search one byte after its start. -w
// looks at the characters around an occurrence (is_word_character_before
// and is_word_character_at).
#pragma once

#include <cstddef>
#include <string>

struct matcher_compiled;
struct matcher_scratch;
struct fixed_compiled;

// The row's compile (see matcher.h): builds the key set, or hands the keys
// to the regular-expression row (see above); ends the run with "memory
// exhausted" when storage runs out.
matcher_compiled *fixed_matcher_compile(char const *pattern, size_t size,
                                        std::string *error);
// Builds the key set into *out and returns true, or returns false,
// building nothing, when the spellings are past the caps.
bool fixed_matcher_try_compile(char const *pattern, size_t size,
                               fixed_compiled **out);
void fixed_compiled_free(fixed_compiled *compiled);
// The row's execute; never writes the buffer. Only the keys handed to the
// regular-expression row use the scratch.
size_t fixed_matcher_execute(matcher_compiled const *compiled,
                             matcher_scratch *scratch, char *buffer,
                             size_t size, size_t *found_length,
                             char const *search_from);
// The key set's search with the -w and -x rules given instead of read from
// the settings (the regular-expression rows search their plain-string
// lists with it). Needs no scratch.
size_t fixed_matcher_search(fixed_compiled const *compiled, char const *buffer,
                            size_t size, size_t *found_length,
                            char const *search_from, bool word_rule,
                            bool line_rule);
