// Must strings of parsed patterns: the one record dfamust adds, its text and
// its exact flag. Expected results are worked by hand from what every match
// of the pattern must contain.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "lib/xalloc.h"
#include "tests/dfa/dump.h"
#include "tests/dfa/skipped_spans.h"

namespace {

struct must_case {
  std::string pattern;
  char const *word;
  int fold;
  char const *text;  // null: no must string
  int exact;
};

// The must list of the pattern as text: "none", or the text with
// " (exact)" when the flag is set.
std::string must_of(std::string const &pattern, char const *word, int fold) {
  test_syntax_setup(word, fold);
  dfa_automaton d;
  test_parse(&d, pattern);
  dfamust(&d);
  std::string out = "none";
  if (d.must_list) {
    out = d.must_list->text;
    if (d.must_list->exact) out += " (exact)";
    if (d.must_list->next) out += " and more";
  }
  dfa_release_front(&d);
  return out;
}

void run_must_cases(std::span<must_case const> cases) {
  for (must_case const &c : cases) {
    std::string expected = "none";
    if (c.text) expected = std::string(c.text) + (c.exact ? " (exact)" : "");
    EXPECT_EQ(must_of(c.pattern, c.word, c.fold), expected)
        << c.word << (c.fold ? " folded" : "") << " pattern: " << c.pattern;
  }
}

TEST(DfaMust, Literals) {
  static must_case const cases[] = {
      {"abc", "lorq", 0, "abc", 1},
      {"a", "lorq", 0, "a", 1},
      {"hello world", "elorq", 0, "hello world", 1},
      {"a{3}", "elorq", 0, "aaa", 1},
      {"a\\{3\\}", "lorq", 0, "aaa", 1},
      {"(ab)(cd)", "elorq", 0, "abcd", 1},
      {"\\\\x", "lorq", 0, "\\x", 1},
      {"", "lorq", 0, nullptr, 0},
  };
  run_must_cases(cases);
}

TEST(DfaMust, Repetitions) {
  static must_case const cases[] = {
      // Contained: a and c; the first of the longest wins.
      {"ab*c", "lorq", 0, "a", 0},
      {"a+", "elorq", 0, "a", 0},
      {"a?", "elorq", 0, nullptr, 0},
      {"a*", "lorq", 0, nullptr, 0},
      {"a{2,3}", "elorq", 0, "aa", 0},
      {"a{2,}", "elorq", 0, "aa", 0},
      {"a{0,2}", "elorq", 0, nullptr, 0},
      // Every match ends with ...ab followed by c.
      {"(ab)+c", "elorq", 0, "abc", 0},
      {"x(ab)*y", "elorq", 0, "x", 0},
      {"xyz+w", "elorq", 0, "xyz", 0},
      {"xa{0}b", "elorq", 0, "xb", 1},
      // A literal run ends where an operator takes its last byte.
      {"abc*de", "elorq", 0, "ab", 0},
      {"abc+de", "elorq", 0, "abc", 0},
  };
  run_must_cases(cases);
}

TEST(DfaMust, Alternatives) {
  static must_case const cases[] = {
      {"xyz|xyz", "elorq", 0, "xyz", 1},
      {"abc|abd", "elorq", 0, "ab", 0},
      {"a|b", "elorq", 0, nullptr, 0},
      {"a|", "elorq", 0, nullptr, 0},
      {"abcxyz|xyzabc", "elorq", 0, "abc", 0},
      {"foo\nbar", "lorq", 0, nullptr, 0},
      {"foo\nfoo", "lorq", 0, "foo", 1},
      {"xfoo\nfooy", "lorq", 0, "foo", 0},
      {"a(b|c)d", "elorq", 0, "a", 0},
      {"x(ab|cb)y", "elorq", 0, "by", 0},
      {"(abc|abc)+", "elorq", 0, "abc", 0},
  };
  run_must_cases(cases);
}

TEST(DfaMust, SetsAnchorsAndBackReferences) {
  static must_case const cases[] = {
      {"\\(ab\\)\\1", "lorq", 0, "ab", 0}, {"^abc$", "lorq", 0, "abc", 0},
      {"^abc", "elorq", 0, "abc", 0},      {"\\<foo\\>", "lorq", 0, "foo", 0},
      {".", "lorq", 0, nullptr, 0},        {"x[ab]yz", "lorq", 0, "yz", 0},
      {"ab12", "lorq", 1, "12", 0},        {"AB", "lorq", 1, nullptr, 0},
      {"12", "lorq", 1, "12", 1},          {"\\w\\+foo", "lorq", 0, "foo", 0},
      {"\\w+foo", "lorq", 0, "+foo", 0},
  };
  run_must_cases(cases);
}

// A NUL byte cannot be part of a NUL-terminated must string, so a NUL leaf
// gives up, even where the rest would give an answer.
TEST(DfaMust, NulLeafGivesNone) {
  static must_case const cases[] = {
      {std::string("abc\0", 4), "lorq", 0, nullptr, 0},
      {std::string("a\0bcd", 5), "elorq", 0, nullptr, 0},
      {std::string("[\0]abc", 6), "lorq", 0, "abc", 0},
  };
  run_must_cases(cases);
}

// The wrappers the matcher puts around a pattern for -w and -x keep the
// pattern's string but never leave it exact.
TEST(DfaMust, WordAndLineWrappers) {
  static must_case const cases[] = {
      {"\\(^\\|[^[:alnum:]_]\\)\\(foo\\)\\([^[:alnum:]_]\\|$\\)", "lorq", 0,
       "foo", 0},
      {"(^|[^[:alnum:]_])(foo)([^[:alnum:]_]|$)", "elorq", 0, "foo", 0},
      {"^\\(foo\\)$", "lorq", 0, "foo", 0},
      {"^(foo)$", "elorq", 0, "foo", 0},
      {"^(foo\nfoo)$", "elorq", 0, "foo", 0},
  };
  run_must_cases(cases);
}

TEST(DfaMust, ResultIsPrependedToTheList) {
  test_syntax_setup("lorq", 0);
  dfa_automaton d;
  test_parse(&d, "abc");
  must_string *older = static_cast<must_string *>(xmalloc(sizeof *older));
  older->exact = 0;
  older->text = xstrdup("zz");
  older->next = nullptr;
  d.must_list = older;
  dfamust(&d);
  ASSERT_NE(d.must_list, older);
  EXPECT_STREQ(d.must_list->text, "abc");
  EXPECT_EQ(d.must_list->next, older);
  dfa_release_front(&d);
}

// Skipping the subexpressions known to give nothing changes no must
// string: the same record as reading every token, for ASCII and UTF-8
// patterns (where each class is an alternation of byte sequences), NUL
// leaves among them, folded or not.
TEST(DfaMust, SkippedPartsChangeNothing) {
  static std::string const classes[] = {
      "\\w+x",        "\\W\\w*abc",    "[[:alpha:]]+yz",
      "(\\w|abc)def", "\\s*foo\\S",    "x[[:lower:]]?yzw",
      "(\\w+|q)r",    "\xC3\xA9\\wab", std::string("(\\w|a\0)bc", 9),
      "(ab|\\w)*cd",  "a(\\w{2}|bc)d", "(.|[[:digit:]])+ef",
  };
  expect_skipping_changes_nothing(classes,
                                  [](std::string const &pattern, int fold) {
                                    return must_of(pattern, "elorq", fold);
                                  });
}

// Token lists the parser never makes stop the engine with the invariant
// that they break.
TEST(DfaMustDeathTest, BrokenTokenLists) {
  struct broken {
    std::vector<int> tokens;
    char const *message;
  };
  broken const cases[] = {
      {{ZERO_OR_MORE, END}, "musts < mp"},
      {{ONE_OR_MORE, END}, "musts < mp"},
      {{'a', CONCAT, END}, "&musts\\[2\\] <= mp"},
      {{'a', 'b', END}, "mp == &musts\\[1\\]"},
      {{END}, "mp == &musts\\[1\\]"},
      {{'a', LPAREN, END}, "neither LPAREN nor RPAREN may appear here"},
      {{'a', RPAREN, END}, "neither LPAREN nor RPAREN may appear here"},
      {{'a', -2, END}, "oops! t >= END"},
  };
  for (broken const &c : cases) {
    EXPECT_EXIT(
        {
          dfa_automaton d;
          dfa_initialise(&d, test_syntax());
          d.token_list = static_cast<int *>(
              xrealloc(d.token_list, sizeof(int) * c.tokens.size()));
          for (int t : c.tokens) d.token_list[d.token_count++] = t;
          dfamust(&d);
          exit(0);
        },
        testing::KilledBySignal(SIGABRT), c.message);
  }
}

}  // namespace
