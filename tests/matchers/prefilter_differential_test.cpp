// The prefilter against the verifier: every line of random texts is decided
// twice, once by line mode (keyword set, DFA, and the C library's engine only
// for back-reference lines) and once by verify_candidate alone, and the
// selected lines must agree, with the automaton scanning by tables and, every
// other round, by position sets.
//
// Patterns and texts come from pattern_generator.h. The seed is fixed, so a
// failure repeats; it prints a row for the FORMER_FAULTS table of
// prefilter_test.cpp.
#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

TEST(PrefilterDifferential, AgreesWithTheVerifier) {
  std::mt19937 rng(20261222);
  static uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                                      AWK_SYNTAX_WORD};
  static match_flags const flag_sets[] = {
      NO_FLAGS,  WORD,         LINE,         WORD_LINE,   FOLD,
      {1, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  int failures = 0;
  for (int round = 0; round < 4000 && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    std::vector<std::string> const patterns = random_pattern_list(gen);
    std::string const joined = joined_patterns(patterns);
    if (flags.word && !flags.line &&
        some_pattern_matches_empty(syntax, patterns))
      continue;
    compile_regex(syntax, joined, flags);
    // Every other round the automaton scans by position sets only.
    force_simulation(round % 2);
    for (int t = 0; t < 4; ++t) {
      std::string text = random_text(rng, flags.eol);
      std::string fast = selected_by_line_mode(text);
      std::string slow = selected_by_verifier(text);
      if (fast == slow) continue;
      ++failures;
      ADD_FAILURE() << "line mode selected [" << fast << "], the verifier ["
                    << slow << "]; row:\n"
                    << prefilter_row_text(syntax, joined, flags, text, slow);
    }
  }
}

}  // namespace
