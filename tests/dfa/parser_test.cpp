// Postfix lists of the parser with the two sizes it records, compared as
// dump strings (tests/dfa/dump.h describes the notation). leaf_count and
// max_depth are upper bounds: a {0} removes tokens without lowering them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "tests/dfa/dump.h"

namespace {

struct parser_case {
  std::string pattern;
  char const *word;
  char const *dump;
  int leaf_count;
  int max_depth;
};

void run_parser_cases(std::span<parser_case const> cases, int fold = 0) {
  for (parser_case const &c : cases) {
    test_syntax_setup(c.word, fold);
    dfa_automaton d;
    EXPECT_EQ(dump_parse(c.pattern, &d), c.dump)
        << c.word << " pattern: " << c.pattern;
    EXPECT_EQ(d.leaf_count, c.leaf_count)
        << c.word << " pattern: " << c.pattern;
    EXPECT_EQ(d.max_depth, c.max_depth) << c.word << " pattern: " << c.pattern;
    dfa_release_front(&d);
  }
}

TEST(DfaParser, SequencesAndAlternatives) {
  static parser_case const cases[] = {
      {"ab|c", "elorq", "a b CAT c OR END CAT", 4, 2},
      {"a*b+", "elorq", "a STAR b PLUS CAT END CAT", 3, 2},
      {"abc", "lorq", "a b CAT c CAT END CAT", 4, 2},
      {"a|b|c", "elorq", "a b OR c OR END CAT", 4, 2},
      {"a(b|c)d", "elorq", "a b c OR CAT d CAT END CAT", 5, 3},
      {"a\nb", "lorq", "a b OR END CAT", 3, 2},
      {"\\(a\\)\\1", "lorq", "a BACKREF CAT END CAT", 3, 2},
      {"^a$", "lorq", "BOL a CAT EOL CAT END CAT", 4, 2},
      {"\\<a\\b", "lorq", "BOW a CAT WB CAT END CAT", 4, 2},
      {"a?*+", "elorq", "a QM STAR PLUS END CAT", 2, 2},
      {"(((a)))", "elorq", "a END CAT", 2, 2},
      {".[ab]", "lorq", "[^\\x0a] [ab] CAT END CAT", 3, 2},
  };
  run_parser_cases(cases);
}

TEST(DfaParser, EmptyOperands) {
  static parser_case const cases[] = {
      {"", "lorq", "EMPTY END CAT", 1, 2},
      {"()", "elorq", "EMPTY END CAT", 1, 2},
      {"a|", "elorq", "a EMPTY OR END CAT", 2, 2},
      {"|a", "elorq", "EMPTY a OR END CAT", 2, 2},
      {"a||b", "elorq", "a EMPTY OR b OR END CAT", 3, 2},
      {"*a", "elorq", "EMPTY STAR a CAT END CAT", 2, 2},
      {"(*a)", "elorq", "EMPTY STAR a CAT END CAT", 2, 2},
      {"^*a", "elorq", "BOL a CAT END CAT", 3, 2},
      {"\n", "lorq", "EMPTY EMPTY OR END CAT", 1, 2},
  };
  run_parser_cases(cases);
}

TEST(DfaParser, Intervals) {
  static parser_case const cases[] = {
      {"a{2,3}", "elorq", "a a CAT a QM CAT END CAT", 4, 2},
      {"a{3}", "elorq", "a a CAT a CAT END CAT", 4, 2},
      {"a{2,}", "elorq", "a PLUS a CAT END CAT", 3, 2},
      {"a{0,2}", "elorq", "a QM a QM CAT END CAT", 3, 2},
      {"a{0,1}", "elorq", "a QM END CAT", 2, 2},
      {"a{0,}", "elorq", "a PLUS QM END CAT", 2, 2},
      {"a{,2}", "elorq", "a QM a QM CAT END CAT", 3, 2},
      {"a{1}", "elorq", "a END CAT", 2, 2},
      {"a{1,1}", "elorq", "a END CAT", 2, 2},
      {"a{1,3}", "elorq", "a a QM CAT a QM CAT END CAT", 4, 2},
      {"(ab){2}", "elorq", "a b CAT a b CAT CAT END CAT", 5, 3},
      {"(a|b){2}", "elorq", "a b OR a b OR CAT END CAT", 5, 3},
      // Copies take the operand's own tokens, never the operators after it.
      {"(a*){2}", "elorq", "a STAR a STAR CAT END CAT", 3, 2},
      {"a{2}{3}", "elorq", "a a CAT a a CAT CAT a a CAT CAT END CAT", 7, 3},
      {"xa{2}", "elorq", "x a a CAT CAT END CAT", 4, 3},
      {"a\\{2,3\\}", "lorq", "a a CAT a QM CAT END CAT", 4, 2},
      {"\\(a\\)\\{2\\}\\1", "lorq", "a a CAT BACKREF CAT END CAT", 4, 2},
  };
  run_parser_cases(cases);
}

TEST(DfaParser, ZeroCountRemovesItsOperand) {
  static parser_case const cases[] = {
      {"xa{0}b", "elorq", "x b CAT END CAT", 4, 3},
      {"a{0}", "elorq", "EMPTY END CAT", 2, 3},
      {"a{0,0}", "elorq", "EMPTY END CAT", 2, 3},
      {"xa{0}", "elorq", "x EMPTY CAT END CAT", 3, 3},
      {"a{0}{0}", "elorq", "EMPTY END CAT", 2, 4},
      {"a{0}|b", "elorq", "EMPTY b OR END CAT", 3, 3},
      {"(ab){0}c", "elorq", "c END CAT", 4, 3},
      {"xa{0}b*", "elorq", "x b STAR CAT END CAT", 4, 3},
      {"xa*{0}b", "elorq", "x b CAT END CAT", 4, 3},
  };
  run_parser_cases(cases);
}

TEST(DfaParser, FoldedLettersAreSets) {
  static parser_case const cases[] = {
      {"ab1", "lorq", "[Aa] [Bb] CAT 1 CAT END CAT", 4, 2},
  };
  run_parser_cases(cases, 1);
}

// A long operand repeated: the operand's length is measured without
// recursion, so a sequence of a million bytes costs no stack.
TEST(DfaParser, LongOperandIsCopied) {
  test_syntax_setup("elorq", 0);
  int const n = 1000000;
  std::string pattern = "(" + std::string(n, 'a') + "){2}";
  dfa_automaton d;
  EXPECT_EQ(test_parse(&d, pattern), nullptr);
  int const group = 2 * n - 1;
  EXPECT_EQ(d.token_count, 2 * group + 1 + 2);
  EXPECT_EQ(d.leaf_count, 2 * n + 1);
  EXPECT_EQ(d.token_list[group], 'a');
  EXPECT_EQ(d.token_list[2 * group], CONCAT);
  dfa_release_front(&d);
}

// A chain of {0} intervals: each drops what stands before it and parses
// the next repetition in its place, without a stack frame per interval.
TEST(DfaParser, LongChainOfZeroCounts) {
  test_syntax_setup("elorq", 0);
  std::string pattern = "a";
  for (int i = 0; i < 300000; i++) pattern += "{0}";
  pattern += "b";
  dfa_automaton d;
  EXPECT_EQ(dump_parse(pattern, &d), "b END CAT");
  dfa_release_front(&d);
}

// The parser recurses once per group; the matcher refuses nesting deeper
// than 10000 before the engine sees a pattern, so that depth must parse.
TEST(DfaParser, TenThousandNestedGroups) {
  int const depth = 10000;
  test_syntax_setup("elorq", 0);
  dfa_automaton d;
  EXPECT_EQ(
      dump_parse(std::string(depth, '(') + "a" + std::string(depth, ')'), &d),
      "a END CAT");
  dfa_release_front(&d);
  std::string nested;
  for (int i = 0; i < depth; i++) nested += "\\(a\\|";
  nested += "b";
  for (int i = 0; i < depth; i++) nested += "\\)";
  test_syntax_setup("lorq", 0);
  dump_parse(nested, &d);
  EXPECT_EQ(d.leaf_count, depth + 2);
  EXPECT_EQ(d.token_list[d.token_count - 3], ALTERNATE);
  dfa_release_front(&d);
}

struct bad_pattern {
  char const *word;
  std::string pattern;
  char const *message;
};

// Every error of the lexer and the parser is the compile's error, with its
// message; the compile then gives no automaton. Most of these never reach
// the engine in the program, because the C library refuses the same pattern
// first; the engine must still refuse them on its own.
TEST(DfaParser, BadPatterns) {
  static bad_pattern const cases[] = {
      {"lorq", "a\\", "unfinished \\ escape"},
      {"elorq", "\\", "unfinished \\ escape"},
      {"lorq", "a\\{\\}", "malformed repeat count"},
      {"lorq", "a\\{,3,\\}", "malformed repeat count"},
      {"lorq", "a\\{2,1\\}", "malformed repeat count"},
      {"lorq", "a\\{2,3}", "malformed repeat count"},
      {"lorq", "a\\{x\\}", "malformed repeat count"},
      {"lorq", "a\\{2x", "malformed repeat count"},
      {"lorq", "a\\{2\\x", "malformed repeat count"},
      {"lorq", "a\\{99999\\}", "malformed repeat count"},
      {"lorq", "a\\{1,99999\\}", "malformed repeat count"},
      {"lorq", "a\\{", "unfinished repeat count"},
      {"lorq", "a\\{2", "unfinished repeat count"},
      {"lorq", "a\\{2,", "unfinished repeat count"},
      {"lorq", "a\\{2,3", "unfinished repeat count"},
      {"lorq", "a\\{2,3\\", "unfinished repeat count"},
      {"lorq", "[]", "unbalanced ["},
      {"lorq", "[", "unbalanced ["},
      {"lorq", "[^", "unbalanced ["},
      {"lorq", "[a", "unbalanced ["},
      {"lorq", "[a-", "unbalanced ["},
      {"lorq", "[a-b", "unbalanced ["},
      {"lorq", "[[", "unbalanced ["},
      {"lorq", "[[:alpha:", "unbalanced ["},
      {"lorq", "[[:alpha:]", "unbalanced ["},
      {"lorq", "[[:alpha", "unbalanced ["},
      {"awk", "[\\", "unbalanced ["},
      {"awk", "[a-\\", "unbalanced ["},
      {"lorq", "[[.a]", "unbalanced ["},
      {"lorq", "[[=a=]", "unbalanced ["},
      {"lorq", "[a-[:alpha:]]", "invalid range end"},
      {"lorq", "[a-[=b=]]", "invalid range end"},
      {"lorq", "[[:foo:]]", "invalid character class"},
      {"lorq", "[[:alphabetically_long:]]", "invalid character class"},
      {"elorq", "(a", "unbalanced ("},
      {"elorq", "((a)", "unbalanced ("},
      {"lorq", "\\(a", "unbalanced ("},
      {"elorq", "a)", "unbalanced )"},
      {"elorq", "(a))", "unbalanced )"},
      {"lorq", "a\\)", "unbalanced )"},
      // Unless warnings are allowed (POSIXLY_CORRECT) the warning refuses.
      {"lorq", "[:alpha:]",
       "character class syntax is [[:space:]], not [:space:]"},
      {"elorq", "x[:space:]",
       "character class syntax is [[:space:]], not [:space:]"},
  };
  for (bad_pattern const &c : cases) {
    test_syntax_setup(c.word, 0);
    dfa_automaton d;
    char const *error = test_parse(&d, c.pattern);
    EXPECT_STREQ(error, c.message) << c.word << " pattern: " << c.pattern;
    dfa_release_front(&d);
    // The same through the public compile, which leaves nothing behind.
    dfa_automaton *a = dfa_allocate();
    EXPECT_STREQ(
        dfa_compile(c.pattern.data(), c.pattern.size(), test_syntax(), a, 1),
        c.message);
    free(a);
  }
}

}  // namespace
