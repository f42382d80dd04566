// verify_candidate on its own: the C library's engine deciding candidate
// lines and exact match bounds under -w and -x, across several patterns.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

constexpr uint32_t BRE = BASIC_SYNTAX_WORD;
constexpr uint32_t ERE = EXTENDED_SYNTAX_WORD;
constexpr size_t NONE = MATCH_NONE;

// The candidate runs from `begin` through the first 0x0A at or after it; the
// engine sees the text from its first byte. Line mode expects the line's
// offset or NONE; exact mode the match's offset and length or NONE.
struct verify_row {
  char const *name;
  uint32_t syntax;
  char const *patterns;  // 0x0A-separated
  match_flags flags;
  char const *text;
  size_t begin;
  size_t offset;
  size_t length;
};

void run_rows(verify_row const *rows, size_t count, verify_mode mode) {
  for (size_t i = 0; i < count; ++i) {
    verify_row const &row = rows[i];
    compile_regex(row.syntax, row.patterns, row.flags);
    std::string text = row.text;
    size_t newline = text.find('\n', row.begin);
    size_t end = newline == std::string::npos ? text.size() : newline + 1;
    size_t length = 12345;
    size_t offset = verify(text.data(), text.data() + row.begin,
                           text.data() + end, mode, &length);
    SCOPED_TRACE(std::string(row.name) + ": pattern " + escaped(row.patterns) +
                 " on " + escaped(text) + " from " + std::to_string(row.begin));
    EXPECT_EQ(offset_text(offset), offset_text(row.offset));
    if (offset == NONE)
      EXPECT_EQ(length, 12345u) << "found_length changed without a match";
    else
      EXPECT_EQ(length, row.length);
  }
}

TEST(VerifyCandidate, LineModeWordRule) {
  static verify_row const rows[] = {
      // The longest match 'a b' is followed by '_'; the retries 'a ' and then
      // 'a' settle on 'a', followed by a blank.
      {"retry shorter", BRE, "a[^_]*", WORD, "a b_c\n", 0, 0, 6},
      {"retry shorter, later line", BRE, "a[^_]*", WORD, "xyz\na b_c\n", 4, 4,
       6},
      {"look further", BRE, "foo", WORD, "foobar foo\n", 0, 0, 11},
      {"only inside words", BRE, "foo", WORD, "foobar barfoo\n", 0, NONE, 0},
      {"word before the terminator", BRE, "bar", WORD, "foo bar\n", 0, 0, 8},
      {"word at the line start after another line", BRE, "foo", WORD,
       "x_\nfoo\n", 3, 3, 4},
      {"underscore is a word byte", BRE, "foo", WORD, "_foo foo_\n", 0, NONE,
       0},
      // $ must not match where the retry cut the string: 'a' alone at the
      // cut would be followed by '-' and pass the word test.
      {"no $ at the cut", BRE, "a-\\|a$", WORD, "a-b\n", 0, NONE, 0},
      {"$ at the real end", BRE, "a-\\|a$", WORD, "b-a\n", 0, 0, 4},
      {"empty match between non-words", BRE, "x*", WORD, " y\n", 0, 0, 3},
      {"empty match inside words only", BRE, "x*", WORD, "abc\n", 0, NONE, 0},
      {"empty pattern on an empty line", BRE, "", WORD, "\n", 0, 0, 1},
      {"second pattern decides", ERE, "foo\nbar", WORD, "foobar bar\n", 0, 0,
       11},
      {"back-reference as a word", BRE, "\\(ab\\)\\1", WORD, "ababx abab\n", 0,
       0, 11},
      {"back-reference inside a word only", BRE, "\\(ab\\)\\1", WORD, "xabab\n",
       0, NONE, 0},
  };
  run_rows(rows, std::size(rows), VERIFY_LINE);
}

TEST(VerifyCandidate, LineModeLineRule) {
  static verify_row const rows[] = {
      {"whole line", BRE, "abc", LINE, "abc\n", 0, 0, 4},
      {"part of the line", BRE, "abc", LINE, "abcd\n", 0, NONE, 0},
      {"longest alternative spans", ERE, "ab|abc", LINE, "abc\n", 0, 0, 4},
      {"later line", BRE, "abc", LINE, "abcd\nabc\n", 5, 5, 4},
      {"empty line, empty pattern", BRE, "", LINE, "\n", 0, 0, 1},
      {"empty pattern, nonempty line", BRE, "", LINE, "a\n", 0, NONE, 0},
      {"second pattern spans", BRE, "ab\nabc", LINE, "abc\n", 0, 0, 4},
      // With both rules the line rule decides: a word that is not the whole
      // line is no match, as the DFA sees it too.
      {"both rules, whole line", BRE, "foo bar", WORD_LINE, "foo bar\n", 0, 0,
       8},
      {"both rules, word only", BRE, "foo", WORD_LINE, "foo bar\n", 0, NONE, 0},
  };
  run_rows(rows, std::size(rows), VERIFY_LINE);
}

TEST(VerifyCandidate, LineModePlain) {
  static verify_row const rows[] = {
      {"any occurrence", BRE, "b", NO_FLAGS, "abc\n", 0, 0, 4},
      {"none", BRE, "d", NO_FLAGS, "abc\n", 0, NONE, 0},
      {"never the terminator", BRE, "c.", NO_FLAGS, "abc\n", 0, NONE, 0},
      {"caret on a later line", BRE, "^b", NO_FLAGS, "a\nb\n", 2, 2, 2},
      {"caret not inside a line", BRE, "^b", NO_FLAGS, "a\nab\n", 2, NONE, 0},
      {"dollar before the terminator", BRE, "b$", NO_FLAGS, "ab\nc\n", 0, 0, 3},
      {"matches before the candidate do not count", BRE, "a", NO_FLAGS,
       "a\nb\n", 2, NONE, 0},
      {"back-reference", BRE, "\\(a\\)\\1", NO_FLAGS, "xaay\n", 0, 0, 5},
      {"back-reference fails", BRE, "\\(a\\)\\1", NO_FLAGS, "axa\n", 0, NONE,
       0},
      {"folded", BRE, "ABC", FOLD, "xabcx\n", 0, 0, 6},
  };
  run_rows(rows, std::size(rows), VERIFY_LINE);

  // A NUL byte in the pattern is an ordinary byte.
  std::string pattern("a\0b", 3);
  std::string text("xa\0b\n", 5);
  compile_regex(BRE, pattern, NO_FLAGS);
  size_t length = 0;
  EXPECT_EQ(
      verify(text.data(), text.data(), text.data() + 5, VERIFY_LINE, &length),
      0u);
  EXPECT_EQ(length, 5u);
}

TEST(VerifyCandidate, ExactMode) {
  static verify_row const rows[] = {
      {"leftmost from a later pattern", BRE, "b\nab", NO_FLAGS, "xab\n", 0, 1,
       2},
      {"equal starts, longer first", BRE, "ab\na", NO_FLAGS, "ab\n", 0, 0, 2},
      {"equal starts, longer second", BRE, "a\nab", NO_FLAGS, "ab\n", 0, 0, 2},
      {"three patterns", ERE, "c+\nb\nbc+", NO_FLAGS, "abcc\n", 0, 1, 3},
      {"from the middle", BRE, "a", NO_FLAGS, "aXa\n", 1, 2, 1},
      {"from the middle, bytes before seen", BRE, "\\<a", NO_FLAGS, "ba a\n", 1,
       3, 1},
      {"empty match at the start", BRE, "x*", NO_FLAGS, "abc\n", 0, 0, 0},
      {"empty match at the terminator", BRE, "x*", NO_FLAGS, "abc\n", 3, 3, 0},
      {"nothing at the end of the stretch", BRE, "x*", NO_FLAGS, "abc\n", 4,
       NONE, 0},
      {"line rule alone is not applied", BRE, "b", LINE, "abc\n", 0, 1, 1},
      {"word: look further", BRE, "foo", WORD, "foobar foo\n", 0, 7, 3},
      {"word: retry shorter", BRE, "a[^_]*", WORD, "a b_c\n", 0, 0, 1},
      {"word: leftmost word over patterns", BRE, "foo\nbar", WORD,
       "foox bar foo\n", 0, 5, 3},
      {"word: none", BRE, "foo", WORD, "foobar\n", 0, NONE, 0},
      // With both rules, a match covering the rest of the line is taken by
      // its own bounds: 'a' before it is a word byte.
      {"both rules, rest of the line", BRE, "b.*", WORD_LINE, "ab c\n", 1, 1,
       3},
      {"both rules, word inside", BRE, "b", WORD_LINE, "a b c\n", 0, 2, 1},
  };
  run_rows(rows, std::size(rows), VERIFY_EXACT);
}

// Cases that once went wrong, each with what broke.
TEST(VerifyCandidate, FormerFaults) {
  static verify_row const exact_rows[] = {
      // Working out the groups' bounds looped without end in the engine.
      {"nested optional groups under +", ERE, "((b?|.)?)+", NO_FLAGS, "xx\n", 0,
       0, 2},
      {"the same, with -w", ERE, "((b?|.)?)+", WORD, "-_ A-\n", 0, 0, 5},
  };
  run_rows(exact_rows, std::size(exact_rows), VERIFY_EXACT);
  static verify_row const line_rows[] = {
      {"nested optional groups, back-reference", ERE, "((b?|.)?)+\\1", NO_FLAGS,
       "ab\n", 0, 0, 3},
      // The engine's search finds this at 4, where its anchored match
      // fails; the line was rejected.
      {"search and anchored match disagree", BRE, "b*\\B\\(ab\\+b\\+\\)\\?",
       NO_FLAGS, "_-Ab\n", 0, 0, 5},
  };
  run_rows(line_rows, std::size(line_rows), VERIFY_LINE);
}

TEST(VerifyCandidate, ExactModeRepeatsEmptyMatch) {
  compile_regex(BRE, "x*", NO_FLAGS);
  std::string text = "ab\n";
  size_t first = 9, second = 9;
  EXPECT_EQ(regex_execute(text.data(), 3, &first, text.data() + 1), 1u);
  EXPECT_EQ(regex_execute(text.data(), 3, &second, text.data() + 1), 1u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
}

// Within NUL-ended records a 0x0A is an ordinary byte: '.' and negated lists
// match it, and ^ and $ do not match beside it.
TEST(VerifyCandidate, NulEndedRecords) {
  constexpr match_flags NUL_LINES{0, 0, 0, 0};
  struct {
    char const *pattern;
    size_t offset, length;
  } const rows[] = {
      {"a.b", 1, 3},
      {"a[^x]b", 1, 3},
      {"^b", NONE, 0},
      {"a$", NONE, 0},
  };
  std::string text("xa\nb\0", 5);
  for (auto const &row : rows) {
    compile_regex(BRE, row.pattern, NUL_LINES);
    size_t length = 0;
    size_t offset = verify(text.data(), text.data(), text.data() + text.size(),
                           VERIFY_EXACT, &length);
    EXPECT_EQ(offset_text(offset), offset_text(row.offset)) << row.pattern;
    if (offset != NONE) {
      EXPECT_EQ(length, row.length) << row.pattern;
    }
  }
  apply_flags(NO_FLAGS);
}

// Under a UTF-8 locale the engine still treats every byte as a character:
// '.' matches one byte of a two-byte sequence, and a byte that is not valid
// UTF-8.
TEST(VerifyCandidate, SingleByteUnderUtf8) {
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  struct {
    char const *pattern;
    char const *text;
    size_t offset, length;
  } const rows[] = {
      {"a..b",
       "xa\xc3\xa9"
       "b\n",
       1, 4},
      {"a.b",
       "xa\xc3\xa9"
       "b\n",
       NONE, 0},
      {"a.b",
       "a\xff"
       "b\n",
       0, 3},
      {"^.$", "\xc3\xa9\n", NONE, 0},
  };
  for (auto const &row : rows) {
    compile_regex(BRE, row.pattern, NO_FLAGS);
    std::string text = row.text;
    size_t length = 0;
    size_t offset = verify(text.data(), text.data(), text.data() + text.size(),
                           VERIFY_EXACT, &length);
    EXPECT_EQ(offset_text(offset), offset_text(row.offset))
        << row.pattern << " on " << escaped(text);
    if (offset != NONE) {
      EXPECT_EQ(length, row.length);
    }
  }
  use_search(nullptr);
  setlocale(LC_ALL, "C");
}

// In a UTF-8 locale the engine reads characters in the real locale; lorq
// rewrites the brackets it rejects, hides the sequences it reads as
// characters although they are none, and takes only matches between
// characters. Each row gives the exact-mode walk of non-empty matches.
TEST(VerifyCandidate, Utf8Locale) {
  utf8_locale_scope utf8;
  walk_row const rows[] = {
      {"dot is a character", BRE, "a.", NO_FLAGS, "xa\xc3\xa9", "1+3 "},
      {"range of two-byte ends", BRE, "[\xc3\xa0-\xc3\xbf]", NO_FLAGS,
       "x\xc3\xa9\xc3\x89", "1+2 "},
      {"range of three-byte ends", ERE, "[\xe2\x82\xa0-\xe2\x82\xbf]+",
       NO_FLAGS, "\xe2\x82\xac\xe2\x82\xa4$", "0+6 "},
      {"range from ASCII across", BRE, "[y-\xc3\xa9]*", NO_FLAGS,
       "xyz\x7f\xc3\xa9\xc3\xaa", "1+5 "},
      {"negated range", BRE, "[^\xce\xb1-\xcf\x89]", NO_FLAGS,
       "\xce\xb2\xcf\x89\xce\x91", "4+2 "},
      {"range under -i", BRE, "[\xce\xb1-\xcf\x89]", FOLD, "\xce\x94x", "0+2 "},
      {"collating symbol", BRE, "[[.\xc3\xa9.]]", NO_FLAGS, "e\xc3\xa9",
       "1+2 "},
      {"range to a collating symbol", BRE, "[a-[.\xc3\xa9.]]", NO_FLAGS,
       "\xc3\xaa\xc3\xa9", "2+2 "},
      {"awk escapes in a list", AWK_SYNTAX_WORD, "[\\]-\xc3\xa9]", NO_FLAGS,
       "\\]\xc3\xa9", "1+1 2+2 "},
      {"surrogate is no character", BRE, "a.b", NO_FLAGS,
       "a\xed\xa0\x80"
       "b",
       ""},
      {"surrogate is no character for .*", BRE, "a.*b", NO_FLAGS,
       "ab\xed\xa0\x80"
       "b",
       "0+2 "},
      {"past U+10FFFF is no character", BRE, "a[^x]b", NO_FLAGS,
       "a\xf4\x90\x80\x80"
       "b",
       ""},
      {"a lone lead byte is no character", BRE, "a.b", NO_FLAGS,
       "a\xc3"
       "b",
       ""},
      {"invalid byte in the pattern, alone in the text", BRE, "\xc3", NO_FLAGS,
       "\xc3\xa9\xc3x", "2+1 "},
      {"continuation byte in the pattern", BRE, "\xa9", NO_FLAGS,
       "\xc3\xa9\xa9", "2+1 "},
      {"no end inside a character", BRE, "a\xc3", NO_FLAGS, "a\xc3\xa9 a\xc3",
       "4+2 "},
      {"shorter match at a boundary", BRE, "a\xc3*", NO_FLAGS, "a\xc3\xa9",
       "0+1 "},
      {"-i on a two-byte letter", BRE, "caf\xc3\xa9", FOLD, "CAF\xc3\x89",
       "0+5 "},
      {"-w beside a two-byte letter", BRE, "ngstr\xc3\xb6m", WORD,
       "\xc3\x85ngstr\xc3\xb6m ngstr\xc3\xb6m", "11+8 "},
      {"-w after a letter, retry shorter", BRE, "ab*", WORD, "abb\xc3\xa9 ab",
       "6+2 "},
      {"-w beside an invalid byte", BRE, "ngstr\xc3\xb6m", WORD,
       "\xc3ngstr\xc3\xb6m", "1+8 "},
      {"-x on multibyte text", BRE, "\xc3\xa9*", LINE, "\xc3\xa9\xc3\xa9",
       "0+4 "},
  };
  expect_walks(rows);
  use_search(nullptr);
}

// A range whose ends are reversed by code point is the engine's usual
// error, as an ASCII one is.
TEST(VerifyCandidate, ReversedMultibyteRangeInUtf8Locale) {
  utf8_locale_scope utf8;
  apply_flags(NO_FLAGS);
  matcher_compiled compiled{};
  std::string error;
  std::string const pattern = "[\xc3\xbf-\xc3\xa0]";
  EXPECT_FALSE(regex_matcher_compile(pattern.data(), pattern.size(), BRE,
                                     &compiled, &error));
  EXPECT_EQ(error, "Invalid range end");
  EXPECT_EQ(compiled.regex, nullptr);
}

}  // namespace
