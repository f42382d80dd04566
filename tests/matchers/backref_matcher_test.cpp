// The bounded matcher of back-reference pieces: its translations of the
// syntaxes' corner cases, its answers against the C library's unbounded
// matcher over random patterns (line selection and the exact-mode walk the
// line output makes, under every rule), and its bound through the program.
#include "src/matchers/backref_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/support/run_lorq.h"

namespace {

uint32_t const B = BASIC_SYNTAX_WORD, E = EXTENDED_SYNTAX_WORD;

// What verify_candidate says of every line of text: "L" for a selected
// line, then "start+length " per match of the exact-mode walk, empty
// matches included.
std::string verdicts(std::string text) {
  std::string out;
  char *s = text.data();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(char(line_end_byte), at) + 1;
    size_t length;
    if (verify(s + at, s + at, s + end, VERIFY_LINE, &length) != MATCH_NONE)
      out += "L";
    out +=
        library_walk(text.substr(at, end - 1 - at), line_end_byte, false) + "|";
    at = end;
  }
  return out;
}

}  // namespace

TEST(BackrefMatcher, Translations) {
  struct row {
    uint32_t syntax;
    char const *piece;
    char const *want;  // null: left to the C library's matcher
  } const rows[] = {
      {B, "\\(a\\)\\1", "(a)\\g{1}"},
      {B, "*a\\(*b\\)\\1", "\\x2aa(\\x2ab)\\g{1}"},
      {B, "^*\\(x\\)\\1", "^\\x2a(x)\\g{1}"},
      {B, "a^b$c\\(d$\\)\\1$", "a\\x5eb\\x24c(d$)\\g{1}$"},
      {B, "\\(a\\{,3\\}\\)\\1\\{2\\}", "(a{0,3})\\g{1}{2}"},
      {B, "\\([]a-]\\)\\1", "([\\x2d\\x5d\\x61])\\g{1}"},
      {B, "\\([^a]\\)\\1", "([\\x00-\\x09\\x0b-\\x60\\x62-\\xff])\\g{1}"},
      {B, "\\([[:alpha:][.-.]-z]\\)\\1", "([\\x2d-\\x7a])\\g{1}"},
      {B, "\\(\\<a\\>\\)\\1.", "(\\b(?=\\w)a\\b(?<=\\w))\\g{1}[^\\x0a]"},
      {B, "\\(a\\|b+\\)\\1\\+", "(a|b\\x2b)\\g{1}+"},
      {E, "(a|b+)\\1{2,}", "(a|b+)\\g{1}{2,}"},
      {E, "(a)\\10", "(a)\\g{1}0"},
      {E, "(a\\()\\1", "(a\\x28)\\g{1}"},
      {E, "(a)*(b)\\2", "(a)*(b)\\g{2}"},
      {E, "(a)*\\1", nullptr},
      {E, "((a)b)+\\2", nullptr},
      {E, "(a)(b\\1)?", nullptr},
      {B, "\\(a\\)**\\1", nullptr},
      {E, "(a)+?\\1", nullptr},
      {E, "(*a)\\1", nullptr},
      {B, "\\`\\(a\\)\\1\\'", "\\A(a)\\g{1}\\z"},
      {B, "\\([[.ab.]]\\)\\1", nullptr},
  };
  for (auto const &r : rows) {
    std::string out;
    bool backref;
    bool ok = translate_posix_piece(r.piece, strlen(r.piece), r.syntax, false,
                                    &out, &backref);
    if (!r.want) {
      EXPECT_FALSE(ok) << r.piece << " gave " << out;
      continue;
    }
    EXPECT_TRUE(ok && backref) << r.piece;
    EXPECT_EQ(out, r.want) << r.piece;
  }
  std::string out;
  bool backref;
  // Under -i the C library's own members, kept from a second folding.
  ASSERT_TRUE(translate_posix_piece("\\([[:upper:]]\\)\\1", 17, B, true, &out,
                                    &backref));
  EXPECT_EQ(out, "((?-i:[\\x41-\\x5a\\x61-\\x7a]))\\g{1}");
}

TEST(BackrefMatcher, AgreesWithTheCLibrary) {
  std::mt19937 rng(20261224);
  static match_flags const flag_sets[] = {
      NO_FLAGS,  WORD,      LINE,         WORD_LINE,   FOLD,
      {1, 0, 1}, {1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}};
  // Cases the random ones rarely reach: under -w a longest end that fails
  // with a shorter one that passes, an empty match only at a start with
  // nothing longer, a reference that must repeat folded text, records that
  // hold 0x0A.
  struct fixed_case {
    uint32_t syntax;
    char const *pattern;
    match_flags flags;
    std::string text;
  } const fixed_cases[] = {
      {B, "\\(a\\)\\1-\\?b\\?", WORD, "aa-bc aa-b\n-aa-\n"},
      {E, "(a)\\1-?b?", WORD_LINE, "aa-b\naa-bc\n"},
      {B, "\\(a*\\)b\\1", WORD, "b ab_ aba\n-b-\n"},
      {B, "\\([ab]\\)\\1", FOLD, "aA bB ab\n"},
      {B, "\\([^b]\\)\\1", {0, 0, 0, 0}, std::string("a\n\nb\0", 6)},
  };
  for (auto const &c : fixed_cases) {
    std::string text = c.text;
    std::string bounded, unbounded;
    compile_regex(c.syntax, c.pattern, c.flags);
    bounded = verdicts(text);
    TESTING_ONLY_regex_matcher_unbounded_backrefs(true);
    compile_regex(c.syntax, c.pattern, c.flags);
    unbounded = verdicts(text);
    TESTING_ONLY_regex_matcher_unbounded_backrefs(false);
    EXPECT_EQ(bounded, unbounded) << c.pattern << " on " << escaped(text);
  }
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    uint32_t syntax = round % 2 ? E : B;
    bool const basic = syntax == B;
    pattern_generator gen{rng, syntax, {}, 0};
    gen.anchors_in_groups = round % 3 == 0;
    gen.back_references = false;
    // A first group, perhaps repeated, and references to it around the
    // generator's expressions (whose own groups number from 2).
    static char const *const before[] = {"", "", "a", "[ab]", "^", "b*"};
    static char const *const repeats[] = {"",  "",      "*",  "+",
                                          "?", "{0,2}", "{2}"};
    static char const *const after[] = {"", "", "$", "b", "a*", "\\>"};
    std::string repeat = repeats[rng() % std::size(repeats)];
    if (basic && !repeat.empty() && repeat != "*")
      repeat = repeat[0] == '{'
                   ? "\\" + repeat.substr(0, repeat.size() - 1) + "\\}"
                   : "\\" + repeat;
    std::string joined = std::string(before[rng() % std::size(before)]) +
                         (basic ? "\\(" : "(") + gen.expression(1) +
                         (basic ? "\\)" : ")") + repeat;
    if (rng() % 2)
      joined +=
          (basic ? "\\(" : "(") + gen.expression(1) + (basic ? "\\)" : ")");
    joined += "\\1";
    if (rng() % 3 == 0) joined += "\\1";
    joined += after[rng() % std::size(after)];
    if (rng() % 4 == 0) joined += "\n" + gen.expression(0);
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    std::vector<std::string> texts;
    for (int t = 0; t < 3; ++t) texts.push_back(random_text(rng, flags.eol));
    std::string bounded, unbounded;
    compile_regex(syntax, joined, flags);
    for (auto const &t : texts) bounded += verdicts(t);
    TESTING_ONLY_regex_matcher_unbounded_backrefs(true);
    compile_regex(syntax, joined, flags);
    for (auto const &t : texts) unbounded += verdicts(t);
    TESTING_ONLY_regex_matcher_unbounded_backrefs(false);
    EXPECT_EQ(bounded, unbounded)
        << escaped(joined) << " flags " << flags.word << flags.line
        << flags.fold << int(flags.eol) << " on " << escaped(texts[0])
        << escaped(texts[1]) << escaped(texts[2]);
    compared++;
  }
  EXPECT_GT(compared, 500);
  apply_flags(NO_FLAGS);
  use_search(nullptr);
}

// In a UTF-8 locale the bounded matcher reads characters: references to
// multibyte text, folded references, brackets by code point, word
// operators beside invalid bytes (no word characters). Each row gives the
// exact-mode walk of non-empty matches.
TEST(BackrefMatcher, Utf8Locale) {
  utf8_locale_scope utf8;
  walk_row const rows[] = {
      {"two-byte text", B, "\\(\xc3\xa9\\)\\1", NO_FLAGS,
       "x\xc3\xa9\xc3\xa9\xc3\xa9", "1+4 "},
      {"dot takes a character", B, "\\(.\\)\\1", NO_FLAGS, "a\xc3\xa9\xc3\xa9",
       "1+4 "},
      {"three- and four-byte text", E, "(.)(.)\\2\\1", NO_FLAGS,
       "\xe2\x82\xac\xf0\x9d\x92\x9c\xf0\x9d\x92\x9c\xe2\x82\xac", "0+14 "},
      {"not the same character", B, "\\(.\\)\\1", NO_FLAGS, "\xc3\xa9\xc3\xa8",
       ""},
      {"invalid bytes match no dot", B, "\\(.\\)\\1", NO_FLAGS, "\xc3\xc3", ""},
      {"surrogates match no dot", B, "\\(..*\\)\\1", NO_FLAGS,
       "\xed\xa0\x80\xed\xa0\x80", ""},
      {"range of two-byte ends", B, "\\([\xc3\xa0-\xc3\xbf]\\)\\1", NO_FLAGS,
       "\xc3\xbf\xc3\xbf\xc3\x80\xc3\x80", "0+4 "},
      {"negated bracket", B, "\\([^a]\\)\\1", NO_FLAGS,
       "\xce\xb1\xce\xb1\xff\xff", "0+4 "},
      {"class", B, "\\([[:alpha:]]\\)\\1", NO_FLAGS, "\xc3\x9f\xc3\x9f",
       "0+4 "},
      {"-i on the reference", B, "\\(\xc3\xa9\\)\\1", FOLD, "\xc3\xa9\xc3\x89",
       "0+4 "},
      {"-i, sigma", B, "\\(\xcf\x83\\)\\1", FOLD, "\xce\xa3\xcf\x83", "0+4 "},
      {"-i, literal i takes the dotless i", B, "\\(x\\)i\\1", FOLD,
       "x\xc4\xb1X", "0+4 "},
      {"-i, the Kelvin sign is only itself", B, "\\(a\\)k\\1", FOLD,
       "a\xe2\x84\xaa"
       "a aKa",
       "6+3 "},
      {"\\w is a word character", B, "\\(\\w\\)\\1", NO_FLAGS,
       "\xe2\x82\xac\xe2\x82\xac\xc3\xb6\xc3\xb6", "6+4 "},
      {"word start beside an invalid byte", B, "\\<\\(\xc3\xa9\\)\\1", NO_FLAGS,
       "a\xc3\xa9\xc3\xa9\xff\xc3\xa9\xc3\xa9", "6+4 "},
      {"word operator beside an invalid byte", B, "\\bngstr\xc3\xb6m", NO_FLAGS,
       "\xc3ngstr\xc3\xb6m \xc3\x85ngstr\xc3\xb6m", "1+8 "},
      {"word end before an invalid byte", B, "x\\>", NO_FLAGS, "x\xc3 xy",
       "0+1 "},
      // Under -i the escapes of operators stay operators.
      {"-i, \\w and a reference", B, "\\(\\w\\)\\1", FOLD, "w \xc3\xa9\xc3\x89",
       "2+4 "},
      {"-i, a word operator", E, "\\bx", FOLD, "ax X", "3+1 "},
      // The word characters' definition comes after the piece's groups.
      {"word operators around groups", E, "\\<(a)(b)\\>-\\2\\1\\b", NO_FLAGS,
       "ab-ba xab-ba ab-bax", "0+5 "},
      {"-i, word operators around a reference", E, "\\b(\xc3\xa9)\\B.\\1", FOLD,
       "\xc3\xa9\xc3\xa9\xc3\x89 \xc3\xa9-\xc3\xa9", "0+6 "},
      {"-w beside a two-byte letter", B, "\\(\xc3\xb6\\)\\1", WORD,
       "\xc3\xb6\xc3\xb6x \xc3\xb6\xc3\xb6", "6+4 "},
  };
  expect_walks(rows);
  use_search(nullptr);
}

TEST(BackrefMatcher, BoundThroughTheProgram) {
  // The C library's matcher took minutes on a line of a thousand a's for
  // '\(a*\)*\1' (its work grows as the cube of the line); each run now ends
  // in a moment with the answer or the bound's message.
  std::string const a1000(1000, 'a');
  std::string const limit = "lorq: exceeded back-reference matching limit\n";
  std::string pairs;
  for (int i = 0; i < 500; i++) pairs += "aa\n";
  struct row {
    std::vector<std::string> args;
    std::string input, out, err;
    int status;
  } const rows[] = {
      {{"-c", "\\(a*\\)*\\1"}, a1000, "", limit, 2},
      {{"-o", "\\(a*\\)*\\1"}, a1000, "", limit, 2},
      {{"-c", "-w", "\\(a*\\)*\\1"}, a1000, "", limit, 2},
      {{"-c", "\\(a*\\)*\\1"}, std::string(200, 'a'), "1\n", "", 0},
      {{"-c", "-x", "\\(a*\\)*b\\1"}, a1000, "0\n", "", 1},
      {{"-c", "\\(a\\|b\\)*\\1"}, std::string(200, 'b'), "1\n", "", 0},
      {{"-c", "\\(a\\|b\\)*\\1"}, a1000, "", limit, 2},
      {{"-c", "\\(ab*\\)\\1"}, a1000, "1\n", "", 0},
      {{"-c", "-x", "\\(ab*\\)\\1"}, a1000, "0\n", "", 1},
      {{"-o", "-E", "(a)\\1"}, a1000, pairs, "", 0},
      {{"-c", "-E", "(a)(b*)a\\2\\1$"}, a1000, "1\n", "", 0},
  };
  for (auto const &r : rows) {
    lorq_run run = run_lorq(r.args, r.input + "\n");
    std::string what = r.args[r.args.size() - 2] + " " + r.args.back();
    EXPECT_EQ(run.out, r.out) << what;
    EXPECT_EQ(run.err, r.err) << what;
    EXPECT_EQ(run.status, r.status) << what;
  }
}
