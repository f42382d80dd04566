/*
 * Renders each pattern twice through the caller's function, with the shortcut and then the plain
 * way, and compares the two strings.
 */
#include "tests/dfa/skipped_spans.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>

#include "src/command/run_settings.h"
#include "src/dfa/empty_spans.h"
#include "tests/matchers/pattern_generator.h"

void expect_plain_way_changes_nothing(
    void (*plain)(int), std::span<std::string const> fixed,
    std::string (*of)(std::string const &pattern, int fold)) {
  auto const both_ways = [plain, of](std::string const &pattern, int fold) {
    std::string const shortcut = of(pattern, fold);
    plain(1);
    std::string const all = of(pattern, fold);
    // The switch outlasts the call: left at 1, the next pattern would be rendered the plain way
    // twice and the comparison would prove nothing.
    plain(0);
    EXPECT_EQ(shortcut, all)
        << (fold ? "folded " : "") << "pattern " << pattern;
  };
  // Seeded once, so failures repeat; the four locale and fold pairs draw 400 patterns each from
  // one running sequence.
  std::mt19937 rng(20270103);
  for (int utf8 = 0; utf8 < 2; ++utf8) {
    // If C.UTF-8 is not installed, the function returns here with the locale and utf8_locale still
    // those of the C pass.
    ASSERT_TRUE(setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C"));
    run_settings.utf8_locale = utf8;
    for (int fold = 0; fold < 2; ++fold) {
      for (std::string const &pattern : fixed) both_ways(pattern, fold);
      for (int round = 0; round < 400; ++round) {
        pattern_generator gen{rng, EXTENDED_SYNTAX_WORD, {}, 0};
        gen.utf8 = utf8 != 0;
        both_ways(gen.expression(0), fold);
      }
    }
  }
  run_settings.utf8_locale = 0;
  setlocale(LC_ALL, "C");
}

void expect_skipping_changes_nothing(
    std::span<std::string const> fixed,
    std::string (*of)(std::string const &pattern, int fold)) {
  expect_plain_way_changes_nothing(TESTING_ONLY_dfa_skip_no_span, fixed, of);
}
