// The matchers through the built program: patterns, options and texts in,
// standard output, standard error and status out, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct run_row {
  char const *name;
  std::vector<std::string> args;  // the input comes on standard input
  std::string input;
  std::string out;
  std::string err;
  int status;
};

void run_rows(std::vector<run_row> const &rows) {
  for (auto const &row : rows) {
    lorq_run run = run_lorq(row.args, row.input);
    SCOPED_TRACE(std::string(row.name) + " on " + escaped(row.input));
    EXPECT_EQ(escaped(run.out), escaped(row.out));
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
  }
}

TEST(MatchersEndToEnd, Prefilter) {
  run_rows({
      {"exact must string",
       {"hello"},
       "say hello\nhell\nhello\n",
       "say hello\nhello\n",
       "",
       0},
      {"no must strings",
       {"-E", "foo|bar"},
       "xbar\nfob\nfoo\n",
       "xbar\nfoo\n",
       "",
       0},
      {"inexact must string failing, later matching",
       {"-n", "xa.c"},
       "xa\nxab\nxabc\nxa\n",
       "3:xabc\n",
       "",
       0},
      {"word and line rules together",
       {"-w", "-x", "foo"},
       "foo\nfoo bar\na foo\n",
       "foo\n",
       "",
       0},
      {"folded must string",
       {"-i", "HeLLo"},
       "HELLO\nhelo\nxhellox\n",
       "HELLO\nxhellox\n",
       "",
       0},
      {"back-reference", {"\\(a\\)\\1"}, "aa\nab\nxaay\n", "aa\nxaay\n", "", 0},
      {"back-reference, count",
       {"-c", "-E", "(ab)\\1"},
       "abab\naba\nxababx\n",
       "2\n",
       "",
       0},
      {"several patterns, awk syntax",
       {"-X", "awk", "-e", "zz", "-e", "(a)"},
       "b\nab\nzz\n",
       "ab\nzz\n",
       "",
       0},
      {"no line selected", {"-c", "never"}, "a\nb\n", "0\n", "", 1},
      {"only matching, leftmost-longest over patterns",
       {"-o", "-e", "b", "-e", "ab*"},
       "xabbb b\n",
       "abbb\nb\n",
       "",
       0},
  });
}

TEST(MatchersEndToEnd, PerlCompatible) {
  std::string groups_150;
  for (int i = 0; i < 150; ++i) groups_150 += "(a)";
  run_rows({
      {"lookahead and digit",
       {"-P", "foo(?=\\d)"},
       "foox\nfoo1\n",
       "foo1\n",
       "",
       0},
      {"caseless", {"-P", "-i", "FOO\\d"}, "foo1\nbar\n", "foo1\n", "", 0},
      {"word", {"-P", "-w", "foo"}, "foobar\nx foo\n", "x foo\n", "", 0},
      {"line", {"-P", "-x", "fo+"}, "foo\nfoox\n", "foo\n", "", 0},
      {"word and line",
       {"-P", "-w", "-x", "foo"},
       "foo\na foo\nfoo a\n",
       "foo\n",
       "",
       0},
      {"only matching with offsets",
       {"-P", "-o", "-b", "ab\\d+"},
       "ab1 ab22\nx ab333\n",
       "0:ab1\n4:ab22\n11:ab333\n",
       "",
       0},
      // The second line of the stretch is searched from its own start.
      {"only matching on a later line",
       {"-P", "-o", "\\d+"},
       "x\n1 22\n",
       "1\n22\n",
       "",
       0},
      {"150 groups",
       {"-P", "-c", groups_150},
       "b\n" + std::string(150, 'a') + "\n",
       "1\n",
       "",
       0},
      {"two patterns refused",
       {"-P", "-e", "a", "-e", "b"},
       "a\n",
       "",
       "lorq: the -P option only supports a single pattern\n",
       2},
      {"compile error",
       {"-P", "a(b"},
       "ab\n",
       "",
       "lorq: missing closing parenthesis\n",
       2},
      {"backtracking limit",
       {"-P", "^(\\w+\\s?)*$"},
       std::string(40, 'a') + "!\n",
       "",
       "lorq: exceeded PCRE's backtracking limit\n",
       2},
  });
}

// A NUL byte in the pattern (from a pattern file) is the escape \000 for the
// Perl-compatible row; an odd run of backslashes before it escapes it, an
// even run stays literal backslashes.
TEST(MatchersEndToEnd, PerlNulBytes) {
  temp_dir dir;
  struct {
    char const *name;
    std::string pattern;
    std::string input;
    char const *count;
  } const rows[] = {
      {"NUL", std::string("a\0b", 3), std::string("a\0b\nab\n", 7), "1\n"},
      {"one backslash", std::string("a\\\0", 3), std::string("a\0\na\\\n", 6),
       "1\n"},
      {"two backslashes", std::string("a\\\\\0", 4),
       std::string("a\0\na\\\0\n", 7), "1\n"},
  };
  for (auto const &row : rows) {
    std::string file = dir.write("pattern", row.pattern);
    lorq_run run = run_lorq({"-P", "-a", "-c", "-f", file}, row.input);
    EXPECT_EQ(run.out, row.count) << row.name;
    EXPECT_EQ(run.err, "") << row.name;
  }
  // Two backslashes and a NUL: the match covers the backslash too.
  std::string file = dir.write("pattern", std::string("a\\\\\0", 4));
  lorq_run run =
      run_lorq({"-P", "-a", "-o", "-f", file}, std::string("a\0\na\\\0\n", 7));
  EXPECT_EQ(escaped(run.out), escaped(std::string("a\\\0\n", 4)));
}

// POSIXLY_CORRECT turns the DFA's warnings off: '[:space:]' is then the
// bracket expression of the bytes ':', 's', 'p', 'a', 'c' and 'e'.
TEST(MatchersEndToEnd, WarningsUnderPosixlyCorrect) {
  lorq_options posix;
  posix.env = {"POSIXLY_CORRECT="};
  lorq_run run = run_lorq({"-c", "[:space:]"}, "x:\nyz\n", posix);
  EXPECT_EQ(run.out, "1\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  run = run_lorq({"-c", "[:space:]"}, "x:\nyz\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "lorq: character class syntax is [[:space:]], not [:space:]\n");
  EXPECT_EQ(run.status, 2);
}

// The C library's engine sees single bytes under a UTF-8 locale too, so
// exact-mode bounds agree with the byte-oriented line selection.
TEST(MatchersEndToEnd, SingleByteUnderUtf8) {
  lorq_options utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  // '.' is one character: the whole two-byte letter.
  lorq_run run = run_lorq({"-o", "a."}, "xa\xc3\xa9\n", utf8);
  EXPECT_EQ(escaped(run.out), escaped("a\xc3\xa9\n"));
  EXPECT_EQ(run.status, 0);
}

// Bracket symbols select the same lines in line mode (the automaton) as in
// exact mode (the C library's engine alone, under -o), in the C locale and
// under a collation that leaves them to the C library's engine. An unknown
// element is that engine's error.
TEST(MatchersEndToEnd, BracketSymbols) {
  std::string const input = "a-c\nabc\nAbC\nz\n]\n";
  struct row {
    std::vector<std::string> args;
    std::string out;
    int status;
  } const rows[] = {
      {{"a[[.-.]]c"}, "a-c\n", 0},
      {{"-o", "a[[.-.]]c"}, "a-c\n", 0},
      {{"-i", "a[[=b=]]c"}, "abc\nAbC\n", 0},
      {{"-i", "-o", "a[[=b=]]c"}, "abc\nAbC\n", 0},
      {{"-x", "[^[.a.][=b=]-]*"}, "z\n]\n", 0},
      {{"-c", "-x", "[[.].]]"}, "1\n", 0},
  };
  for (char const *locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    lorq_options o;
    o.env = {locale};
    for (auto const &r : rows) {
      lorq_run run = run_lorq(r.args, input, o);
      EXPECT_EQ(run.out, r.out) << locale << " " << r.args.back();
      EXPECT_EQ(run.err, "") << locale << " " << r.args.back();
      EXPECT_EQ(run.status, r.status) << locale << " " << r.args.back();
    }
    lorq_run run = run_lorq({"a[[.ab.]]"}, input, o);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lorq: Invalid collation character\n") << locale;
    EXPECT_EQ(run.status, 2);
  }
}

}  // namespace
