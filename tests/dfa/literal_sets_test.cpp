// Literal sets of parsed patterns: the strings chosen, worked by hand from
// what every match must contain, and the patterns that give none. A
// property check then runs random patterns over random lines with the C
// library's engine: every line it matches holds one of the literals.
#include "src/dfa/literal_sets.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cctype>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/dfa/dump.h"
#include "tests/dfa/skipped_spans.h"
#include "tests/matchers/pattern_generator.h"

namespace {

struct literal_case {
  char const *pattern;
  char const *word;
  int fold;
  char const *literals;  // sorted, comma-separated; null: none
};

unsigned char lower_table[256];

// Frames as text: each position as the byte its members translate to, or
// as [n] for n members, and `|` where the literal starts; "-" for no frame.
std::string frames_text(std::vector<literal_frame> const &frames,
                        unsigned char const *tr) {
  std::string out;
  for (literal_frame const &f : frames) {
    out += out.empty() ? "" : ",";
    if (f.positions.empty()) out += "-";
    for (size_t j = 0; j < f.positions.size(); ++j) {
      if (j == f.offset) out += "|";
      std::string members;
      for (unsigned c = 0; c < 256; ++c)
        if (f.positions[j][c / 64] >> (c % 64) & 1)
          members += char(tr ? tr[c] : c);
      std::string spelt = members.substr(0, 1);
      if (members.find_first_not_of(spelt) == std::string::npos)
        out += spelt;
      else
        out += "[" + std::to_string(members.size()) + "]";
    }
  }
  return out;
}

// The literals, comma-separated, or with `frames` their frames.
std::string literals_of(std::string const &pattern, char const *word, int fold,
                        bool frames = false) {
  test_syntax_setup(word, fold);
  for (int b = 0; b < 256; ++b) lower_table[b] = (unsigned char)tolower(b);
  unsigned char const *tr = fold ? lower_table : nullptr;
  std::vector<std::string> literals;
  std::vector<literal_frame> found;
  if (!dfa_pattern_literals(pattern.data(), pattern.size(), test_syntax(), tr,
                            &literals, frames ? &found : nullptr))
    return "none";
  if (frames) return frames_text(found, tr);
  std::string out;
  for (std::string const &s : literals) out += (out.empty() ? "" : ",") + s;
  return out;
}

void run_cases(std::span<literal_case const> cases, bool frames = false) {
  for (literal_case const &c : cases)
    EXPECT_EQ(literals_of(c.pattern, c.word, c.fold, frames),
              c.literals ? c.literals : "none")
        << c.word << (c.fold ? " folded" : "") << " pattern: " << c.pattern;
}

TEST(LiteralSets, ChoicesWithinOneAlternative) {
  static literal_case const cases[] = {
      {"abc", "elorq", 0, "abc"},
      // The longer side of a large class.
      {"lnk[a-z0-9]kfjsa23h", "elorq", 0, "kfjsa23h"},
      {"[[:alnum:]_]entifier", "elorq", 0, "entifier"},
      // A small class is spelt out when that gives longer literals.
      {"ab[cd]ef", "elorq", 0, "abcef,abdef"},
      {"ab?c", "elorq", 0, "abc,ac"},
      // A repeated group brings what its copies join into.
      {"(abc)+x", "elorq", 0, "abcx"},
      // Copies may follow each other: abcd holds neither abd nor acd.
      {"a(b|c)+d", "elorq", 0, "ab,ac"},
      {"x(ab|cd)*yz", "elorq", 0, "yz"},
      {"a{3}b", "elorq", 0, "aaab"},
      // Anchors, word assertions and back-references consume nothing, or
      // anything.
      {"^abc$", "elorq", 0, "abc"},
      {"\\<foo\\>", "lorq", 0, "foo"},
      {"\\(ab\\)\\1", "lorq", 0, "ab"},
      // Literals longer than the cap are cut, and still contained.
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", "elorq", 0,
       "abcdefghijklmnopqrstuvwxyzABCDEF"},
      // Under -i the literal is the translated one, standing for every case.
      {"AbC[dD]", "elorq", 1, "abcd"},
      // A class is spelt out up to 16 bytes as the translation has them.
      {"[a-iA-I]", "elorq", 1, "a,b,c,d,e,f,g,h,i"},
      {"[a-iA-I]", "elorq", 0, nullptr},
      {"[a-hA-H0-9]", "elorq", 1, nullptr},
  };
  run_cases(cases);
}

TEST(LiteralSets, EveryAlternativeBringsItsOwn) {
  static literal_case const cases[] = {
      {"foo|barbaz", "elorq", 0, "barbaz,foo"},
      {"foo\nbar[0-9]+x", "elorq", 0, "bar,foo"},
      {"[0-9]gamma", "elorq", 0, "gamma"},
      {"(alpha|beta)[0-9]", "elorq", 0, "alpha,beta"},
      {"(alpha|beta)[0-9]gamma", "elorq", 0, "gamma"},
      // One alternative without a literal leaves the list without any.
      {"foo|[a-z]+", "elorq", 0, nullptr},
      {"foo\n", "lorq", 0, nullptr},
      {"a*", "lorq", 0, nullptr},
      {"x|y?", "elorq", 0, nullptr},
      {".", "lorq", 0, nullptr},
      {"", "lorq", 0, nullptr},
      // A pattern that matches nothing gives nothing to search for.
      {"[^\\x00-\\xff]", "elorq", 0, nullptr},
  };
  run_cases(cases);
}

// The frames around the literals: the run of one-byte leaves at the top
// level that spells each, cut to LITERAL_FRAME_MAX around it.
TEST(LiteralSets, FramesAroundTheLiterals) {
  static literal_case const cases[] = {
      {"lnk[a-z0-9]kfjsa23h", "elorq", 0, "lnk[36]|kfjsa23h"},
      // A run that is the literal itself says nothing more.
      {"abc", "elorq", 0, "-"},
      {"ab[0-9]*cdef", "elorq", 0, "-"},
      // Anchors, groups and repetitions end a run.
      {"^abc[a-z]de$", "elorq", 0, "|abc[26]de"},
      {"(x|y)[0-9]gamma*", "elorq", 0, "[10]|gamm"},
      // gamma, which a+ begins, runs past the run.
      {"[0-9]gamma+", "elorq", 0, "-"},
      // Literals spelt by no run, and one that several runs spell.
      {"ab[cd]ef", "elorq", 0, "-,-"},
      {"x[0-9]yz.*q[a-z]yz", "elorq", 0, "x[10]|yz"},
      // Under -i every case of a letter is one byte of the frame.
      {"AbC[a-z]xyz", "elorq", 1, "|abc[52]xyz"},
      {"a.bcd", "elorq", 0, "a[255]|bcd"},
      {"[0-9]abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", "elorq", 0,
       "[10]|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"},
  };
  run_cases(cases, true);
}

// Every line the C library's engine matches holds one of the pattern's
// literals: the promise of no false negatives.
TEST(LiteralSets, EveryMatchHoldsALiteral) {
  std::mt19937 rng(20270103);
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 10; ++round) {
    int const fold = round % 3 == 0;
    pattern_generator gen{rng, EXTENDED_SYNTAX_WORD, {}, 0};
    std::string const pattern = gen.expression(0);
    re_set_syntax(EXTENDED_SYNTAX_WORD | (fold ? RE_ICASE : 0));
    re_pattern_buffer buffer{};
    if (re_compile_pattern(pattern.data(), pattern.size(), &buffer)) continue;
    std::string const literals = literals_of(pattern, "elorq", fold);
    std::vector<std::string> list;
    if (literals != "none")
      for (size_t at = 0; at <= literals.size();) {
        size_t comma = std::min(literals.find(',', at), literals.size());
        list.push_back(literals.substr(at, comma - at));
        at = comma + 1;
      }
    for (int t = 0; t < 8; ++t) {
      std::string line = random_text(rng, '\n');
      line = line.substr(0, line.find('\n'));
      if (re_search(&buffer, line.data(), int(line.size()), 0, int(line.size()),
                    nullptr) < 0)
        continue;
      if (literals == "none") continue;
      std::string folded = line;
      if (fold)
        for (char &c : folded) c = char(tolower((unsigned char)c));
      bool held = false;
      for (std::string const &s : list)
        held = held || folded.find(s) != std::string::npos;
      if (held) continue;
      ++failures;
      ADD_FAILURE() << "pattern " << pattern << (fold ? " folded" : "")
                    << " matches " << line << " holding none of " << literals;
    }
    regfree(&buffer);
  }
}

// Skipping the subexpressions known to give nothing changes no literal:
// the same lists as the evaluation of every token, for ASCII and UTF-8
// patterns (where each class is an alternation of byte sequences), folded
// or not.
TEST(LiteralSets, SkippedPartsChangeNothing) {
  static std::string const classes[] = {
      "\\w+x",
      "\\W\\w*abc",
      "[[:alpha:]]+yz",
      ".quux",
      "[^a]bcd|efg",
      "(\\w|abc)def",
      "\\s*foo\\S",
      "[[:upper:]]xyz",
      "\xC3\xA9\\wab",
      "(ab|[[:digit:]])cd",
      "x[[:lower:]]?yzw",
      "(\\w+|q)r",
  };
  expect_skipping_changes_nothing(classes,
                                  [](std::string const &pattern, int fold) {
                                    return literals_of(pattern, "elorq", fold);
                                  });
}

}  // namespace
