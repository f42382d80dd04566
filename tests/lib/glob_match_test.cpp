// Wildcard matching: a table per construct, the malformed patterns that
// match nothing, and a differential run against the C library's fnmatch
// on the patterns where both agree by definition (no "**", brackets
// always closed).
#include "lib/glob_match.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// One row of the table. Both strings end at their NUL, so a row cannot hold a NUL byte; path
// chooses between GLOB_PATHNAME and no flags, and match is the expected answer.
struct glob_case {
  char const *pattern;
  char const *text;
  bool path;  // GLOB_PATHNAME
  bool match;
};

// Goes through std::string because glob_match takes a pointer and a size for each side; an empty
// row thus becomes size 0 with a valid pointer.
bool run(glob_case const &c) {
  std::string p = c.pattern, t = c.text;
  return glob_match(p.data(), p.size(), t.data(), t.size(),
                    c.path ? GLOB_PATHNAME : 0);
}

TEST(GlobMatch, Table) {
  // Rows that differ only in path show what the flag changes: "a?c" takes "a/c" without it and
  // refuses it with it, as "[/]" does with "/".
  glob_case const cases[] = {
      // Literals, "?" and "*".
      {"abc", "abc", true, true},
      {"abc", "abd", true, false},
      {"abc", "ab", true, false},
      {"", "", true, true},
      {"", "a", true, false},
      {"a?c", "abc", true, true},
      {"a?c", "a/c", true, false},
      {"a?c", "a/c", false, true},
      {"*", ".hidden", true, true},
      {"*.o", "x.o", false, true},
      {"*.o", "d/x.o", true, false},
      {"*.o", "d/x.o", false, true},
      {"a*b*c", "aXbYbZc", true, true},
      {"a*b*c", "aXbYbZ", true, false},
      {"d/*", "d/x", true, true},
      {"d/*", "d/x/y", true, false},
      {"*/x", "d/x", true, true},
      {"*/x", "d/e/x", true, false},
      // "**" between slashes spans components; elsewhere it is "*".
      {"**/x", "x", true, true},
      {"**/x", "a/b/x", true, true},
      {"**/x", "a/bx", true, false},
      {"d/**", "d/x", true, true},
      {"d/**", "d/x/y", true, true},
      {"d/**", "d", true, false},
      {"a/**/b", "a/b", true, true},
      {"a/**/b", "a/x/y/b", true, true},
      {"a/**/b", "ab", true, false},
      {"a**b", "aXb", true, true},
      {"a**b", "a/b", true, false},
      {"**", "a/b/c", true, true},
      {"x/***/y", "x/a/b/y", true, true},
      // Brackets.
      {"[abc]", "b", true, true},
      {"[abc]", "d", true, false},
      {"[a-c]x", "bx", true, true},
      {"[!a-c]x", "bx", true, false},
      {"[^a-c]x", "dx", true, true},
      {"[]]", "]", true, true},
      {"[!]]", "]", true, false},
      {"[a-]", "-", true, true},
      {"[[:digit:]]", "7", true, true},
      {"[[:alpha:][:digit:]]", "7", true, true},
      {"[[:upper:]]", "a", true, false},
      {"[[:space:]]", "\t", true, true},
      {"[[:punct:]]", "_", true, true},
      {"[[:]", "[", true, true},
      {"[/]", "/", true, false},
      {"[/]", "/", false, true},
      // Quoting.
      {"\\*", "*", true, true},
      {"\\*", "x", true, false},
      {"\\[a]", "[a]", true, true},
      {"[\\]]", "]", true, true},
      {"a\\ ", "a ", true, true},
      // Malformed: match nothing.
      {"[abc", "a", true, false},
      {"[abc", "[abc", true, false},
      {"a\\", "a\\", true, false},
      {"[[:nosuch:]]", "a", true, false},
      // Bytes compare exactly: no folding, no locale.
      {"A", "a", true, false},
      {"\xC3\xA9", "\xC3\xA9", true, true},
      {"?", "\xC3\xA9", true, false},
      {"??", "\xC3\xA9", true, true},
  };
  // EXPECT, not ASSERT, so that one wrong row does not hide the ones after it.
  for (auto const &c : cases)
    EXPECT_EQ(run(c), c.match) << "'" << c.pattern << "' against '" << c.text
                               << "'" << (c.path ? " (path)" : "");
}

TEST(GlobMatch, LiteralPrefix) {
  EXPECT_EQ(glob_literal_prefix("abc", 3), 3u);
  EXPECT_EQ(glob_literal_prefix("ab*c", 4), 2u);
  // The pattern is three bytes: a, a backslash and a star. The prefix ends at the backslash,
  // although the star it quotes is literal, so the result counts bytes that stand for themselves
  // in the pattern as written.
  EXPECT_EQ(glob_literal_prefix("a\\*", 3), 1u);
  EXPECT_EQ(glob_literal_prefix("[a]", 3), 0u);
}

// Random patterns of closed brackets, single stars and "?" over a small
// alphabet, where the C library's fnmatch is defined to answer alike.
TEST(GlobMatch, AgreesWithFnmatch) {
  // A fixed seed gives the same patterns and texts on every run, so a failure can be repeated.
  std::mt19937 rng(31);
  // Each bracket is a whole piece, so joining pieces cannot leave one open. "[a-b/]" and "[!a]"
  // test whether a bracket may take a slash under each flag.
  char const *const pieces[] = {"a", "b",    "/",    "*",
                                "?", "[ab]", "[!a]", "[a-b/]"};
  char const alphabet[] = "ab/";
  for (int i = 0; i < 20000; i++) {
    std::string pattern;
    // Counts down to 0 inclusive: one to six draws. A skipped star uses up its draw, but the first
    // piece is never skipped, so the pattern is never empty.
    for (int n = int(rng() % 6); n >= 0; n--) {
      char const *piece = pieces[rng() % std::size(pieces)];
      if (piece[0] == '*' && !pattern.empty() && pattern.back() == '*')
        continue;  // "**" is ours alone
      pattern += piece;
    }
    std::string text;
    // Unlike the pattern, the text may be empty: zero to six bytes. The modulus 3 leaves out the
    // array's terminating NUL.
    for (int n = int(rng() % 7); n > 0; n--) text += alphabet[rng() % 3];
    for (int flags : {0, GLOB_PATHNAME}) {
      bool ours = glob_match(pattern.data(), pattern.size(), text.data(),
                             text.size(), flags);
      // fnmatch returns 0 for a match, hence the comparison.
      bool theirs =
          fnmatch(pattern.c_str(), text.c_str(), flags ? FNM_PATHNAME : 0) == 0;
      // Stops the test at the first disagreement, whose pattern, text and mode are enough to
      // reproduce it.
      ASSERT_EQ(ours, theirs) << "'" << pattern << "' against '" << text << "'"
                              << (flags ? " (path)" : "");
    }
  }
}

}  // namespace
