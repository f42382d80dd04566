// The regular-expression engine: newline-separated regular expressions of
// the "lorq", "elorq" and "awk" rows (and the "florq" row's keys, escaped,
// when the key set cannot hold them: strategy.h decides).
//
// Every pattern is compiled by the C library's engine (re_compile_pattern)
// and, all together, into one DFA whose must strings feed a keyword set.
// Before either, the list must pass the compile budget (pattern_budget.h).
// A compile for the library alone keeps only the text, which the C
// library's engine compiles when verify_candidate is first called.
// Line mode lets the keyword set and the DFA pick candidate lines; the C
// library's engine decides only the lines the DFA flags for back-references,
// and a piece with a back-reference is decided by its bounded matcher
// (backref_matcher.h) instead, in line and exact mode alike. A long list
// decided piece by piece (literal_prefilter.h) has no automaton of the
// whole list: its pieces without a literal are compiled as a list of their
// own, whose line is taken when it comes first and whose match when it is
// leftmost, then longest.
// Exact mode gives leftmost-longest bounds over all patterns: from automata
// of the unwrapped list (src/dfa/dfa.h, built at the first exact-mode call)
// when no pattern has a back-reference, else from the C library's engine
// (verify_candidate). Both apply the -w and -x rules of verify_candidate.
//
// Outside a UTF-8 locale the C library's engine runs with a single-byte
// view of LC_CTYPE: a character is one byte, as it is for the DFA and the
// keyword set. In a UTF-8 locale (utf8_locale) it runs in the real locale
// and reads characters, with the adaptations of library_utf8.h; its
// matches count only when both ends are character boundaries. There, too,
// under -w the lines the automaton's wrapping rejects are looked at again
// by verify_candidate where they hold an invalid byte (the wrapping cannot
// take one for the non-word character beside a match), and an exact-mode
// end that the automata take for a word end but that a multibyte word
// character follows is left to verify_candidate for that call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/matchers/strategy.h"

// The rows' syntax words, in the C library's RE_* bits. RE_ICASE (0x400000)
// is never part of a word; regex_engine_compile adds it under -i.
inline constexpr uint32_t BASIC_SYNTAX_WORD = 0x10b06;
inline constexpr uint32_t EXTENDED_SYNTAX_WORD = 0x21bb1c;
inline constexpr uint32_t AWK_SYNTAX_WORD = 0xbe0cd;

struct regex_compiled;
struct regex_scratch;

// Compiles every 0x0A-separated piece of pattern under syntax_word, a row's
// word (size 0 is one empty pattern; a trailing 0x0A adds nothing), RE_ICASE
// added under -i. With library_only the text is only kept, for
// verify_candidate to compile on first use, and execute is not called.
// Null, with the first rejected piece's message in *error, when the engine
// refuses one; the group nesting is checked by the caller.
regex_compiled *regex_engine_compile(char const *pattern, size_t size,
                                     uint32_t syntax_word, bool library_only,
                                     std::string *error);

// A scratch of the engine for one thread, and its release.
regex_scratch *regex_scratch_create(regex_compiled const *compiled);
// What its searches share and build on first use, built now
// (matcher_prepare_shared, matcher.h).
void regex_prepare_shared(regex_compiled const *compiled, bool exact_wanted);
void regex_scratch_free(regex_scratch *scratch);
void regex_compiled_free(regex_compiled *compiled);

// Line and exact mode as the matcher contract (matcher.h) has them, over a
// full compile.
size_t regex_engine_execute(regex_compiled const *compiled,
                            regex_scratch *scratch, char *buffer, size_t size,
                            size_t *found_length, char const *search_from);

enum verify_mode { VERIFY_LINE, VERIFY_EXACT };

// Decides the candidate [begin, end), whose last byte is its line terminator
// and never part of a match, with the C library's engine alone, applying -w
// and -x. The engine sees the bytes from stretch up to end - 1, so anchors and
// word operators see what lies before begin.
//   VERIFY_LINE: returns begin - stretch and sets *found_length to
//   end - begin when some pattern matches, else MATCH_NONE.
//   VERIFY_EXACT: returns the offset from stretch of the leftmost match over
//   all patterns starting at or after begin (ties: longest, then earliest
//   pattern) and sets *found_length to its length, else MATCH_NONE.
// On MATCH_NONE *found_length is untouched. The scratch's copies of the C
// library's patterns are compiled on its first call. An engine failure ends
// the run with "memory exhausted".
size_t verify_candidate(regex_compiled const *compiled, regex_scratch *scratch,
                        char const *stretch, char const *begin, char const *end,
                        verify_mode mode, size_t *found_length);

// Makes the scratch's line-selecting automaton and exact mode's automata
// scan by position sets only (on nonzero), as they otherwise do only while
// their table caches thrash; a test compares the two. Exact mode's part has
// no effect for a list with a back-reference.
void TESTING_ONLY_regex_matcher_force_simulation(regex_compiled const *compiled,
                                                 regex_scratch *scratch,
                                                 int on);

// Makes later compiles leave pieces with back-references to the C library's
// unbounded matcher (on) instead of the bounded one of backref_matcher.h,
// so that a test can compare the two; the program never calls it.
void TESTING_ONLY_regex_matcher_unbounded_backrefs(bool on);

// Sets the budget of the C library's compiled pieces that a scratch of a
// list decided piece by piece keeps, for lists compiled after the call;
// 0 restores the program's. Tests lower it so that pieces are released and
// compiled again; the program never calls it.
void TESTING_ONLY_regex_matcher_library_budget(size_t bytes);
