// Every pattern of tests/fixtures/bad_patterns.txt is refused by its row's
// compile with exactly its diagnostic, which the command layer prints
// (status 2); the compiles run in this process, one after the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "src/matchers/fixed_matcher.h"
#include "src/matchers/perl_matcher.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

// The diagnostic the program prints for the pattern, or "" when it
// compiles.
std::string compile_for(std::string const &syntax, std::string const &pattern) {
  apply_flags(NO_FLAGS);
  std::string error;
  bool compiled;
  if (syntax == "perl") {
    matcher_compiled *c =
        perl_matcher_compile(pattern.data(), pattern.size(), &error);
    compiled = c != nullptr;
    matcher_compiled_free(c);
  } else {
    matcher_compiled c{};
    compiled = regex_matcher_compile(
        pattern.data(), pattern.size(),
        uint32_t(strtoul(syntax.c_str(), nullptr, 16)), &c, &error);
    regex_compiled_free(c.regex);
    fixed_compiled_free(c.fixed);
  }
  return compiled ? "" : "lorq: " + error + "\n";
}

TEST(BadPatterns, EachEndsTheRunWithItsMessage) {
  std::ifstream file(LORQ_FIXTURES "/bad_patterns.txt", std::ios::binary);
  ASSERT_TRUE(file) << "cannot read bad_patterns.txt";
  std::string line;
  int line_number = 0;
  int checked = 0;
  while (std::getline(file, line)) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos)
        << "bad_patterns.txt:" << line_number << ": needs three fields";
    std::string pattern = line.substr(0, tab1);
    std::string syntax = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string message = line.substr(tab2 + 1) + "\n";
    EXPECT_EQ(compile_for(syntax, pattern), message)
        << "bad_patterns.txt:" << line_number << ": " << escaped(pattern)
        << " under " << syntax;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Patterns are compiled in order, so the first bad one is reported.
TEST(BadPatterns, FirstBadPieceIsReported) {
  EXPECT_EQ(compile_for("0x10b06", "a\n[b\n\\(c\n"),
            "lorq: Unmatched [, [^, [:, [., or [=\n");
}

}  // namespace
