// Group nesting: the depth the bound is checked against, the escaping of
// unmatched closing parentheses before a -w or -x wrapping, and both through
// the program.
#include "src/matchers/group_nesting.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/support/run_lorq.h"

namespace {

TEST(GroupNesting, Depth) {
  struct row {
    char const *pattern;
    uint32_t word;
    size_t depth;
  } const rows[] = {
      {"", BASIC_SYNTAX_WORD, 0},
      {"\\(\\(a\\)\\)\\(b\\)", BASIC_SYNTAX_WORD, 2},
      {"((a))", BASIC_SYNTAX_WORD, 0},  // ordinary bytes in basic syntax
      {"((a))(b)", EXTENDED_SYNTAX_WORD, 2},
      {"\\(\\(a", EXTENDED_SYNTAX_WORD, 0},
      {"(((", EXTENDED_SYNTAX_WORD, 3},  // unclosed groups count
      {"(a))((b", EXTENDED_SYNTAX_WORD, 2},
      {"((\n(", EXTENDED_SYNTAX_WORD, 2},  // each piece on its own
      {"[(]([)]", EXTENDED_SYNTAX_WORD, 1},
      {"[]((]", EXTENDED_SYNTAX_WORD, 0},
      {"[^](]", EXTENDED_SYNTAX_WORD, 0},
      {"[[:alpha:]](", EXTENDED_SYNTAX_WORD, 1},
      {"[[:(:]](", EXTENDED_SYNTAX_WORD, 1},
      {"[(", EXTENDED_SYNTAX_WORD, 0},  // an unclosed bracket ends its piece
      {"[(\n(", EXTENDED_SYNTAX_WORD, 1},
      {"[\\](]((", AWK_SYNTAX_WORD, 2},  // backslash escapes inside brackets
      {"[\\](]((", EXTENDED_SYNTAX_WORD, 3},
  };
  for (auto const &r : rows)
    EXPECT_EQ(group_nesting_depth(r.pattern, strlen(r.pattern), r.word),
              r.depth)
        << r.pattern;
}

// Top-level alternatives as pieces of their own, or the piece whole where
// splitting it could change what it means.
TEST(GroupNesting, TopLevelAlternativesSplit) {
  uint32_t const B = BASIC_SYNTAX_WORD, E = EXTENDED_SYNTAX_WORD;
  struct row {
    char const *pattern;
    uint32_t word;
    char const *split;  // null: no piece splits
  } const rows[] = {
      {"a|b|c", E, "a\nb\nc"},
      {"a\\|b", B, "a\nb"},
      {"a|b", B, nullptr},  // an ordinary byte in basic syntax
      {"a\\|b", E, nullptr},
      {"x(a|b)y|z", E, "x(a|b)y\nz"},
      {"\\(a\\|b\\)\\|c", B, "\\(a\\|b\\)\nc"},
      {"[|]|[]|]|[^|]|[[:alpha:]|]", E, "[|]\n[]|]\n[^|]\n[[:alpha:]|]"},
      {"[\\]|]|a", AWK_SYNTAX_WORD, "[\\]|]\na"},
      {"a||b|", E, "a\n\nb\n"},
      {"a|b\nc\nd|e", E, "a\nb\nc\nd\ne"},
      // Pieces that stay whole beside one that splits.
      {"(a)\\1|b\nc|d", E, "(a)\\1|b\nc\nd"},
      {"(a|b\nc|d", E, "(a|b\nc\nd"},
      {"a)|b\nc|d", E, "a)|b\nc\nd"},
      {"[a|b\nc|d", E, "[a|b\nc\nd"},
      {"a|b\\", E, nullptr},
      {"a|b", E | RE_LIMITED_OPS, nullptr},
      {"", E, nullptr},
  };
  for (auto const &r : rows) {
    std::string out = "untouched";
    bool const split =
        split_top_alternatives(r.pattern, strlen(r.pattern), r.word, &out);
    EXPECT_EQ(split, r.split != nullptr) << r.pattern;
    EXPECT_EQ(out, r.split ? r.split : "untouched") << r.pattern;
  }
}

TEST(GroupNesting, UnmatchedClosesEscaped) {
  struct row {
    char const *pattern;
    char const *escaped;  // null: no copy
  } const rows[] = {
      {"a)|b", "a\\)|b"}, {"(a))", "(a)\\)"}, {"a\n)I", "a\n\\)I"},
      {"(a)", nullptr},   {"[)]", nullptr},   {"\\)", nullptr},
      {"", nullptr},
  };
  for (auto const &r : rows) {
    size_t size = strlen(r.pattern);
    char *copy = escape_unmatched_closes(r.pattern, &size, AWK_SYNTAX_WORD);
    if (!r.escaped) {
      EXPECT_EQ(copy, nullptr) << r.pattern;
      EXPECT_EQ(size, strlen(r.pattern)) << r.pattern;
    } else {
      ASSERT_NE(copy, nullptr) << r.pattern;
      EXPECT_EQ(std::string(copy, size), r.escaped) << r.pattern;
    }
    free(copy);
  }
  // Where an unmatched ")" is an error, nothing is changed.
  size_t size = 4;
  EXPECT_EQ(escape_unmatched_closes("a)|b", &size, EXTENDED_SYNTAX_WORD),
            nullptr);
}

TEST(GroupNesting, UnmatchedCloseUnderWrapping) {
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string out;
  } const rows[] = {
      {"-x", {"-X", "awk", "-x", "a)|b"}, "a)\nb\n"},
      {"-w", {"-X", "awk", "-w", "a)|b"}, "a)\nb)\nb\nxa) b\n"},
      {"-x, second pattern",
       {"-X", "awk", "-x", "-e", "a", "-e", ")I"},
       "a\n)I\n"},
  };
  for (auto const &r : rows) {
    lorq_run run = run_lorq(r.args, "ab\na)\nb)\nb\nxa) b\na\n)I\nI\n");
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, "") << r.name;
    EXPECT_EQ(run.status, 0) << r.name;
  }
}

std::string nested(size_t levels, char const *open, char const *close) {
  std::string p;
  for (size_t i = 0; i < levels; i++) p += open;
  p += "a";
  for (size_t i = 0; i < levels; i++) p += close;
  return p;
}

TEST(GroupNesting, BoundThroughTheProgram) {
  // One level more than the bound (or far more, where the C library's
  // compiler would overflow its stack) is refused before either engine sees
  // it. At the bound the compile budget refuses the pattern already (each
  // level adds to the closures of all the levels around it); 2000 levels
  // are within it. Brackets never count.
  temp_dir t;
  struct row {
    char const *name;
    std::vector<std::string> options;
    std::string pattern;
    std::string out;
    std::string err;
    int status;
  } const rows[] = {
      {"extended at the bound",
       {"-E"},
       nested(MAX_GROUP_NESTING, "(", ")"),
       "",
       "lorq: Regular expression too big\n",
       2},
      {"basic at the bound",
       {},
       nested(MAX_GROUP_NESTING, "\\(", "\\)"),
       "",
       "lorq: Regular expression too big\n",
       2},
      {"at the bound under -w -i",
       {"-E", "-w", "-i"},
       nested(MAX_GROUP_NESTING, "(", ")"),
       "",
       "lorq: Regular expression too big\n",
       2},
      {"2000 levels", {"-E"}, nested(2000, "(", ")"), "a\na(\n", "", 0},
      {"2000 levels, basic, -w -i",
       {"-w", "-i"},
       nested(2000, "\\(", "\\)"),
       "a\na(\n",
       "",
       0},
      {"one level more",
       {"-E"},
       nested(MAX_GROUP_NESTING + 1, "(", ")"),
       "",
       "lorq: groups nested deeper than 10000 levels\n",
       2},
      {"basic, one level more",
       {},
       nested(MAX_GROUP_NESTING + 1, "\\(", "\\)"),
       "",
       "lorq: groups nested deeper than 10000 levels\n",
       2},
      {"100000 levels",
       {"-E"},
       nested(100000, "(", ")"),
       "",
       "lorq: groups nested deeper than 10000 levels\n",
       2},
      {"unclosed",
       {"-E"},
       std::string(100000, '('),
       "",
       "lorq: groups nested deeper than 10000 levels\n",
       2},
      {"in a second pattern",
       {"-E"},
       "b\n" + nested(100000, "(", ")"),
       "",
       "lorq: groups nested deeper than 10000 levels\n",
       2},
      {"in brackets",
       {"-E"},
       "a" + std::string(100000, '[') + "(]",
       "a(\n",
       "",
       0},
  };
  for (auto const &r : rows) {
    std::string file = t.write("pattern", r.pattern + "\n");
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-f", file});
    lorq_run run = run_lorq(args, "a\na(\nb)\n");
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, r.err) << r.name;
    EXPECT_EQ(run.status, r.status) << r.name;
  }
}

}  // namespace
