// Differential checks of a shortcut in the automaton's compilation against
// the plain way it can be switched to: the analyses that skip the
// subexpressions sure to give them nothing (src/dfa/empty_spans.h) against
// reading every token, and the like.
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

// The same for any shortcut: of(pattern, fold) with plain(0) in force, the
// default, against of(pattern, fold) with plain(1).
void expect_plain_way_changes_nothing(
    void (*plain)(int), std::span<std::string const> fixed,
    std::string (*of)(std::string const &pattern, int fold));
