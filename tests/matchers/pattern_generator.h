// Random regular expressions and texts for the differential tests of the
// regular-expression rows: patterns from a small grammar over the letters a,
// b and A and a few bracket symbols, rendered in a row's syntax; texts of short
// lines over "abAB _-" (and 0x0A inside NUL-ended records). For a UTF-8
// locale the grammar adds characters of two, three and four bytes, ranges
// and classes over them and a literal invalid byte, and the texts add the
// same characters, their other cases and invalid bytes (a lone lead byte, a
// lone continuation byte, an overlong form, a surrogate).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"

struct pattern_generator {
  std::mt19937 &rng;
  uint32_t syntax;
  std::vector<int> closed_groups;  // numbers of the groups closed so far
  int group_count = 0;
  int repeats = 0;                 // repetition operators generated so far
  bool back_references = true;     // false: none are generated
  bool anchors_in_groups = false;  // true: anchors and word operators at
                                   // every depth, not only outside groups
  bool utf8 = false;               // true: multibyte atoms too
  bool invalid_bytes = true;       // with utf8: a literal invalid byte too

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
    // é ж É; the euro sign (no word character); a four-byte letter; sigma
    // and the final sigma; ranges of two-byte ends and a class.
    static char const *const multibyte[] = {"\xc3\xa9",
                                            "\xd0\xb6",
                                            "\xc3\x89",
                                            "\xe2\x82\xac",
                                            "\xf0\x9d\x92\x9c",
                                            "\xcf\x83",
                                            "\xcf\x82",
                                            "[\xc3\xa0-\xc3\xbf]",
                                            "[\xce\xb1-\xcf\x89]",
                                            "[^\303\251a]",
                                            "[[:alpha:]]",
                                            "[a\xe2\x82\xac]",
                                            "\xff"};
    if (utf8 && pick(3) == 0)
      return multibyte[pick(unsigned(std::size(multibyte)) -
                            (invalid_bytes ? 0 : 1))];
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
        if (depth > 0 && !anchors_in_groups) return "b";
        static char const *const word_ops[] = {"\\<", "\\>", "\\b", "\\B"};
        *repeatable = false;
        return word_ops[pick(4)];
      }
      default:
        if (depth > 0 || closed_groups.empty() || !back_references) return "b";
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

  // Anchors and word operators only outside groups unless asked for: the C
  // library's engine mishandles them inside repeated groups ('(^.)+[^a]'
  // does not match 'BBB' there, and \< inside a repeated group under
  // RE_ICASE can hide a match of another alternative), and such a
  // disagreement says nothing about the prefilter.
  std::string branch(int depth) {
    std::string text;
    bool const anchors = depth == 0 || anchors_in_groups;
    if (anchors && pick(8) == 0) text += "^";
    for (unsigned n = 1 + pick(3); n > 0; --n) text += piece(depth);
    if (anchors && pick(8) == 0) text += "$";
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

// A list of one pattern, or in a quarter of the calls two or three, each
// numbering its groups from 1, as the lines of a pattern file.
inline std::vector<std::string> random_pattern_list(pattern_generator &gen) {
  std::vector<std::string> patterns;
  for (unsigned n = 1 + (gen.rng() % 4 == 0 ? 1 + gen.rng() % 2 : 0); n > 0;
       --n) {
    gen.closed_groups.clear();
    gen.group_count = 0;
    patterns.push_back(gen.expression(0));
  }
  return patterns;
}

// The patterns as one list, separated by 0x0A.
inline std::string joined_patterns(std::vector<std::string> const &patterns) {
  std::string joined;
  for (auto const &p : patterns) joined += (&p == &patterns[0] ? "" : "\n") + p;
  return joined;
}

// The kinds of invalid bytes in the texts in a UTF-8 locale.
enum invalid_text_bytes {
  NO_INVALID_BYTES = 0,
  INVALID_BYTES_BUT_SURROGATES = 4,  // a lone lead or continuation byte,
                                     // 0xFF and an overlong form
  ALL_INVALID_BYTES = 5,             // and a surrogate
};

// Pieces of the texts in a UTF-8 locale.
inline std::string random_utf8_piece(std::mt19937 &rng,
                                     invalid_text_bytes invalid) {
  static char const *const pieces[] = {"a",
                                       "b",
                                       "A",
                                       " ",
                                       "_",
                                       "-",
                                       "\xc3\xa9",
                                       "\xc3\x89",
                                       "\xd0\xb6",
                                       "\xd0\x96",
                                       "\xe2\x82\xac",
                                       "\xf0\x9d\x92\x9c",
                                       "\xcf\x83",
                                       "\xce\xa3",
                                       "\xcf\x82",
                                       "\xc3\xbf",
                                       "\xff",
                                       "\xc3",
                                       "\xa9",
                                       "\xc0\x80",
                                       "\xed\xa0\x80"};
  unsigned const n = unsigned(std::size(pieces)) - 5 + unsigned(invalid);
  return pieces[rng() % n];
}

// A line of up to 9 pieces, without its terminator.
inline std::string random_utf8_line(std::mt19937 &rng,
                                    invalid_text_bytes invalid) {
  std::string line;
  for (unsigned n = rng() % 10; n > 0; --n)
    line += random_utf8_piece(rng, invalid);
  return line;
}

// Lines ending in eol; NUL-ended records may hold 0x0A bytes.
inline std::string random_text(std::mt19937 &rng, unsigned char eol) {
  static char const alphabet[] = "abAB _-\n";
  unsigned const letters = eol == '\n' ? 7 : 8;
  std::string text;
  for (unsigned lines = 1 + rng() % 8; lines > 0; --lines) {
    for (unsigned n = rng() % 8; n > 0; --n) text += alphabet[rng() % letters];
    text += char(eol);
  }
  return text;
}
