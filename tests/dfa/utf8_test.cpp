// The automaton in a UTF-8 locale (C.UTF-8, utf8_locale set, both restored
// after each test): characters of two, three and four bytes, ranges and
// classes by code point, negation and `.` against invalid bytes, case
// variants under folding, the verification flag for word assertions and
// literal invalid bytes, must strings, exact bounds, the state count of
// `.`-heavy patterns, tables against position sets, and the C library's
// engine as an oracle on valid text where it is one.
#include <gtest/gtest.h>
#include <regex.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/command/run_settings.h"
#include "src/dfa/built_forms.h"
#include "src/settings/settings.h"
#include "tests/dfa/automaton_helpers.h"

using namespace dfa_test;

namespace {

uint32_t const B = BASIC_SYNTAX_WORD, E = EXTENDED_SYNTAX_WORD;
long const NONE = -1;

class Utf8Automaton : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
    run_settings.utf8_locale = 1;
  }
  void TearDown() override {
    run_settings.utf8_locale = 0;
    setlocale(LC_ALL, "C");
  }
};

struct utf8_row {
  uint32_t syntax;  // FOLD folds case
  std::string_view pattern;
  std::string_view text;  // one line
  long end;               // just past the earliest-ending match, or NONE
  int flagged;            // the answer must be verified
};

// Bytes: é C3 A9, É C3 89, ï C3 AF, à C3 A0, ÿ C3 BF, À C3 80, ā C4 81,
// € E2 82 AC, ₭ E2 82 AD, 😀 F0 9F 98 80, 😁 F0 9F 98 81, λ CE BB,
// Λ CE 9B, ά CE AC, α CE B1, ω CF 89, σ CF 83, ς CF 82, Σ CE A3, ı C4 B1,
// ſ C5 BF, Kelvin sign E2 84 AA.
utf8_row const rows[] = {
    // Two, three and four bytes, and their neighbours.
    {B, "\xC3\xA9", "caf\xC3\xA9", 5, 0},
    {B, "\xC3\xA9", "CAF\xC3\x89", NONE, 0},
    {B, "[\xC3\xA9]", "\xC3\x89\xC3\xAF", NONE, 0},
    {B, "[\xC3\xA9]", "x\xC3\xA9", 3, 0},
    {B, "\xE2\x82\xAC", "x\xE2\x82\xAC", 4, 0},
    {B, "[\xE2\x82\xAC]", "\xE2\x82\xAD", NONE, 0},
    {B, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", NONE, 0},
    {B, "^.$", "\xF0\x9F\x98\x80", 4, 0},
    {E, "^\xC3\xA9+$", "\xC3\xA9\xC3\xA9", 4, 0},
    {E, "^\xC3\xA9+$", "\xC3\xA9\xA9", NONE, 0},
    {B, "^\xE2\x82\xAC\\{2\\}$", "\xE2\x82\xAC\xE2\x82\xAC", 6, 0},
    {B, "^\xE2\x82\xAC\\{2\\}$", "\xE2\x82\xAC\xAC", NONE, 0},
    // Ranges by code point.
    {B, "^[\xC3\xA0-\xC3\xBF]$", "\xC3\xAF", 2, 0},
    {B, "^[\xC3\xA0-\xC3\xBF]$", "\xC3\xBF", 2, 0},
    {B, "[\xC3\xA0-\xC3\xBF]", "\xC3\x80\xC4\x81", NONE, 0},
    {B, "^[\xCE\xB1-\xCF\x89]$", "\xCE\xBB", 2, 0},
    {B, "[\xCE\xB1-\xCF\x89]", "\xCE\x9B\xCE\xAC", NONE, 0},
    {B, "^[a-\xE2\x82\xAC]$", "\xF0\x9F\x98\x80", NONE, 0},
    {B, "^[a-\xE2\x82\xAC]$", "\xE2\x82\xAC", 3, 0},
    {B, "^[\xC3\xA0-\xF0\x9F\x98\x80]*$",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9, 0},
    // Classes by wide-character classification.
    {B, "^[[:alpha:]]$", "\xC3\xA9", 2, 0},
    {B, "^[[:alpha:]]$", "\xCE\xBB", 2, 0},
    {B, "[[:alpha:]]", "\xE2\x82\xAC", NONE, 0},
    {B, "^[[:upper:]]$", "\xC3\x89", 2, 0},
    {B, "[[:upper:]]", "\xC3\xA9", NONE, 0},
    {B, "^[[:alpha:][:digit:]]*$",
     "\xC3\xA9t\xC3\xA9"
     "2",
     6, 0},
    // Negation and `.` never match an invalid byte, nor part of one.
    {B, "^[^a]$", "b", 1, 0},
    {B, "^[^a]$", "\xC3\xA9", 2, 0},
    {B, "[^a]", "\xC3", NONE, 0},
    {B, "[^a]", "\xC0\x80", NONE, 0},
    {B, "[^a]", "\xED\xA0\x80", NONE, 0},
    {B, "[^a]", "\xFF", NONE, 0},
    {B, "[^a]", "\xF4\x90\x80\x80", NONE, 0},
    {B, "[^a]", "\xE2\x82", NONE, 0},
    {B, ".", "\xC3", NONE, 0},
    {B, ".", "\xC0\x80\xED\xA0\x80\xFF", NONE, 0},
    {B, "a.b",
     "a\xC3"
     "b",
     NONE, 0},
    {B, "a..b",
     "a\xC3\xA9"
     "b",
     NONE, 0},
    {B, "a.b",
     "a\xC3\xA9"
     "b",
     4, 0},
    {B, "\\W", "\xC3", NONE, 0},
    {B, "^\\W$", "\xE2\x82\xAC", 3, 0},
    {B, "\\W", "\xC3\xA9", NONE, 0},
    {B, "^\\w$", "\xC3\xA9", 2, 0},
    {B, "\\w", "\xE2\x82\xAC", NONE, 0},
    {B, "\\S", "\xED\xA0\x80", NONE, 0},
    // `.` and counts are characters.
    {E, "^.{3}$", "abc", 3, 0},
    {E, "^.{3}$", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9, 0},
    {E, "^.{3}$", "\xC3\xA9\xC3\xA9", NONE, 0},
    {E, "^.{3}$", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", NONE, 0},
    {E, "caf.", "caf\xC3\xA9", 5, 0},
    // Folding: É/é, Σ/σ/ς (one class: the same upper case), i/I/ı and s/S/ſ
    // alike, the Kelvin sign only itself.
    {B | FOLD, "\xC3\xA9", "CAF\xC3\x89", 5, 0},
    {B | FOLD, "\xC3\x89", "caf\xC3\xA9", 5, 0},
    {B | FOLD, "\xCF\x83", "\xCE\xA3", 2, 0},
    {B | FOLD, "\xCF\x83", "\xCF\x82", 2, 0},
    {B | FOLD, "\xCE\xA3", "\xCF\x82", 2, 0},
    {B | FOLD, "[\xCF\x82]", "\xCF\x83", 2, 0},
    {B | FOLD, "[^\xC3\xA9]", "\xC3\x89", NONE, 0},
    {B | FOLD, "^[\xC3\xA0-\xC3\xBF]$", "\xC3\x80", 2, 0},
    {B | FOLD, "^[[:upper:]]$", "\xC3\xA9", 2, 0},
    {B | FOLD, "^[[:lower:]]$", "\xC3\x89", 2, 0},
    {B | FOLD, "this", "TH\xC4\xB1S", 5, 0},
    {B | FOLD, "s", "\xC5\xBF", 2, 0},
    {B | FOLD, "^[a-z]$", "\xC4\xB1", 2, 0},
    {B | FOLD, "k", "\xE2\x84\xAA", NONE, 0},
    {B | FOLD, "caf\xC3\xA9", "CAFE", NONE, 0},
    // A literal invalid byte matches that byte, flagged: it may match
    // inside a valid character, which the verifier rules out.
    {B, "\xC3", "\xC3x", 1, 1},
    {B, "\xC3", "\xC3\xA9", 1, 1},
    {B, "\xA9", "\xC3\xA9", 2, 1},
    {B, "[\xFF]", "a\xFF", 2, 1},
    {B, "[^\xFF]", "\xFF", NONE, 0},
    {B, "x\xFF", "x\xC3\xA9", NONE, 1},
    // A word assertion at an edge of the pattern next to an ASCII word
    // character reads the character beyond it: an ASCII one or the line's
    // edge decides, any other is flagged (an answer may end after it).
    // Elsewhere the assertion is dropped and every answer flagged.
    {B, "\\<a", "ba", NONE, 0},
    {B, "a\\>", "ab", NONE, 0},
    {B, "\\Ba", "a", NONE, 0},
    {B, "\\Ba", "ba", 2, 0},
    {B, "\\bngstr", "ngstr", 5, 0},
    {B, "\\bngstr", "-ngstr", 6, 0},
    {B, "\\bngstr", "angstr", NONE, 0},
    {B, "\\bngstr", "\xC3\x85ngstr", 7, 1},
    {B, "\\bngstr", "\xE2\x82\xACngstr", 8, 1},
    {B, "str\\b", "str-", 4, 0},
    {B, "str\\b", "strx", NONE, 0},
    {B, "str\\>", "str", 3, 0},
    {B, "str\\b", "str\xC3\xB6m", 4, 1},
    {B, "\\Bstr", "\xC3\xA9str", 5, 1},
    {B, "\\<x\\>", "-x-", 3, 0},
    {B, "\\<x\\>", "\xC3\x97x\xC3\x97", 3, 1},
    {B | FOLD, "\\bfoo\\b", "-FOO-", 5, 0},
    {B | FOLD, "\\bfoo\\b", "xFOO", NONE, 0},
    {E, "x\\b|\\by", "xa ay", NONE, 0},
    {B, "\\b\xC3\xA9", "x\xC3\xA9", 3, 1},
    {E, "(\\bx)", "ax", 2, 1},
    {B, "a\\bb", "ab", 2, 1},
    {B, "\\>a", "a", 1, 1},
};

std::string bytes(std::string_view s) {
  std::string out;
  char buffer[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

TEST_F(Utf8Automaton, MatchesCharacters) {
  for (utf8_row const &row : rows) {
    for (int forced = 0; forced < 2; forced++) {
      owned_automaton a;
      compile(a, row.syntax, row.pattern);
      TESTING_ONLY_dfa_force_simulation(a.d, forced);
      scan_result r = scan(a.d, row.text);
      EXPECT_EQ(r.end, row.end)
          << bytes(row.pattern) << " on " << bytes(row.text)
          << (forced ? " by position sets" : "");
      if (row.end != NONE) {
        EXPECT_EQ(r.backref, row.flagged) << bytes(row.pattern);
      }
    }
  }
}

// Gathering a class skips planes 4 to 13: the C library classifies nothing
// there.
TEST_F(Utf8Automaton, NoClassHoldsAnUnassignedPlane) {
  for (char_class const &entry : class_table) {
    wctype_t const type = wctype(entry.name);
    char32_t c = 0x40000;
    while (c < 0xE0000 && !iswctype(wint_t(c), type)) c++;
    EXPECT_EQ(c, 0xE0000u) << entry.name;
  }
}

// The forms of the common sets made at build time, with this machine's C
// library, are those made now from their sets, entry for entry.
TEST_F(Utf8Automaton, BuiltFormsAreThoseMadeNow) {
  size_t entries;
  EXPECT_EQ(TESTING_ONLY_dfa_built_forms_disagreeing(&entries), 0u);
  EXPECT_GE(entries, 10u);
}

// Which patterns have every answer flagged: a literal invalid byte, and a
// word assertion not spelt out.
TEST_F(Utf8Automaton, PatternsWhoseAnswersAreVerified) {
  struct {
    std::string_view pattern;
    int verify;
  } const cases[] = {{"\xC3", 1},        {"[\xFF]", 1},     {"[^\xFF]", 0},
                     {"\\bx", 0},        {"x\\>", 0},       {"\\bx\\|a\\bb", 1},
                     {"\\b\xC3\xA9", 1}, {"\\(\\bx\\)", 1}, {"\xC3\xA9", 0}};
  for (auto const &c : cases) {
    owned_automaton a;
    compile(a, B, c.pattern);
    EXPECT_EQ(a->verify_answers, c.verify) << bytes(c.pattern);
  }
}

TEST_F(Utf8Automaton, ReversedRangeIsAnError) {
  for (std::string pattern : {"[\xC3\xA9-a]", "[\xCF\x89-\xCE\xB1]"}) {
    dfa_automaton *a = dfa_allocate();
    EXPECT_STREQ(dfa_compile(pattern.data(), pattern.size(),
                             dfa_syntax{B, 0, '\n', 0}, a, 1),
                 "Invalid range end")
        << bytes(pattern);
    free(a);
  }
}

// Must strings hold whole characters as bytes; a pattern whose answers are
// verified has no exact one.
TEST_F(Utf8Automaton, MustStrings) {
  struct must_row {
    uint32_t syntax;
    std::string_view pattern;
    char const *text;  // null: none
    int exact;
  } const must_rows[] = {
      {B, "caf\xC3\xA9", "caf\xC3\xA9", 1},
      {B, "x[\xC3\xA9]y", "x\xC3\xA9y", 1},
      {B, "a\xE2\x82\xAC*", "a", 0},
      {B, "\\bcaf\xC3\xA9", "caf\xC3\xA9", 0},
      {B, "ab\xFF", "ab\xFF", 0},
      {B | FOLD, "\xC3\xA9t\xC3\xA9", "\xC3", 0},
      {B | FOLD, "xyz", nullptr, 0},
  };
  for (must_row const &row : must_rows) {
    owned_automaton a;
    compile(a, row.syntax, row.pattern);
    must_string const *m = dfa_must_list(a.d);
    if (!row.text) {
      EXPECT_EQ(m, nullptr) << bytes(row.pattern);
      continue;
    }
    ASSERT_NE(m, nullptr) << bytes(row.pattern);
    EXPECT_EQ(bytes(m->text), bytes(row.text)) << bytes(row.pattern);
    EXPECT_EQ(m->exact, row.exact) << bytes(row.pattern);
  }
}

// `.` is a few byte ranges, and states after a partial character stay few.
TEST_F(Utf8Automaton, DotStaysSmall) {
  owned_automaton dot;
  compile(dot, B, ".");
  EXPECT_LE(dot->leaf_count, 20);
  std::string text;
  std::mt19937 rng(20);
  char const *pieces[] = {"a",
                          " ",
                          "\xC3\xA9",
                          "\xE2\x82\xAC",
                          "\xF0\x9F\x98\x80",
                          "\xED\x9F\xBF",
                          "\xF4\x8F\xBF\xBF",
                          "\xC3",
                          "\xFF",
                          "\n"};
  for (int i = 0; i < 20000; i++) text += pieces[rng() % 10];
  struct {
    char const *pattern;
    int most_states;  // a few per copy of `.`: the continuation bytes owed
  } const limits[] = {{"^.{40}$", 200},     {"a.*b.*c", 20},
                      {"(.{1,3}x)+y", 30},  {".\xC3\xA9.", 30},
                      {"^(.|[^a])*z$", 20}, {"[^[:alpha:]]\\w", 200}};
  for (auto const &limit : limits) {
    owned_automaton a;
    compile(a, E, limit.pattern);
    for (size_t from = 0; from < text.size();) {
      size_t to = text.find('\n', from);
      if (to == std::string::npos) to = text.size();
      scan(a.d, std::string_view(text).substr(from, to - from));
      from = to + 1;
    }
    EXPECT_LE(a->state_count, limit.most_states) << limit.pattern;
  }
}

// The reverse automaton marks starts at character boundaries only, and the
// longest end agrees with the line search.
TEST_F(Utf8Automaton, BoundsAreCharacterAligned) {
  struct bounds_row {
    std::string_view pattern;
    std::string_view line;
    char const *expected;  // "start-end" pairs of the leftmost-longest walk
  } const bounds_rows[] = {
      {"x*",
       "\xC3\xA9"
       "a\xE2\x82\xAC",
       "0-0 2-2 3-3 6-6"},
      {"[^a]",
       "\xC3\xA9"
       "a\xE2\x82\xAC\xFF",
       "0-2 3-6"},
      {".+", "\xC3\xA9\xC3(\xE2\x82\xAC", "0-2 3-7"},
      {"\xC3\xA9|a.",
       "\xC3\xA9"
       "a\xE2\x82\xAC",
       "0-2 2-6"},
      {"^.", "\xF0\x9F\x98\x80x", "0-4"},
      {".$", "x\xF0\x9F\x98\x80", "1-5"},
  };
  for (bounds_row const &row : bounds_rows) {
    for (int forced = 0; forced < 2; forced++) {
      owned_automaton a;
      compile(a, E, row.pattern, 0);
      dfa_bounds *b = dfa_bounds_create(a.d);
      ASSERT_NE(b, nullptr);
      TESTING_ONLY_dfa_bounds_force_simulation(b, forced);
      std::string line(row.line);
      line += '\n';
      char *begin = line.data();
      char *end = begin + row.line.size();
      dfa_bounds_mark(b, begin, end);
      std::string got;
      for (char *p = begin; p <= end;) {
        char *start = dfa_bounds_next_start(b, p);
        if (!start) break;
        char *longest, *word_end;
        dfa_bounds_ends(b, start, &longest, &word_end);
        if (!got.empty()) got += ' ';
        got += std::to_string(start - begin) + "-" +
               std::to_string(longest - begin);
        p = longest > start ? longest : start + 1;
      }
      EXPECT_EQ(got, row.expected)
          << bytes(row.pattern) << " on " << bytes(row.line);
      dfa_bounds_free(b);
    }
  }
  for (std::string_view pattern : {"\\bx", "x\\>", "a\xFF"}) {
    owned_automaton a;
    compile(a, E, pattern, 0);
    EXPECT_EQ(dfa_bounds_create(a.d), nullptr) << bytes(pattern);
  }
}

// Random patterns over characters of every length: tables against position
// sets on texts with invalid bytes, and the line search and the bounds of
// the leftmost match against the C library's engine on valid text, where it
// is an oracle (no range with a non-ASCII end, which it
// refuses, and no invalid byte, on which it is lax).
TEST_F(Utf8Automaton, AgreesWithPositionSetsAndTheCLibrary) {
  std::mt19937 rng(2026);
  char const *atoms[] = {
      "a",
      "b",
      "i",
      "s",
      "\xC3\xA9",
      "\xC3\x89",
      "\xCF\x83",
      "\xCF\x82",
      "\xCE\xA3",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xC4\xB1",
      ".",
      "[^a]",
      "[\xC3\xA9z]",
      "[^\xC3\xA9]",
      "[[:alpha:]]",
      "[[:upper:]]",
      "[a-z]",
      "\\w",
      "\\W",
      "(a|\xC3\xA9)",
      "[[:punct:]]",
      "[^[:alpha:]]",
  };
  // Not repeated: the C library refuses a repeated assertion.
  char const *assertions[] = {"\\b", "\\<", "\\>", "\\B"};
  char const *valid[] = {"a",
                         "b",
                         "I",
                         "S",
                         " ",
                         "1",
                         "\xC3\xA9",
                         "\xC3\x89",
                         "\xCF\x83",
                         "\xCF\x82",
                         "\xCE\xA3",
                         "\xE2\x82\xAC",
                         "\xF0\x9F\x98\x80",
                         "\xC4\xB1",
                         "\xC5\xBF",
                         "!"};
  char const *invalid[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80",
                           "\xFF", "\xA9",     "\xF4\x90\x80\x80"};
  size_t const atom_count = sizeof atoms / sizeof *atoms;
  auto random_expression = [&](auto &self, int depth) -> std::string {
    std::string e;
    int parts = 1 + int(rng() % 3);
    for (int k = 0; k < parts; k++) {
      std::string piece = depth < 2 && rng() % 5 == 0
                              ? "(" + self(self, depth + 1) + ")"
                              : atoms[rng() % atom_count];
      switch (rng() % 7) {
        case 0:
          piece += "*";
          break;
        case 1:
          piece += "+";
          break;
        case 2:
          piece += "?";
          break;
        case 3:
          piece += "{1,2}";
          break;
        default:
          break;
      }
      e += piece;
      if (rng() % 8 == 0) e += assertions[rng() % 4];
    }
    if (rng() % 6 == 0) e += "|" + self(self, depth + 1);
    return e;
  };
  for (int round = 0; round < 200; round++) {
    std::string pattern = random_expression(random_expression, 0);
    if (rng() % 5 == 0) pattern = assertions[rng() % 4] + pattern;
    if (rng() % 4 == 0) pattern = "^" + pattern;
    if (rng() % 4 == 0) pattern += "$";
    bool const fold = rng() % 3 == 0;
    owned_automaton tables, anchored;
    compile(tables, E | (fold ? FOLD : 0), pattern);
    compile(anchored, E | (fold ? FOLD : 0), pattern, 0);
    // Null with a word assertion, which the automaton does not judge.
    dfa_bounds *bounds = dfa_bounds_create(anchored.d);
    regex_t oracle;
    ASSERT_EQ(regcomp(&oracle, pattern.c_str(),
                      REG_EXTENDED | (fold ? REG_ICASE : 0)),
              0)
        << bytes(pattern);
    for (int t = 0; t < 12; t++) {
      std::string line;
      bool const with_invalid = t % 3 == 2;
      int n = int(rng() % 6);
      for (int k = 0; k < n; k++)
        line += with_invalid && rng() % 3 == 0
                    ? invalid[rng() % (sizeof invalid / sizeof *invalid)]
                    : valid[rng() % (sizeof valid / sizeof *valid)];
      scan_result r1 = scan(tables.d, line);
      TESTING_ONLY_dfa_force_simulation(tables.d, 1);
      scan_result r2 = scan(tables.d, line);
      TESTING_ONLY_dfa_force_simulation(tables.d, 0);
      EXPECT_EQ(r1.end, r2.end) << bytes(pattern) << " on " << bytes(line);
      if (with_invalid) continue;
      regmatch_t match;
      bool const expected = regexec(&oracle, line.c_str(), 1, &match, 0) == 0;
      // A flagged answer is for a superset.
      if (r1.end == NONE || !r1.backref) {
        EXPECT_EQ(r1.end != NONE, expected)
            << bytes(pattern) << (fold ? " folded" : "") << " on "
            << bytes(line);
      }
      if (!bounds) continue;
      // The leftmost match and its longest end, by the bounds automata.
      std::string copy = line + "\n";
      char *begin = copy.data();
      char *end = begin + line.size();
      dfa_bounds_mark(bounds, begin, end);
      char *start = dfa_bounds_next_start(bounds, begin);
      EXPECT_EQ(start != nullptr, expected)
          << bytes(pattern) << " on " << bytes(line);
      if (!start || !expected) continue;
      char *longest, *word_end;
      dfa_bounds_ends(bounds, start, &longest, &word_end);
      EXPECT_EQ(start - begin, match.rm_so)
          << bytes(pattern) << (fold ? " folded" : "") << " on " << bytes(line);
      EXPECT_EQ(longest - begin, match.rm_eo)
          << bytes(pattern) << (fold ? " folded" : "") << " on " << bytes(line);
    }
    if (bounds) dfa_bounds_free(bounds);
    regfree(&oracle);
  }
}

}  // namespace
