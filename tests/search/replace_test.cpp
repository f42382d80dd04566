// --replace against hand-worked rows: groups from the C library's engine
// (leftmost-longest, the bounds -o prints) and from PCRE2 under -P, empty
// matches, -w, -i, -x, overlapping candidates, several patterns, -F, UTF-8,
// and colors marking the replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct replace_case {
  std::vector<std::string> args;
  std::string input;
  std::string out;
  int status = 0;
  std::string err = "";
  bool utf8 = false;
};

void run_cases(std::vector<replace_case> const &cases) {
  for (auto const &c : cases) {
    lorq_options o;
    if (c.utf8) o.env = {"LC_ALL=C.UTF-8"};
    lorq_run r = run_lorq(c.args, c.input, o);
    std::string label;
    for (auto const &a : c.args) label += a + " ";
    EXPECT_EQ(escaped(r.out), escaped(c.out)) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
}

}  // namespace

TEST(Replace, WholeMatchAndGroups) {
  run_cases({
      {{"--replace=X", "foo"}, "foo bar foo\nnone\n", "X bar X\n"},
      {{"-o", "--replace=[\\0]", "foo"}, "foo bar foo\n", "[foo]\n[foo]\n"},
      {{"-E", "--replace=\\2-\\1", "([a-z]+)([0-9]+)"},
       "abc123def\n",
       "123-abcdef\n"},
      {{"--replace=\\2\\1", "\\(a\\)\\(b*\\)"}, "xabbby a\n", "xbbbay a\n"},
      // A group that took no part is empty; groups past the pattern's too.
      {{"-E", "--replace=<\\1|\\2|\\7>", "(a)|(b)"}, "ab\n", "<a||><|b|>\n"},
      // A backslash before a backslash is one; before another byte itself.
      {{"--replace=\\\\0\\x", "o"}, "fo\n", "f\\0\\x\n"},
      // Back-references in the pattern.
      {{"--replace=<\\1>", "\\(o\\)\\1"}, "foo\n", "f<o>\n"},
      // Leftmost-longest, as -o: the longer alternative, across patterns.
      {{"-E", "--replace=[\\0]", "a|ab"}, "abc\n", "[ab]c\n"},
      {{"--replace=[\\0]", "-e", "ab", "-e", "bc"}, "abc\n", "[ab]c\n"},
      {{"-E", "--replace=[\\1]", "-e", "(x)y", "-e", "(a)b"},
       "ab xy\n",
       "[a] [x]\n"},
      // An assertion that looks outside the match leaves its groups empty;
      // the whole match is still known.
      {{"--replace=<\\1|\\0>", "\\B\\(o\\)"}, "foo\n", "f<|o><|o>\n"},
      // Empty matches are not replaced; non-empty ones are.
      {{"-E", "--replace=-", "x*"}, "xay\nbc\n", "-ay\nbc\n"},
      {{"-w", "--replace=W", "foo"}, "foo foobar foo\n", "W foobar W\n"},
      {{"-i", "--replace=<\\0>", "FOO"}, "Foo fOO\n", "<Foo> <fOO>\n"},
      {{"-x", "--replace=[\\0]", "foo"}, "foo\nfoo x\n", "[foo]\n"},
      // Only selected lines: context lines stay, -v lines hold no match.
      {{"-v", "-A1", "--replace=X", "foo"}, "bar\nfoo\n", "bar\nfoo\n"},
      {{"-n", "--column", "--replace=X", "o"}, "foo\n", "1:2:fXX\n"},
      {{"--quickfix", "--replace=X", "o"},
       "foo\n",
       "(standard input):1:2:fXX\n(standard input):1:3:fXX\n"},
  });
}

TEST(Replace, FixedStringsAndPerl) {
  run_cases({
      // -F has no groups.
      {{"-F", "--replace=<\\0\\1>", "a.b"}, "a.b axb\n", "<a.b> axb\n"},
      {{"-P", "--replace=$2$1", "(\\w)(\\w)"}, "abcd\n", "badc\n"},
      {{"-P", "--replace=${x}!${1}$$", "(?<x>o+)"}, "foo\n", "foo!oo$\n"},
      {{"-P", "--replace=<\\1>", "(?<=f)(o)"}, "foo\n", "f<o>o\n"},
      // The groups of the match -w and -x chose, not of a shorter one.
      {{"-P", "-w", "--replace=<$1>", "(fo|foo)"},
       "foo foobar\n",
       "<foo> foobar\n"},
      {{"-P", "-x", "--replace=<$1>", "a (fo|foo)"}, "a foo\n", "<foo>\n"},
      {{"-P", "--replace=${y}", "(?<x>o)"},
       "foo\n",
       "",
       2,
       "lorq: --replace: no group named y\n"},
  });
}

TEST(Replace, Utf8) {
  run_cases({
      {{"-o", "--replace=[\\1]", "\\(.\\)t"},
       "\xc3\xa9t\xc3\xa9\n",
       "[\xc3\xa9]\n",
       0,
       "",
       true},
      // In the C locale the dot is one byte of the two.
      {{"-o", "--replace=[\\1]", "\\(.\\)t"},
       "\xc3\xa9t\xc3\xa9\n",
       "[\xa9]\n",
       0,
       "",
       false},
      {{"-P", "-o", "--replace=<$1>", "(\\w+)"},
       "\xc3\xa9t\xc3\xa9 x\n",
       "<\xc3\xa9t\xc3\xa9>\n<x>\n",
       0,
       "",
       true},
  });
}

TEST(Replace, ColorsMarkTheReplacement) {
  std::string const ms_start = "\33[01;31m\33[K";
  std::string const end = "\33[m\33[K";
  run_cases({
      {{"--color=always", "--replace=X", "foo"},
       "a foo b\n",
       "a " + ms_start + "X" + end + " b\n"},
      {{"--color=always", "-o", "--replace=\\0\\0", "o"},
       "fo\n",
       ms_start + "oo" + end + "\n"},
      // Context lines are printed as they are, their matches marked.
      {{"--color=always", "-v", "-C1", "--replace=X", "foo"},
       "bar\nfoo\n",
       "bar\n" + ms_start + "foo" + end + "\n"},
  });
}
