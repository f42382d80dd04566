// The compile budget of the regular-expression rows: what a pattern list may
// cost the engines once its intervals are written out.
//
// Both compilers copy the operand of an interval once per count, so a short
// pattern can ask for billions of nodes ('((a{1,100}){1,100}){1,100}'), and
// both work out, for every node, what it can reach without reading a byte:
// the automaton's follow sets and the C library's empty-step closures, which
// grow with the square of a run of optional parts ('a{1,32767}', '(.*){9999}',
// a long alternation). The estimate adds three counts over the expanded
// pattern: nodes, follow-set entries, and closure entries. Each piece that is
// plain text of n bytes costs about 4n (a node per byte, a concatenation per
// byte, one follow and one closure entry per byte); what a list costs beyond
// that is its excess, and a list whose excess is above PATTERN_BUDGET is
// refused with "Regular expression too big" before any engine compiles it.
//
// At the budget the C library's compiler needs a few hundred MiB and about a
// second, and its deepest recursion (one frame per empty step in a row, at
// most the square root of the closure count) stays far below an 8 MiB stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/dfa/dfa.h"

// The most a pattern list may cost beyond its own length, in the units of
// the estimate: 2^24.
inline constexpr double PATTERN_BUDGET = 16777216;

// The excess of the 0x0A-separated pieces of pattern under syntax_word (the
// C library's RE_* bits), summed over the pieces. Malformed pieces are
// estimated as far as they parse; their error is the compilers' to report.
double pattern_cost_excess(char const *pattern, size_t size,
                           uint32_t syntax_word);

// False with "Regular expression too big" in *error when the excess of
// pattern is above PATTERN_BUDGET.
bool check_pattern_budget(char const *pattern, size_t size,
                          uint32_t syntax_word, std::string *error);

// In a UTF-8 locale the automaton spells each character construct (a
// bracket expression, `.`, \w \W \s \S) as an alternation of byte
// sequences, some thousands of tokens for a class such as [[:alnum:]_].
// The last positions that one link gives their followers share one list of
// them, so a link costs a reference per last position and the list once
// (the sum of the two sides, not their product). The estimate of a list
// compiled into one automaton counts each construct as the automaton
// measures it alone (dfa_measure) and each link so, and a list whose excess
// so counted is above PATTERN_BUDGET is refused with "Regular expression
// too big". Measured at the budget: 10 to 25 bytes a unit at the compile's
// peak (optional runs of a class, lists of identifiers with classes), so at
// most about 400 MiB. Outside a UTF-8 locale a construct is one byte set,
// and the estimate is pattern_cost_excess's.
double automaton_cost_excess(char const *pattern, size_t size,
                             uint32_t syntax_word, dfa_syntax const &syntax);

// False with "Regular expression too big" in *error when
// automaton_cost_excess is above PATTERN_BUDGET.
bool check_automaton_budget(char const *pattern, size_t size,
                            uint32_t syntax_word, dfa_syntax const &syntax,
                            std::string *error);
