// The compile budget's estimate of what the automaton builds: outside a
// UTF-8 locale, and for constructs of ASCII bytes in one, each construct is
// one byte set and the estimate is the C library's model's; in a UTF-8
// locale a class of many characters costs what the automaton spells it as.
#include "src/matchers/pattern_budget.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <string>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"

namespace {

dfa_syntax extended() {
  return {EXTENDED_SYNTAX_WORD | RE_NEWLINE_ALT, 0, '\n', 1};
}

double both(std::string const &p, double *spelt) {
  *spelt = automaton_cost_excess(p.data(), p.size(), EXTENDED_SYNTAX_WORD,
                                 extended());
  return pattern_cost_excess(p.data(), p.size(), EXTENDED_SYNTAX_WORD);
}

TEST(PatternBudget, ConstructsOfSingleBytesCostOneByteSet) {
  static char const *const patterns[] = {
      "[a-z]{1,300}",     "(.*){1,400}",    "[[:alnum:]_]{1,2000}x",
      "\\w\\s\\W\\S.",    "a[0-9][0-9]+b",  "(x|[^a]|\\w*){1,50}",
      "[[:alpha:]]+\ny?", "([ab]|c.){200}", ".{1,100}[xyz]{2,}",
  };
  for (char const *p : patterns) {
    double spelt;
    EXPECT_EQ(both(p, &spelt), spelt) << "C locale: " << p;
  }
  // In a UTF-8 locale an ASCII construct costs what a bracket of three
  // bytes written in as many characters costs.
  utf8_locale_scope utf8;
  struct pair {
    char const *pattern, *bytes;
  } const pairs[] = {
      {"[a-z]{1,300}", "[abc]{1,300}"},
      {"a[0-9][0-9]+b", "a[abc][abc]+b"},
      {"([ab]|c[x_]){200}", "([ab]|c[x_]){200}"},
  };
  for (pair const &r : pairs) {
    double spelt, bytes;
    both(r.pattern, &spelt);
    both(r.bytes, &bytes);
    EXPECT_EQ(spelt, bytes) << "C.UTF-8: " << r.pattern;
  }
}

TEST(PatternBudget, ClassesOfManyCharactersInUTF8) {
  utf8_locale_scope utf8;
  struct row {
    char const *pattern;
    bool within;
  } const rows[] = {
      {"\\w{1,20}", true},
      {"[[:alpha:]]{300}", true},
      // Optional runs of a class: its last positions share one list of
      // what follows them (tens of MiB up to 255 copies).
      {"\\w{1,64}", true},
      {"[[:alnum:]_]{1,64}", true},
      {"[[:alpha:]]{1,100}", true},
      {"\\w{1,255}", true},
      {"(.|[[:alpha:]]){1,200}", true},
      // Those lists still grow with the square of the run: gigabytes.
      {"\\w{1,3000}", false},
  };
  for (row const &r : rows) {
    std::string const p = r.pattern;
    double spelt;
    double const plain = both(p, &spelt);
    EXPECT_GT(spelt, plain) << p;
    EXPECT_LE(plain, PATTERN_BUDGET) << p;
    std::string error;
    EXPECT_EQ(check_automaton_budget(p.data(), p.size(), EXTENDED_SYNTAX_WORD,
                                     extended(), &error),
              r.within)
        << p;
    EXPECT_EQ(error, r.within ? "" : "Regular expression too big") << p;
  }
}

}  // namespace
