// The automata under a cache budget so small that a scan flushes its states
// and tables at nearly every table and goes over to position sets and back
// all the time, against the verifier: random lists of up to some dozens of
// patterns (so that the start list is long), line selection and exact
// bounds, in the C locale and in UTF-8.
#include <gtest/gtest.h>
#include <regex.h>

#include <random>
#include <string>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                             AWK_SYNTAX_WORD};

// The budget for every automaton made in its scope.
struct budget_scope {
  explicit budget_scope(size_t bytes) { TESTING_ONLY_dfa_cache_budget(bytes); }
  ~budget_scope() { TESTING_ONLY_dfa_cache_budget(0); }
  budget_scope(budget_scope const &) = delete;
  budget_scope &operator=(budget_scope const &) = delete;
};

// Between one and some dozens of patterns.
std::vector<std::string> long_pattern_list(pattern_generator &gen) {
  std::vector<std::string> patterns;
  for (unsigned n = 1 + gen.rng() % 12; n > 0; --n)
    for (std::string &p : random_pattern_list(gen))
      patterns.push_back(std::move(p));
  return patterns;
}

// Runs rounds of lists against the verifier, line mode and exact walks,
// under budgets of one byte (a flush at every table) and of a few tables.
void agree_under_tiny_budgets(bool utf8, unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  static match_flags const flag_sets[] = {NO_FLAGS,  WORD, LINE,
                                          WORD_LINE, FOLD, WORD_FOLD};
  int failures = 0;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    budget_scope budget(round % 2 ? 1 : 5 * 4096);
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.utf8 = utf8;
    gen.back_references = round % 3 == 0;
    std::vector<std::string> const patterns = long_pattern_list(gen);
    std::string const joined = joined_patterns(patterns);
    if (flags.word && !flags.line &&
        some_pattern_matches_empty(syntax, patterns))
      continue;
    // A range under folding is judged apart by design (utf8_differential).
    if (utf8 && flags.fold && joined.find('-') != std::string::npos) continue;
    compile_regex(syntax, joined, flags);
    for (int t = 0; t < 3; ++t) {
      std::string text;
      if (utf8) {
        for (unsigned lines = 1 + rng() % 6; lines > 0; --lines)
          text += random_utf8_line(rng, NO_INVALID_BYTES) + "\n";
      } else {
        text = random_text(rng, '\n');
      }
      std::string fast = selected_by_line_mode(text);
      std::string slow = selected_by_verifier(text);
      if (fast != slow) {
        ++failures;
        ADD_FAILURE() << "line mode selected [" << fast << "], the verifier ["
                      << slow << "]; row:\n"
                      << prefilter_row_text(syntax, joined, flags, text, slow);
      }
      if (gen.back_references) continue;
      std::string line = text.substr(0, text.find('\n'));
      std::string automata = automaton_walk(line, '\n', true);
      std::string library = library_walk(line, '\n');
      if (automata == library) continue;
      ++failures;
      ADD_FAILURE() << "automata " << automata << "the C library's engine "
                    << library << "; row:\n"
                    << prefilter_row_text(syntax, joined, flags, line, library);
    }
  }
  use_search(nullptr);
}

TEST(CacheBudget, TinyBudgetsAgreeWithTheVerifier) {
  agree_under_tiny_budgets(false, 20270103, lorq_sanitized_build ? 300 : 900);
}

TEST(CacheBudget, TinyBudgetsAgreeWithTheVerifierInUtf8) {
  utf8_locale_scope utf8;
  agree_under_tiny_budgets(true, 20270104, lorq_sanitized_build ? 200 : 600);
}

}  // namespace
