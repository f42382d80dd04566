// The lexer's token streams under the three syntax words, with and without
// case folding, and its error messages. Streams are compared through
// dump_lexer (tests/dfa/dump.h describes the notation).
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/dfa/dump.h"

namespace {

// Whether the lexer, started under the current settings, takes the
// collation for complex.
int collation_seen() {
  dfa_automaton d;
  dfa_compile_state cs = test_state(&d);
  lex_start(&cs, "a", 1);
  dfa_release_front(&d);
  return cs.collation_is_complex;
}

struct lexer_case {
  char const *word;
  int fold;
  std::string pattern;
  char const *tokens;
};

void run_lexer_cases(std::span<lexer_case const> cases) {
  for (lexer_case const &c : cases) {
    test_syntax_setup(c.word, c.fold);
    EXPECT_EQ(dump_lexer(c.pattern), c.tokens)
        << c.word << (c.fold ? " folded" : "") << " pattern: " << c.pattern;
  }
}

TEST(DfaLexer, OperatorsInContext) {
  static lexer_case const cases[] = {
      {"lorq", 0, "a*", "a STAR"},
      {"lorq", 0, "*a", "* a"},
      {"lorq", 0, "\\(*a\\)", "LP * a RP"},
      {"lorq", 0, "a\\|*b", "a OR * b"},
      {"lorq", 0, "a\\+", "a PLUS"},
      {"lorq", 0, "a+", "a +"},
      {"lorq", 0, "a\\?", "a QM"},
      {"lorq", 0, "a?", "a ?"},
      {"lorq", 0, "\\+a", "+ a"},
      {"lorq", 0, "a\\|b", "a OR b"},
      {"lorq", 0, "a|b", "a | b"},
      {"lorq", 0, "(a)", "( a )"},
      {"lorq", 0, "a\nb", "a OR b"},
      {"lorq", 0, "a\\*", "a *"},
      {"elorq", 0, "*a", "STAR a"},
      {"elorq", 0, "a+", "a PLUS"},
      {"elorq", 0, "a\\+", "a +"},
      {"elorq", 0, "a?b", "a QM b"},
      {"elorq", 0, "(a|b)", "LP a OR b RP"},
      {"elorq", 0, "\\(a\\|b\\)", "( a | b )"},
      {"elorq", 0, "a)", "a RP"},
      {"elorq", 0, "a\nb", "a OR b"},
      {"awk", 0, "a)", "a )"},
      {"awk", 0, "(a))", "LP a RP )"},
      {"awk", 0, "a\nb", "a \\x0a b"},
      {"awk", 0, "a|b", "a OR b"},
  };
  run_lexer_cases(cases);
}

TEST(DfaLexer, Anchors) {
  static lexer_case const cases[] = {
      // An anchor does not take the operand's place, so * stays a byte.
      {"lorq", 0, "^*", "BOL *"},
      {"lorq", 0, "a^b", "a ^ b"},
      {"lorq", 0, "a$b", "a $ b"},
      {"lorq", 0, "a$", "a EOL"},
      {"lorq", 0, "a$\\|b", "a EOL OR b"},
      {"lorq", 0, "a$\nb", "a EOL OR b"},
      {"lorq", 0, "\\(a$\\)", "LP a EOL RP"},
      // The look-ahead is textual: this \) closes no group.
      {"lorq", 0, "a$\\)", "a EOL RP"},
      {"lorq", 0, "a$)", "a $ )"},
      {"lorq", 0, "\\(^a\\)", "LP BOL a RP"},
      {"lorq", 0, "a\\|^b", "a OR BOL b"},
      {"lorq", 0, "a\n^b", "a OR BOL b"},
      {"lorq", 0, "\\^a\\$", "^ a $"},
      {"lorq", 0, "\\`a\\'", "BOL a EOL"},
      {"lorq", 0, "x\\`", "x BOL"},
      {"elorq", 0, "a^b", "a BOL b"},
      {"elorq", 0, "a$b", "a EOL b"},
      {"awk", 0, "a$b", "a EOL b"},
  };
  run_lexer_cases(cases);
}

// An anchor cannot be repeated: what follows it starts a new operand, as
// the C library reads it. Without independent operators a `*` there is a
// byte; with them an operator with nothing to repeat is dropped, and so is
// the brace of an interval, whose counts become bytes.
TEST(DfaLexer, OperatorsWhereAnOperandStarts) {
  static lexer_case const cases[] = {
      {"lorq", 0, "a\\>*", "a EOW *"},
      {"lorq", 0, "a\\b\\+", "a WB +"},
      {"lorq", 0, "a\\>\\{2\\}", "a EOW { 2 }"},
      {"lorq", 0, "\\(^*a\\)", "LP BOL * a RP"},
      {"awk", 0, "a^*", "a BOL *"},
      {"awk", 0, "a$+", "a EOL +"},
      {"elorq", 0, "^*", "BOL"},
      {"elorq", 0, "^**a", "BOL a"},
      {"elorq", 0, "a$*", "a EOL"},
      {"elorq", 0, "\\<+a", "BOW a"},
      {"elorq", 0, "a\\b?c", "a WB c"},
      {"elorq", 0, "(^)*a", "LP BOL RP STAR a"},
      {"elorq", 0, "{1}a", "1 } a"},
      {"elorq", 0, "{abc", "a b c"},
      {"elorq", 0, "x({1}a)", "x LP 1 } a RP"},
      {"elorq", 0, "a|{1}b", "a OR 1 } b"},
      {"elorq", 0, "^{2}a", "BOL 2 } a"},
      // At the start of a pattern, group or alternative an operator still
      // comes out; the parser gives it an empty operand, which is the same.
      {"elorq", 0, "*a", "STAR a"},
      {"elorq", 0, "(+a)", "LP PLUS a RP"},
  };
  run_lexer_cases(cases);
}

TEST(DfaLexer, Intervals) {
  static lexer_case const cases[] = {
      {"lorq", 0, "a\\{2,3\\}", "a {2,3}"},
      {"lorq", 0, "a\\{2\\}", "a {2,2}"},
      {"lorq", 0, "a\\{2,\\}", "a {2,}"},
      {"lorq", 0, "a\\{0\\}", "a {0,0}"},
      {"lorq", 0, "a{2}", "a { 2 }"},
      // Where an operand is expected, \{ is an ordinary brace.
      {"lorq", 0, "\\{2\\}", "{ 2 }"},
      {"elorq", 0, "a{2,}", "a {2,}"},
      {"elorq", 0, "a{2,3}", "a {2,3}"},
      {"elorq", 0, "a{3}", "a {3,3}"},
      {"elorq", 0, "a{0,0}", "a {0,0}"},
      {"elorq", 0, "a{32767}", "a {32767,32767}"},
      // No lower count before the comma is a count of 0, as the C library
      // reads it.
      {"elorq", 0, "a{,3}", "a {0,3}"},
      {"elorq", 0, "a{,}", "a {0,}"},
      {"lorq", 0, "a\\{,3\\}", "a {0,3}"},
      {"lorq", 0, "a\\{,\\}", "a {0,}"},
      {"elorq", 0, "a{}", "a { }"},
      {"elorq", 0, "a{1", "a { 1"},
      {"elorq", 0, "a{1,", "a { 1 ,"},
      {"elorq", 0, "a{", "a {"},
      {"elorq", 0, "a{2,1}", "a { 2 , 1 }"},
      {"elorq", 0, "a{40000}", "a { 4 0 0 0 0 }"},
      {"elorq", 0, "a{2,40000}", "a { 2 , 4 0 0 0 0 }"},
      {"elorq", 0, "a{x}", "a { x }"},
      {"elorq", 0, "a\\{2\\}", "a { 2 }"},
      {"elorq", 0, "{2}", "2 }"},
      {"awk", 0, "a{2}", "a { 2 }"},
  };
  run_lexer_cases(cases);
}

TEST(DfaLexer, Escapes) {
  static lexer_case const cases[] = {
      {"lorq", 0, "\\\\", "\\\\"},
      {"lorq", 0, "\\\\*", "\\\\ STAR"},
      {"lorq", 0, "\\.", "."},
      {"lorq", 0, "\\a", "a"},
      {"lorq", 0, "\\[", "["},
      {"lorq", 0, "\\1\\9", "BACKREF BACKREF"},
      {"lorq", 0, "\\0", "0"},
      {"lorq", 0, "\\<a\\>", "BOW a EOW"},
      {"lorq", 0, "\\ba\\B", "WB a NWB"},
      {"lorq", 0, "\\w", "[0-9A-Z_a-z]"},
      {"lorq", 0, "\\W", "[^0-9A-Z_a-z]"},
      {"lorq", 0, "\\s", "[\\x09-\\x0d\\x20]"},
      {"lorq", 0, "\\S", "[^\\x09-\\x0d\\x20]"},
      // A back-reference is an operand: the * after it is an operator.
      {"lorq", 0, "\\(a\\)\\1*", "LP a RP BACKREF STAR"},
      {"lorq", 0, std::string("a\\\0b", 4), "a \\x00 b"},
      {"elorq", 0, "\\1", "BACKREF"},
      {"awk", 0, "\\1", "1"},
      {"awk", 0, "\\w\\W\\s\\S", "w W s S"},
      {"awk", 0, "\\<\\>\\b\\B", "< > b B"},
      {"awk", 0, "\\`\\'", "` '"},
  };
  run_lexer_cases(cases);
}

TEST(DfaLexer, DotAndBrackets) {
  static lexer_case const cases[] = {
      {"lorq", 0, ".", "[^\\x0a]"},
      {"awk", 0, ".", "[^\\x00]"},
      {"lorq", 0, "[]a]", "[\\]a]"},
      // A negated bracket never holds the line end under these bits.
      {"lorq", 0, "[^]a]", "[^\\x0a\\]a]"},
      {"awk", 0, "[^]a]", "[^\\]a]"},
      {"lorq", 0, "[a-]", "[\\-a]"},
      {"lorq", 0, "[-a]", "[\\-a]"},
      {"lorq", 0, "[a-c-e]", "[\\-a-ce]"},
      {"lorq", 0, "[z-a]", "[]"},
      {"lorq", 0, "[a-a]", "[a]"},
      {"lorq", 0, "[\\x]", "[\\\\x]"},
      {"lorq", 0, "[a\\-z]", "[\\\\-z]"},
      {"awk", 0, "[a\\-z]", "[\\-az]"},
      {"awk", 0, "[\\]]", "[\\]]"},
      {"awk", 0, "[a-\\]]", "[]"},
      {"awk", 0, "[\\]-a]", "[\\]-a]"},
      {"lorq", 0, "[[:alpha:]]", "[A-Za-z]"},
      {"lorq", 0, "[[:digit:]x]", "[0-9x]"},
      {"lorq", 0, "[^[:alnum:]_]", "[^\\x0a0-9A-Z_a-z]"},
      {"lorq", 0, "[[:upper:][:space:]]", "[\\x09-\\x0d\\x20A-Z]"},
      {"lorq", 0, "[[:lower:]]", "[a-z]"},
      {"lorq", 0, "[[:xdigit:]]", "[0-9A-Fa-f]"},
      {"lorq", 0, "[[:blank:]]", "[\\x09\\x20]"},
      {"lorq", 0, "[[:cntrl:]]", "[\\x00-\\x1f\\x7f]"},
      {"lorq", 0, "[[:print:]]", "[\\x20-~]"},
      {"lorq", 0, "[[:graph:][:punct:]]", "[!-~]"},
      // A `:` not followed by `]` is part of the class name.
      {"lorq", 0, "[[]", "[[]"},
      {"lorq", 0, "[:]", "[:]"},
      {"lorq", 0, "[::]", "[:]"},
      {"lorq", 0, "[:a]", "[:a]"},
      {"lorq", 0, "[a:]", "[:a]"},
      {"lorq", 0, "[:a-c:]", "[:a-c]"},
      {"lorq", 0, "[:[:digit:]:]", "[0-:]"},
      {"awk", 0, "[[:alpha:]]", "[A-Za-z]"},
      {"lorq", 0, std::string("[\0a]", 4), "[\\x00a]"},
      {"lorq", 0, "[\n]", "[\\x0a]"},
  };
  run_lexer_cases(cases);
}

// Collating symbols [.x.] and equivalence classes [=x=] of one byte are that
// byte; a symbol may be a range end, a class may not start a range. Symbols
// of several bytes leave the bracket to the C library's engine.
TEST(DfaLexer, BracketSymbols) {
  static lexer_case const cases[] = {
      {"lorq", 0, "a[[.-.]]c", "a [\\-] c"},
      {"lorq", 0, "a[[.x.]]", "a [x]"},
      {"lorq", 0, "a[[.].]]b", "a [\\]] b"},
      {"lorq", 0, "a[[=b=]]c", "a [b] c"},
      {"lorq", 0, "[^[.a.]b]", "[^\\x0aab]"},
      {"lorq", 0, "[[=a=]b]", "[ab]"},
      {"lorq", 0, "[][.-.]-0]", "[\\--0\\]]"},
      {"lorq", 0, "[c[.].]d]", "[\\]cd]"},
      {"lorq", 0, "[[=*=]][[=\\=]][[=]=]][[===]][[...]]",
       "[*] [\\\\] [\\]] [=] [.]"},
      {"lorq", 0, "[[.a.]-c][x-[.z.]]", "[a-c] [x-z]"},
      {"lorq", 0, "[[=a=]-]", "[\\-a]"},
      {"lorq", 0, "[[.[.]]", "[[]"},
      {"elorq", 0, "[[.^.]a]", "[\\^a]"},
      // A backslash inside a symbol is its byte, even where it escapes.
      {"awk", 0, "[[.\\.]]", "[\\\\]"},
      {"lorq", 1, "[[=a=]]", "[Aa]"},
      {"lorq", 1, "[[.B.]-[.D.]]", "[B-Db-d]"},
      // Folded ranges compare in upper case, as the C library's engine does.
      {"lorq", 1, "[[.-.]-a]", "[\\--Aa]"},
      {"lorq", 0, "a[[.xy.]]", "a BACKREF"},
      {"lorq", 0, "[^[=ab=]c]", "BACKREF"},
      {"lorq", 0, "[a-[.yz.]]*", "BACKREF STAR"},
      {"lorq", 0, "[[..]]", "BACKREF"},
  };
  run_lexer_cases(cases);
}

TEST(DfaLexer, CaseFolding) {
  static lexer_case const cases[] = {
      {"lorq", 1, "a", "[Aa]"},
      {"lorq", 1, "Q", "[Qq]"},
      {"lorq", 1, "1", "1"},
      {"lorq", 1, "\\a", "[Aa]"},
      {"lorq", 1, "[[:upper:]]", "[A-Za-z]"},
      {"lorq", 1, "[[:lower:]]", "[A-Za-z]"},
      {"lorq", 1, "[A-C]", "[A-Ca-c]"},
      {"lorq", 1, "[a-c]", "[A-Ca-c]"},
      {"lorq", 1, "[^a]", "[^\\x0aAa]"},
      // Ranges are folded by their ends' lower case.
      {"lorq", 1, "[Z-a]", "[]"},
      {"lorq", 1, "\\w", "[0-9A-Z_a-z]"},
      {"lorq", 1, "\\W", "[^0-9A-Z_a-z]"},
      {"lorq", 1, "\\s", "[\\x09-\\x0d\\x20]"},
      {"lorq", 1, "[[:digit:]]", "[0-9]"},
      {"lorq", 1, "\\b", "WB"},
      {"lorq", 1, ".", "[^\\x0a]"},
  };
  run_lexer_cases(cases);
}

// Each syntax bit on its own: the same patterns lexed with and without it.
TEST(DfaLexer, EachSyntaxBit) {
  struct bit_case {
    uint32_t bits;
    std::string pattern;
    char const *tokens;
  };
  static bit_case const cases[] = {
      {0, "[\\]]", "[\\\\] ]"},
      {RE_BACKSLASH_ESCAPE_IN_LISTS, "[\\]]", "[\\]]"},
      {0, "a+b?", "a PLUS b QM"},
      {0, "a\\+", "a +"},
      {RE_BK_PLUS_QM, "a+b?", "a + b ?"},
      {RE_BK_PLUS_QM, "a\\+b\\?", "a PLUS b QM"},
      {0, "[[:digit:]]", "[:[dgit] ]"},
      {RE_CHAR_CLASSES, "[[:digit:]]", "[0-9]"},
      {0, "a^b$c", "a ^ b $ c"},
      {RE_CONTEXT_INDEP_ANCHORS, "a^b$c", "a BOL b EOL c"},
      {0, "*a", "* a"},
      {RE_CONTEXT_INDEP_OPS, "*a", "STAR a"},
      {0, ".", "[^\\x0a]"},
      {RE_DOT_NEWLINE, ".", "[^]"},
      {RE_DOT_NOT_NULL, ".", "[^\\x00\\x0a]"},
      {RE_DOT_NEWLINE | RE_DOT_NOT_NULL, ".", "[^\\x00]"},
      {0, "[^a]", "[^a]"},
      {RE_HAT_LISTS_NOT_NEWLINE, "[^a]", "[^\\x0aa]"},
      {RE_HAT_LISTS_NOT_NEWLINE, "[a]", "[a]"},
      {0, "a\\{2\\}", "a { 2 }"},
      {RE_INTERVALS, "a\\{2\\}", "a {2,2}"},
      {RE_NO_BK_VBAR | RE_NEWLINE_ALT, "a+b|c\nd", "a PLUS b OR c OR d"},
      {RE_LIMITED_OPS | RE_NO_BK_VBAR | RE_NEWLINE_ALT, "a+b|c\nd",
       "a + b | c \\x0a d"},
      {RE_LIMITED_OPS | RE_BK_PLUS_QM, "a\\+b\\?c\\|d", "a + b ? c | d"},
      {0, "a\nb", "a \\x0a b"},
      {RE_NEWLINE_ALT, "a\nb", "a OR b"},
      {RE_NEWLINE_ALT, "a\\\nb", "a \\x0a b"},
      {RE_INTERVALS | RE_NO_BK_BRACES, "a{2}", "a {2,2}"},
      {RE_INTERVALS | RE_NO_BK_BRACES, "a\\{2\\}", "a { 2 }"},
      {0, "\\(a\\)(b)", "LP a RP ( b )"},
      {RE_NO_BK_PARENS, "\\(a\\)(b)", "( a ) LP b RP"},
      {0, "\\1", "BACKREF"},
      {RE_NO_BK_REFS, "\\1", "1"},
      {0, "a\\|b|c", "a OR b | c"},
      {RE_NO_BK_VBAR, "a\\|b|c", "a | b OR c"},
      {RE_NO_BK_PARENS, "a)", "a RP"},
      {RE_NO_BK_PARENS | RE_UNMATCHED_RIGHT_PAREN_ORD, "a)", "a )"},
      {RE_NO_BK_PARENS | RE_UNMATCHED_RIGHT_PAREN_ORD, "(a))", "LP a RP )"},
      {0, "\\w\\<\\`", "[0-9A-Z_a-z] BOW BOL"},
      {DFA_NO_EXTENSION_OPS, "\\w\\<\\`", "w < `"},
      // Case folding comes from the syntax's fold alone.
      {RE_ICASE, "a", "a"},
  };
  for (bit_case const &c : cases) {
    test_syntax_setup("lorq", 0);
    test_syntax().syntax_bits = c.bits;
    EXPECT_EQ(dump_lexer(c.pattern), c.tokens)
        << "bits 0x" << std::hex << c.bits << " pattern: " << c.pattern;
  }
}

TEST(DfaLexer, LineEndByteNul) {
  test_syntax_setup("lorq", 0, '\0');
  EXPECT_EQ(dump_lexer("."), "[^\\x00]");
  EXPECT_EQ(dump_lexer("[^a]"), "[^\\x00a]");
  test_syntax_setup("elorq", 0, '\0');
  EXPECT_EQ(dump_lexer("\n"), "OR");
}

TEST(DfaLexer, EqualSetsShareOneCode) {
  test_syntax_setup("lorq", 1);
  dfa_automaton d;
  dfa_compile_state cs = test_state(&d);
  std::string const pattern = "[ab][ba]a[Aa].x.";
  lex_start(&cs, pattern.data(), pattern.size());
  int const first = next_token(&cs);
  EXPECT_EQ(next_token(&cs), first);
  int const fold_a = next_token(&cs);
  EXPECT_NE(fold_a, first);
  EXPECT_EQ(next_token(&cs), fold_a);
  int const dot = next_token(&cs);
  EXPECT_EQ(next_token(&cs), CSET_BASE + 3);  // x
  EXPECT_EQ(next_token(&cs), dot);
  EXPECT_EQ(next_token(&cs), END);
  EXPECT_EQ(next_token(&cs), END);
  EXPECT_EQ(d.byte_set_count, 4);
  EXPECT_EQ(first, CSET_BASE);
  dfa_release_front(&d);
}

// Interning a form's sets at once numbers them as interning each in turn:
// sets equal to one the automaton has, or to one earlier in the batch, take
// its number; the others are appended in order. Drawn from a small pool, so
// that both kinds of repeat occur, past the hash's first size.
TEST(DfaByteSets, InterningAtOnceNumbersAsOneByOne) {
  std::mt19937 rng(20270103);
  std::vector<byte_set> pool(90);
  for (byte_set &b : pool)
    for (uint32_t &w : b.words) w = rng() % 4 == 0 ? uint32_t(rng()) : 0;
  test_syntax_setup("lorq", 0);
  for (size_t held : {0, 3, 40}) {
    dfa_automaton one, batch;
    dfa_compile_state one_cs = test_state(&one), batch_cs = test_state(&batch);
    for (size_t k = 0; k < held; ++k) {
      intern_byte_set(&one_cs, &pool[rng() % pool.size()]);
      intern_byte_set(&batch_cs, &one.byte_sets[one.byte_set_count - 1]);
    }
    std::vector<byte_set> sets(300);
    for (byte_set &b : sets) b = pool[rng() % pool.size()];
    std::vector<int> expected, numbers(sets.size());
    for (byte_set const &b : sets)
      expected.push_back(intern_byte_set(&one_cs, &b));
    intern_byte_sets(&batch_cs, sets.data(), sets.size(), numbers.data());
    EXPECT_EQ(numbers, expected) << held << " sets held before";
    ASSERT_EQ(batch.byte_set_count, one.byte_set_count);
    for (int i = 0; i < one.byte_set_count; ++i)
      EXPECT_TRUE(std::equal(one.byte_sets[i].words, one.byte_sets[i].words + 8,
                             batch.byte_sets[i].words))
          << "set " << i;
    dfa_release_front(&one);
    dfa_release_front(&batch);
  }
}

TEST(DfaLexer, LastTokenAndOperandExpected) {
  test_syntax_setup("lorq", 0);
  dfa_automaton d;
  dfa_compile_state cs = test_state(&d);
  std::string const pattern = "\\(a\\{2\\}";
  lex_start(&cs, pattern.data(), pattern.size());
  EXPECT_EQ(cs.last_token, END);
  EXPECT_TRUE(cs.operand_expected);
  EXPECT_EQ(next_token(&cs), LPAREN);
  EXPECT_EQ(cs.open_groups, 1);
  EXPECT_TRUE(cs.operand_expected);
  EXPECT_EQ(next_token(&cs), 'a');
  EXPECT_FALSE(cs.operand_expected);
  EXPECT_EQ(next_token(&cs), REPEAT_RANGE);
  EXPECT_EQ(cs.last_token, REPEAT_RANGE);
  EXPECT_EQ(cs.repeat_min, 2);
  EXPECT_EQ(cs.repeat_max, 2);
  EXPECT_EQ(cs.remaining, 0u);
  dfa_release_front(&d);
}

// Each pattern starts from a fresh lexer state: no group left open, the
// start-of-pattern context for anchors and operators.
TEST(DfaLexer, StateIsResetPerPattern) {
  test_syntax_setup("awk", 0);
  EXPECT_EQ(dump_lexer("(("), "LP LP");
  EXPECT_EQ(dump_lexer(")"), ")");
  test_syntax_setup("lorq", 0);
  EXPECT_EQ(dump_lexer("a"), "a");
  EXPECT_EQ(dump_lexer("*"), "*");
  EXPECT_EQ(dump_lexer("a\\("), "a LP");
  EXPECT_EQ(dump_lexer("^"), "BOL");
}

// Under a collation other than "C" the C library decides range members.
// C.UTF-8 is such a locale when the system has it; there code point order
// holds for ASCII, and a byte above 0x7f is no character, so the ranges
// below mean what they say.
TEST(DfaLexer, RangesUnderComplexCollation) {
  char const *saved = setlocale(LC_COLLATE, nullptr);
  std::string const restore = saved ? saved : "C";
  if (!setlocale(LC_COLLATE, "C.UTF-8") && !setlocale(LC_COLLATE, "C.utf8"))
    GTEST_SKIP() << "no C.UTF-8 locale";
  test_syntax_setup("lorq", 0);
  EXPECT_EQ(dump_lexer("[b-d]"), "[b-d]");
  EXPECT_EQ(dump_lexer("[0-9x]"), "[0-9x]");
  EXPECT_EQ(dump_lexer("[z-a]"), "[]");
  // A range from `^` is not a negation.
  EXPECT_EQ(dump_lexer("[!^-a]"), "[!\\^-a]");
  test_syntax_setup("awk", 0);
  EXPECT_EQ(dump_lexer("[Z-\\]]"), "[Z-\\]]");
  test_syntax_setup("lorq", 1);
  EXPECT_EQ(dump_lexer("[B-D]"), "[B-Db-d]");
  EXPECT_EQ(collation_seen(), 1);
  // The locale may give a symbol other members: the C library decides.
  test_syntax_setup("lorq", 0);
  EXPECT_EQ(dump_lexer("a[[=a=]]"), "a BACKREF");
  EXPECT_EQ(dump_lexer("[x[.a.]]"), "BACKREF");
  EXPECT_EQ(dump_lexer("[[.a.]-c]"), "BACKREF");
  setlocale(LC_COLLATE, restore.c_str());
  test_syntax_setup("lorq", 0);
  EXPECT_EQ(collation_seen(), 0);
}

// Under warnings_allowed (POSIXLY_CORRECT, in the matcher) the bracket
// stands for its bytes; otherwise the warning is the compile's error.
TEST(DfaLexer, ColonWarning) {
  test_syntax_setup("lorq", 0);
  char const *error = nullptr;
  dump_lexer("[:alpha:]", &error);
  EXPECT_STREQ(error, "character class syntax is [[:space:]], not [:space:]");
  test_syntax().warnings_allowed = 1;
  EXPECT_EQ(dump_lexer("[:alpha:]", &error), "[:ahlp]");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(dump_lexer("[:a:]x"), "[:a] x");
}

}  // namespace
