// Plain-string lists in the regular-expression rows are searched as fixed
// strings; the C library's engine, compiled on demand by verify_candidate,
// is the oracle. Random lists of short words over a small alphabet, joined
// by newlines or, in extended syntax, by bars, under every combination of
// -w, -x and -i, on random lines: line selection and the exact-mode walk the
// line output makes (a call per match, one byte on after an empty match)
// must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

std::string random_word(std::mt19937 &rng, char const *alphabet, int longest) {
  std::string w;
  int length = 1 + int(rng() % unsigned(longest));
  size_t n = strlen(alphabet);
  for (int i = 0; i < length; i++) w += alphabet[rng() % n];
  return w;
}

}  // namespace

TEST(PlainList, AgreesWithTheCLibrary) {
  std::mt19937 rng(20261224);
  match_flags const flag_sets[] = {NO_FLAGS, WORD,      LINE,      WORD_LINE,
                                   FOLD,     {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int round = 0; round < 300; round++) {
    bool const extended = round % 2;
    int const count = 1 + int(rng() % 4);
    std::string patterns;
    for (int i = 0; i < count; i++) {
      if (i) patterns += extended && rng() % 2 ? "|" : "\n";
      patterns += random_word(rng, "abAB_", 3);
    }
    std::vector<std::string> lines;
    for (int i = 0; i < 6; i++)
      lines.push_back(random_word(rng, "abAB_ -", 8) + "\n");
    for (match_flags flags : flag_sets) {
      SCOPED_TRACE(escaped(patterns) + " flags " + std::to_string(flags.word) +
                   std::to_string(flags.line) + std::to_string(flags.fold));
      compile_regex(extended ? EXTENDED_SYNTAX_WORD : BASIC_SYNTAX_WORD,
                    patterns, flags);
      for (std::string line : lines) {
        size_t length;
        bool selected = regex_execute(line.data(), line.size(), &length,
                                      nullptr) != MATCH_NONE;
        bool verified =
            verify(line.data(), line.data(), line.data() + line.size(),
                   VERIFY_LINE, &length) != MATCH_NONE;
        EXPECT_EQ(selected, verified) << escaped(line);
        std::string const bare = line.substr(0, line.size() - 1);
        EXPECT_EQ(automaton_walk(bare, '\n'), library_walk(bare, '\n', false))
            << escaped(line);
      }
    }
  }
  apply_flags(NO_FLAGS);
  use_search(nullptr);
}
