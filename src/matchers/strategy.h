// The strategy: the one place that decides which engine answers a pattern
// list, once, when the list is compiled, and the one execute that runs the
// decision for every row of matcher_table.
//
// Three engines, none of which calls another: the fixed-string engine (a
// keyword set with the -w and -x rules over its hits, fixed_matcher.h), the
// regular-expression engine (the C library's engine behind an automaton and
// its must strings, regex_matcher.h) and the Perl engine (PCRE2,
// perl_matcher.h). The routes (matcher_route, in the compiled search):
// - "lorq", "elorq", "awk": a list of plain strings (literal_patterns.h,
//   none ending in a carriage return) whose spellings the key set can hold
//   is the fixed-string engine's (ROUTE_PLAIN_LIST); the regular-expression
//   engine then keeps only the text, for verify_candidate. Any other list
//   is the regular-expression engine's (ROUTE_REGEX).
// - "florq": keys the set can hold are the fixed-string engine's
//   (ROUTE_KEYS). A key with more spellings than KEY_SPELLINGS_MAX is held
//   in part; the keys also go, as basic patterns with the operators
//   escaped, to the regular-expression engine, which decides each line a
//   hit lies in and answers exact mode (ROUTE_KEY_PARTS). Past
//   EXPANDED_KEYS_MAX that engine answers alone (ROUTE_REGEX).
// - "perl": the Perl engine (ROUTE_PERL).
// A route only changes which engine finds the answer: every route answers
// as the row's own rules say (matcher.h, and each engine's header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct matcher_compiled;
struct matcher_scratch;

// The rows' compiles (matcher.h): each counts one in
// TESTING_ONLY_matcher_compiles.
matcher_compiled *basic_syntax_compile(char const *pattern, size_t size,
                                       std::string *error);
matcher_compiled *extended_syntax_compile(char const *pattern, size_t size,
                                          std::string *error);
matcher_compiled *awk_syntax_compile(char const *pattern, size_t size,
                                     std::string *error);
matcher_compiled *fixed_matcher_compile(char const *pattern, size_t size,
                                        std::string *error);
matcher_compiled *perl_matcher_compile(char const *pattern, size_t size,
                                       std::string *error);

// A regular-expression row's route and engines for the list under
// syntax_word (the row's word) into *out, which the caller allocated
// zeroed. False, with the message in *error, for a list the engine rejects.
bool regex_matcher_compile(char const *pattern, size_t size,
                           uint32_t syntax_word, matcher_compiled *out,
                           std::string *error);

// The rows' execute (matcher.h): runs the compiled search's route.
size_t strategy_execute(matcher_compiled const *compiled,
                        matcher_scratch *scratch, char *buffer, size_t size,
                        size_t *found_length, char const *search_from);
// The same under the rows' own names, which their callers use.
inline constexpr auto regex_matcher_execute = &strategy_execute;
inline constexpr auto fixed_matcher_execute = &strategy_execute;
inline constexpr auto perl_matcher_execute = &strategy_execute;

// The keyword set whose leftmost occurrence's line alone is compiled's
// answer in line mode under the settings (a fixed-string or plain-list
// route of one set, no -w, no -x, nothing else checked over a hit), for a
// caller that searches it itself; null otherwise.
struct keyword_set;
keyword_set const *strategy_line_keyword_set(matcher_compiled const *compiled);
