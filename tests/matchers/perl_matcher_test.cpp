// The Perl-compatible matcher: wrapping, NUL bytes, line-at-a-time walking
// in both modes, and the ways it ends the run.
#include "src/matchers/perl_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "src/command/run_settings.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

constexpr size_t NONE = MATCH_NONE;

void compile_perl(std::string const &pattern, match_flags flags) {
  apply_flags(flags);
  compile_with(perl_matcher_compile, pattern);
}

size_t perl_execute(char *buffer, size_t size, size_t *found_length,
                    char const *search_from) {
  test_search &t = current_search();
  return perl_matcher_execute(t.compiled, t.scratch, buffer, size, found_length,
                              search_from);
}

// Line mode: the offset and length of the first selected line.
struct perl_line_row {
  char const *name;
  std::string pattern;
  match_flags flags;
  std::string text;
  size_t offset;
  size_t length;
};

TEST(PerlMatcher, LineMode) {
  std::string const groups_150 = [] {
    std::string p;
    for (int i = 0; i < 150; ++i) p += "(a)";
    return p;
  }();
  perl_line_row const rows[] = {
      {"lookahead and digit", "foo(?=\\d)", NO_FLAGS, "foox\nfoo1\n", 5, 5},
      // Lines without a byte every match holds are skipped unread; the
      // line a later hit lies in is still found whole.
      {"required first byte, later line", "zq\\d", NO_FLAGS,
       "ab\nxzq\nzzq1 a\n", 7, 7},
      {"required byte, other case inside", "(?i)ZQ", NO_FLAGS, "ab\nxzq\n", 3,
       4},
      {"required last byte", "\\d+q", NO_FLAGS, "q1\nq\n12q\n", 5, 4},
      {"required byte on no line", "zq", NO_FLAGS, "ab\nz\nq\n", NONE, 0},
      {"caseless", "FOO", FOLD, "xfoo\n", 0, 5},
      {"word wrap", "foo", WORD, "foobar\nfoo bar\n", 7, 8},
      {"word wrap, inside words only", "foo", WORD, "foobar\nbarfoo\n", NONE,
       0},
      {"line wrap", "foo", LINE, "foo bar\nfoo\n", 8, 4},
      // Both rules: the whole line, as in the other rows.
      {"both wraps, whole line", "foo", WORD_LINE, "foo\n", 0, 4},
      {"both wraps, end of the line only", "foo", WORD_LINE, "a foo\n", NONE,
       0},
      {"anchors per line", "^b$", NO_FLAGS, "ab\nb\n", 3, 2},
      {"no match across lines", "a\\nb", NO_FLAGS, "a\nb\n", NONE, 0},
      {"empty pattern", "", NO_FLAGS, "\n", 0, 1},
      {"last line without terminator", "c", NO_FLAGS, "a\nbc", 2, 2},
      {"150 groups", groups_150, NO_FLAGS, "x\n" + std::string(150, 'a') + "\n",
       2, 151},
      // NUL bytes become \000; an odd run of backslashes before the NUL
      // loses its last backslash, an even run stays literal backslashes.
      {"NUL matches NUL", std::string("a\0b", 3), NO_FLAGS,
       std::string("ab\na\0b\n", 7), 3, 4},
      {"escaped NUL", std::string("a\\\0", 3), NO_FLAGS,
       std::string("a\\\na\0\n", 6), 3, 3},
      {"backslash, then NUL", std::string("a\\\\\0", 4), NO_FLAGS,
       std::string("a\0\na\\\0\n", 7), 3, 4},
      {"three backslashes, then NUL", std::string("a\\\\\\\0", 5), NO_FLAGS,
       std::string("a\0\na\\\0\n", 7), 3, 4},
      {"NUL then digit",
       std::string("\0"
                   "1",
                   2),
       NO_FLAGS,
       std::string("\x01\n\0"
                   "1\n",
                   5),
       2, 3},
  };
  for (auto const &row : rows) {
    compile_perl(row.pattern, row.flags);
    std::string text = row.text;
    size_t length = 777;
    size_t offset = perl_execute(text.data(), text.size(), &length, nullptr);
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.pattern) + " on " +
                 escaped(text));
    EXPECT_EQ(offset_text(offset), offset_text(row.offset));
    EXPECT_EQ(length, offset == NONE ? 777 : row.length);
  }
}

// Exact mode: the stretch may hold several lines; search_from is an offset.
struct perl_exact_row {
  char const *name;
  char const *pattern;
  match_flags flags;
  char const *text;
  size_t from;
  size_t offset;
  size_t length;
};

TEST(PerlMatcher, ExactMode) {
  static perl_exact_row const rows[] = {
      {"first match", "\\d+", NO_FLAGS, "a12 b345\n", 0, 1, 2},
      {"after a match", "\\d+", NO_FLAGS, "a12 b345\n", 3, 5, 3},
      {"lookbehind sees the bytes before", "(?<=b)\\d", NO_FLAGS, "b1b2\n", 2,
       3, 1},
      {"inside the second line", "\\d", NO_FLAGS, "1x2\n34\n", 5, 5, 1},
      {"second line after the first", "\\d", NO_FLAGS, "xx\n34\n", 1, 3, 1},
      {"a later line from its start", "\\d", NO_FLAGS, "ab\ncd\n5\n", 4, 6, 1},
      {"terminator skips its line", "x*", NO_FLAGS, "ab\ncd\n", 2, 3, 0},
      {"empty match on the line", "x*", NO_FLAGS, "ab\n", 1, 1, 0},
      {"nothing after the last line", "x*", NO_FLAGS, "ab\n", 3, NONE, 0},
      {"not necessarily the longest", "a|ab", NO_FLAGS, "ab\n", 0, 0, 1},
      {"word wrap", "a\\w*", WORD, "ba abc\n", 0, 3, 3},
  };
  for (auto const &row : rows) {
    compile_perl(row.pattern, row.flags);
    std::string text = row.text;
    size_t length = 777;
    size_t offset =
        perl_execute(text.data(), text.size(), &length, text.data() + row.from);
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.pattern) + " on " +
                 escaped(text) + " from " + std::to_string(row.from));
    EXPECT_EQ(offset_text(offset), offset_text(row.offset));
    EXPECT_EQ(length, offset == NONE ? 777 : row.length);
  }
}

// In a UTF-8 locale: characters, Unicode properties and invalid bytes of
// the subject, which match nothing and never lie inside a match. Each row
// gives the exact-mode walk over the line, "start+length " per match.
TEST(PerlMatcher, Utf8Locale) {
  utf8_locale_scope utf8;
  struct {
    char const *name;
    char const *pattern;
    match_flags flags;
    std::string line;
    std::string walk;
  } const rows[] = {
      {"one two-byte character", "^.$", NO_FLAGS, "\xc3\xa9", "0+2 "},
      {"one four-byte character", "^.$", NO_FLAGS, "\xf0\x9f\x98\x80", "0+4 "},
      {"dot takes whole characters", "a.", NO_FLAGS, "xa\xc3\xa9", "1+3 "},
      {"a lone lead byte is no character", "^.$", NO_FLAGS, "\xc3", ""},
      {"an invalid byte splits the line", "\\w+", NO_FLAGS,
       "\xc3\xa9t\xc3\xa9\xff\xce\xb1", "0+5 6+2 "},
      {"surrogate bytes match nothing", "a.*b", NO_FLAGS,
       "a\xed\xa0\x80"
       "b",
       ""},
      {"overlong NUL matches nothing", "a.b", NO_FLAGS,
       "a\xc0\x80"
       "b",
       ""},
      {"digit property", "\\d", NO_FLAGS, "\xd9\xa3", "0+2 "},
      {"caseless", "caf\xc3\xa9", FOLD, "CAF\xc3\x89", "0+5 "},
      {"caseless sigma", "\xcf\x83", FOLD, "\xce\xa3\xcf\x82", "0+2 2+2 "},
      {"word wrap beside a letter", "ngstr\xc3\xb6m", WORD,
       "\xc3\x85ngstr\xc3\xb6m", ""},
      {"word wrap beside an invalid byte", "ngstr\xc3\xb6m", WORD,
       "\xc3ngstr\xc3\xb6m", "1+8 "},
      {"line wrap", "\xc3\xa9+", LINE, "\xc3\xa9\xc3\xa9", "0+4 "},
      {"empty matches only between characters", "x*", NO_FLAGS, "\xc3\xa9",
       "0+0 2+0 "},
  };
  for (auto const &row : rows) {
    compile_perl(row.pattern, row.flags);
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.pattern) + " on " +
                 escaped(row.line));
    EXPECT_EQ(exact_walk(row.line, '\n', perl_execute), row.walk);
    std::string text = row.line + "\n";
    size_t length = 0;
    size_t offset = perl_execute(text.data(), text.size(), &length, nullptr);
    EXPECT_EQ(offset_text(offset), row.walk.empty() ? "none" : "0");
  }
  // The C locale reads bytes.
  run_settings.utf8_locale = 0;
  setlocale(LC_ALL, "C");
  compile_perl("^.$", NO_FLAGS);
  EXPECT_EQ(exact_walk("\xc3\xa9", '\n', perl_execute), "");
  compile_perl("^..$", NO_FLAGS);
  EXPECT_EQ(exact_walk("\xc3\xa9", '\n', perl_execute), "0+2 ");
}

// A pattern that is not valid UTF-8 in a UTF-8 locale: PCRE2's message.
// A rejected pattern is an error value: nothing compiled, the message for
// the command layer to report.
std::string perl_compile_error(std::string const &pattern) {
  std::string error;
  matcher_compiled *compiled =
      perl_matcher_compile(pattern.data(), pattern.size(), &error);
  if (compiled) error = "(compiled)";
  matcher_compiled_free(compiled);
  return error;
}

TEST(PerlMatcher, InvalidPatternInUtf8Locale) {
  {
    utf8_locale_scope utf8;
    EXPECT_EQ(perl_compile_error("caf\xc3"),
              "UTF-8 error: 1 byte missing at end");
  }
  // The same bytes are a pattern of their own in the C locale.
  compile_perl("caf\xc3", NO_FLAGS);
  std::string text = "caf\xc3\xa9\n";
  size_t length = 0;
  EXPECT_EQ(perl_execute(text.data(), text.size(), &length, nullptr), 0u);
}

TEST(PerlMatcher, RejectedPatterns) {
  apply_flags(NO_FLAGS);
  EXPECT_EQ(perl_compile_error("a\nb"),
            "the -P option only supports a single pattern");
  EXPECT_EQ(perl_compile_error("(a"), "missing closing parenthesis");
  EXPECT_EQ(perl_compile_error(std::string("a\0b", 3)), "(compiled)");
}

TEST(PerlMatcher, BacktrackingLimitEndsTheRun) {
  child_result result = run_in_child([] {
    // Nested quantifiers over \w with an anchor the text never satisfies:
    // exponential backtracking that no start-up optimisation avoids.
    compile_perl("^(\\w+\\s?)*$", NO_FLAGS);
    std::string text = "ok\n" + std::string(40, 'a') + "!\n";
    size_t length;
    // The first line must not count as a match.
    perl_execute(text.data() + 3, text.size() - 3, &length, nullptr);
  });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "lorq: exceeded PCRE's backtracking limit\n");
}

}  // namespace
