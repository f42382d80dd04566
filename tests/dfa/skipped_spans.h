// The differential check of the analyses that skip the subexpressions sure
// to give them nothing (src/dfa/empty_spans.h): their result with the skip
// against their result reading every token.
#pragma once

#include <span>
#include <string>

// Expects of(pattern, fold), a text form of an analysis' result, to be the
// same skipping and reading every token, for each pattern of `fixed` and
// for random extended patterns, under LC_ALL=C and then C.UTF-8 (where a
// class is an alternation of byte sequences, and the random patterns hold
// multibyte atoms), folded and not. The locale and utf8_locale are C again
// afterwards.
void expect_skipping_changes_nothing(
    std::span<std::string const> fixed,
    std::string (*of)(std::string const &pattern, int fold));
