// The prefilter against the verifier: every line of random texts is decided
// twice, once by line mode (keyword set, DFA, and the C library's engine only
// for back-reference lines) and once by verify_candidate alone, and the
// selected lines must agree.
//
// Patterns come from a small grammar over the letters a, b and A and a few
// bracket symbols, rendered in each row's syntax; texts are short lines over
// "abAB _-" (and 0x0A inside NUL-ended records). The seed is fixed, so a
// failure repeats; it prints a row for the FORMER_FAULTS table of
// prefilter_test.cpp.
#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

struct pattern_generator {
  std::mt19937 &rng;
  uint32_t syntax;
  std::vector<int> closed_groups;  // numbers of the groups closed so far
  int group_count = 0;
  int repeats = 0;  // repetition operators generated so far

  unsigned pick(unsigned n) { return unsigned(rng() % n); }
  bool basic() const { return syntax == BASIC_SYNTAX_WORD; }
  bool awk() const { return syntax == AWK_SYNTAX_WORD; }

  std::string atom(int depth, bool *repeatable) {
    *repeatable = true;
    // Bracket symbols: collating symbols and equivalence classes, as members
    // and as range ends.
    static char const *const symbols[] = {
        "[[.a.]]",   "[[=b=]]",  "[[.-.]a]", "[^[=a=]_]",
        "[[.A.]-b]", "[b[.].]]", "[[= =]]",  "[[.-.]-[.a.]]"};
    if (pick(12) == 0) return symbols[pick(unsigned(std::size(symbols)))];
    switch (pick(awk() ? 10 : 16)) {
      case 0:
      case 1:
        return "a";
      case 2:
      case 3:
        return "b";
      case 4:
        return "A";
      case 5:
        return ".";
      case 6:
        return "[ab]";
      case 7:
        return "[^a]";
      case 8:
        return "[[:upper:]_]";
      case 9:
        if (depth < 2) {
          int number = ++group_count;
          int repeats_before = repeats;
          std::string inside = expression(depth + 1);
          if (depth == 0 && repeats == repeats_before)
            closed_groups.push_back(number);
          return (basic() ? "\\(" : "(") + inside + (basic() ? "\\)" : ")");
        }
        return "a";
      case 10:
        return "\\w";
      case 11:
        return "\\W";
      case 12:
      case 13: {
        if (depth > 0) return "b";
        static char const *const word_ops[] = {"\\<", "\\>", "\\b", "\\B"};
        *repeatable = false;
        return word_ops[pick(4)];
      }
      default:
        if (depth > 0 || closed_groups.empty()) return "b";
        *repeatable = false;
        int number = closed_groups[pick(unsigned(closed_groups.size()))];
        if (number > 9) return "a";
        return "\\" + std::to_string(number);
    }
  }

  // Back-references name only groups outside other groups with no
  // repetition inside or on them, and stand outside groups themselves:
  // otherwise the C library's engine misses matches of other alternatives
  // ('a*\W\|a\(.\(.*\)\+\)\1' finds nothing in 'a  -B').
  std::string piece(int depth) {
    bool repeatable;
    size_t groups_before = closed_groups.size();
    std::string text = atom(depth, &repeatable);
    if (!repeatable || pick(10) >= 4) return text;
    closed_groups.resize(groups_before);
    ++repeats;
    switch (pick(awk() ? 3 : 4)) {
      case 0:
        return text + "*";
      case 1:
        return text + (basic() ? "\\+" : "+");
      case 2:
        return text + (basic() ? "\\?" : "?");
      default:
        return text + (basic() ? "\\{1,2\\}" : "{1,2}");
    }
  }

  // Anchors and word operators only outside groups: the C library's engine
  // mishandles them inside repeated groups ('(^.)+[^a]' does not match 'BBB'
  // there, and \< inside a repeated group under RE_ICASE can hide a match
  // of another alternative), and such a disagreement says nothing about the
  // prefilter.
  std::string branch(int depth) {
    std::string text;
    if (depth == 0 && pick(8) == 0) text += "^";
    for (unsigned n = 1 + pick(3); n > 0; --n) text += piece(depth);
    if (depth == 0 && pick(8) == 0) text += "$";
    return text;
  }

  // A back-reference may name only a group closed earlier in its own
  // alternative; after the alternation, groups of every alternative count.
  std::string expression(int depth) {
    std::vector<int> before = closed_groups;
    std::string text = branch(depth);
    if (pick(5) == 0) {
      std::vector<int> first = closed_groups;
      closed_groups = before;
      text += (basic() ? "\\|" : "|") + branch(depth);
      for (int number : first)
        if (std::find(closed_groups.begin(), closed_groups.end(), number) ==
            closed_groups.end())
          closed_groups.push_back(number);
    }
    return text;
  }
};

// Lines ending in eol; NUL-ended records may hold 0x0A bytes.
std::string random_text(std::mt19937 &rng, unsigned char eol) {
  static char const alphabet[] = "abAB _-\n";
  unsigned const letters = eol == '\n' ? 7 : 8;
  std::string text;
  for (unsigned lines = 1 + rng() % 8; lines > 0; --lines) {
    for (unsigned n = rng() % 8; n > 0; --n) text += alphabet[rng() % letters];
    text += char(eol);
  }
  return text;
}

// True when one of the patterns matches the empty string. Under -w the
// verifier never settles on an empty match after shortening a longer one,
// while the DFA's word wrapping accepts an empty match between two non-word
// bytes; the two answers differ by design there, so such cases are skipped.
bool some_pattern_matches_empty(uint32_t syntax,
                                std::vector<std::string> const &patterns) {
  re_set_syntax(syntax);
  for (auto const &p : patterns) {
    re_pattern_buffer buffer{};
    if (re_compile_pattern(p.data(), p.size(), &buffer)) continue;
    int r = re_match(&buffer, "", 0, 0, nullptr);
    regfree(&buffer);
    if (r == 0) return true;
  }
  return false;
}

std::string selected_by_verifier(std::string const &text) {
  std::string lines;
  char const *s = text.data();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(char(line_end_byte), at) + 1;
    size_t length;
    if (verify_candidate(s + at, s + at, s + end, VERIFY_LINE, &length) !=
        MATCH_NONE)
      lines += std::to_string(at) + " ";
    at = end;
  }
  return lines;
}

TEST(PrefilterDifferential, AgreesWithTheVerifier) {
  std::mt19937 rng(20261222);
  static uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                                      AWK_SYNTAX_WORD};
  static match_flags const flag_sets[] = {
      NO_FLAGS,  WORD,         LINE,         WORD_LINE,   FOLD,
      {1, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  int failures = 0;
  for (int round = 0; round < 4000 && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    std::vector<std::string> patterns;
    std::string joined;
    pattern_generator gen{rng, syntax, {}, 0};
    for (unsigned n = 1 + (rng() % 4 == 0 ? 1 + rng() % 2 : 0); n > 0; --n) {
      gen.closed_groups.clear();
      gen.group_count = 0;
      patterns.push_back(gen.expression(0));
      joined += (joined.empty() && patterns.size() == 1 ? "" : "\n") +
                patterns.back();
    }
    if (flags.word && !flags.line &&
        some_pattern_matches_empty(syntax, patterns))
      continue;
    compile_regex(syntax, joined, flags);
    for (int t = 0; t < 4; ++t) {
      std::string text = random_text(rng, flags.eol);
      std::string fast = selected_by_line_mode(text);
      std::string slow = selected_by_verifier(text);
      if (fast == slow) continue;
      ++failures;
      ADD_FAILURE() << "line mode selected [" << fast << "], the verifier ["
                    << slow << "]; row:\n"
                    << prefilter_row_text(syntax, joined, flags, text, slow);
    }
  }
}

}  // namespace
