// The scanner through the public interface: a table of patterns and texts
// with the offset just past the earliest-ending match (worked out by hand),
// then line counting, matches across line ends, other line-end bytes, the
// sentinel byte, and a scan that overruns the table cache on purpose.
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dfa/automaton_helpers.h"

using namespace dfa_test;
using namespace std::string_view_literals;

namespace {

long const NONE = -1;

struct scan_row {
  char const *name;
  uint32_t syntax;  // a row's syntax word; FOLD folds case
  std::string_view pattern;
  std::string_view text;
  long end;     // offset just past the earliest-ending match, or NONE
  int backref;  // the flag dfa_execute reports with a match
};

uint32_t const B = BASIC_SYNTAX_WORD, E = EXTENDED_SYNTAX_WORD,
               AWK = AWK_SYNTAX_WORD;

scan_row const scan_rows[] = {
    // Basics.
    {"literal", B, "ab", "xxab\nzz", 4, 0},
    {"literal on a later line", B, "ab", "xx\nzab", 6, 0},
    {"no match across a line end", B, "ab", "xxa\nbzz", NONE, 0},
    {"earliest end wins", E, "abcd|bc", "abcd", 3, 0},
    {"star matches empty at begin", B, "a*", "bbb", 0, 0},
    {"empty text", B, "a", "", NONE, 0},
    {"empty text, empty match", B, "a*", "", 0, 0},
    {"class then literal", E, "[a-z]+ing", "123 sing", 8, 0},
    {"interval", E, "ba{2,3}c", "bac baac", 8, 0},
    {"interval with too many", E, "ba{2,3}c", "bac baaaac", NONE, 0},
    {"open interval", E, "ba{2,}c", "baaaaac", 7, 0},
    {"optional", E, "colou?r", "the color", 9, 0},
    {"basic plus is a byte", B, "a+", "aa+", 3, 0},
    {"basic escaped plus", B, "a\\+b", "xaaab", 5, 0},
    {"starred group", B, "\\(ab\\)*c", "ababc", 5, 0},
    {"alternation on a later line", E, "cat|dog", "bird\nhotdog\n", 11, 0},
    {"patterns joined by a newline", B, "foo\nbar", "xbar", 4, 0},
    {"dot excludes the line end", B, "a.b", "a\nb", NONE, 0},
    {"dot matches NUL", B, "a.b", "a\0b"sv, 3, 0},
    {"negated bracket excludes the line end", B, "a[^x]b", "a\nb", NONE, 0},
    {"negated bracket", B, "a[^x]b", "axb ayb", 7, 0},
    {"no match anywhere", E, "needle", "haystack\nmore hay\n", NONE, 0},
    {"awk dot excludes NUL", AWK, "a.b", "a\0b a-b"sv, 7, 0},
    {"awk escaped angle is a byte", AWK, "\\<a", "<a", 2, 0},
    {"high bytes", B, "\xe9t\xe9", "l'\xe9t\xe9", 5, 0},

    // Anchors.
    {"line end", B, "a$", "ab\na\n", 4, 0},
    {"line end at the end of the text", B, "a$", "a", 1, 0},
    {"line end not mid-line", B, "a$", "ab", NONE, 0},
    {"line start on the second line", B, "^b", "ab\nb", 4, 0},
    {"line start not mid-line", B, "^b", "abb", NONE, 0},
    {"empty line", B, "^$", "a\n\nb", 2, 0},
    {"no empty line", B, "^$", "a\nb", NONE, 0},
    {"whole line", E, "^ab$", "abc\nab\n", 6, 0},
    {"hat out of place is a byte", B, "a^b", "a^b", 3, 0},
    {"dollar out of place is a byte", B, "a$b", "xa$b", 4, 0},
    {"extended hat after a byte never matches", E, "x^", "x\n^x", NONE, 0},

    // Word operators and classes.
    {"word start", B, "\\<foo", "xfoo foo", 8, 0},
    {"word end", B, "foo\\>", "foobar foo", 10, 0},
    {"word boundaries", B, "\\bfoo\\b", "foobar,foo.", 10, 0},
    {"not a boundary", B, "\\Boo", "oo foo", 6, 0},
    {"word bytes", B, "\\w\\+", "  x", 3, 0},
    {"no non-word byte", B, "\\W", "abc", NONE, 0},
    {"non-word byte", B, "\\W", "ab c", 3, 0},
    {"space", E, "\\s", "a b", 2, 0},
    {"word end before the sentinel", B, "a\\>", "a", 1, 0},
    {"line and word start", B, "^\\<a", "a", 1, 0},
    {"line and word start after a blank", B, "^\\<a", " a", NONE, 0},
    {"no word start after a word byte", B, "\\<a", "ba", NONE, 0},
    {"underscore is a word byte", B, "\\<a", "_a", NONE, 0},
    {"boundary then word bytes", E, "\\bfoo\\w*", "xfoo foobar", 8, 0},

    // Case folding.
    {"folded literal", B | FOLD, "abc", "xABC", 4, 0},
    {"folded range", B | FOLD, "[a-c]x", "BX", 2, 0},
    {"unfolded literal", B, "abc", "ABC", NONE, 0},
    {"folded class", B | FOLD, "[[:upper:]]1", "a1", 2, 0},

    // Back-references: the answer is a candidate to verify.
    {"back-reference", B, "\\(a\\)\\1", "a", 1, 1},
    {"back-reference without its group", B, "\\(a\\)\\1", "b", NONE, 0},
    {"back-reference late in the pattern", B, "\\(ab*\\)c\\1", "xabbc", 5, 1},
    {"group without back-reference", B, "a\\(b\\)", "ab", 2, 0},

    // Former faults.
    // A byte group holding only NUL got no successor, so a NUL inside a
    // match sent the scan back to state 0.
    {"NUL byte in the pattern", B, "a\0b"sv, "a\0b"sv, 3, 0},
    {"set of NUL alone", B, "a[^\x01-\xff]b", "a\0b"sv, 3, 0},
    // An assertion reached a second time with other contexts was skipped,
    // so the path through ^ never reached `a`.
    {"second path into an assertion", B, "\\(^\\|\\>\\)\\ba", "a", 1, 0},
    {"second path into an assertion, extended", E, "(^|\\>)\\ba", "a", 1, 0},
    // After the last line end of a text the scan started over at the
    // sentinel and found an empty line there, outside the text's lines.
    {"no line after the final line end", B, "^$", "abc\n", NONE, 0},
    {"no line after the final line end, star", E, "^a*$", "b\nc\n", NONE, 0},
    {"an empty last line is a line", B, "^$", "abc\n\n", 4, 0},
    {"one empty line", B, "^$", "\n", 0, 0},
};

TEST(Scan, Table) {
  for (scan_row const &r : scan_rows) {
    owned_automaton d;
    compile(d, r.syntax, r.pattern);
    scan_result got = scan(d.d, r.text);
    EXPECT_EQ(got.end, r.end)
        << r.name << ": " << escaped(r.pattern) << " on " << escaped(r.text);
    if (got.end >= 0 && r.end >= 0) {
      EXPECT_EQ(got.backref, r.backref) << r.name << ": " << escaped(r.text);
    }
    EXPECT_TRUE(got.restored) << r.name << ": " << escaped(r.text);
    // A second scan of the same automaton, its tables now built, agrees.
    EXPECT_EQ(scan(d.d, r.text).end, got.end) << r.name << " (again)";
  }
}

TEST(Scan, CountsTheLineEndsPassed) {
  struct row {
    std::string_view pattern, text;
    long end;
    int lines;
  } const rows[] = {
      {"^b", "ab\nb", 4, 1},      {"ab", "xx\nzab", 6, 1},
      {"zz", "a\nb\nc", NONE, 2},  // the sentinel is not counted
      {"zz", "a\nb\n", NONE, 2},  {"a*", "", 0, 0},
      {"^x", "x\n\n\nx", 1, 0},   {"^$", "a\n\nb", 2, 1},
      {"c$", "a\n\nbc\n", 5, 2},
  };
  for (row const &r : rows) {
    owned_automaton d;
    compile(d, BASIC_SYNTAX_WORD, r.pattern);
    for (int round = 0; round < 2; round++) {  // without and with tables
      scan_result got = scan(d.d, r.text);
      EXPECT_EQ(got.end, r.end) << escaped(r.pattern) << escaped(r.text);
      EXPECT_EQ(got.lines, r.lines) << escaped(r.pattern) << escaped(r.text);
    }
  }
}

TEST(Scan, CountsOntoTheCallersTotal) {
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "q");
  std::string text = "a\nb\n";
  int lines = 5;
  EXPECT_EQ(dfa_execute(d.d, text.data(), text.data() + text.size(), 0, &lines,
                        nullptr),
            nullptr);
  EXPECT_EQ(lines, 7);
}

TEST(Scan, MatchesAcrossLineEndsOnlyWhenAllowed) {
  struct row {
    uint32_t syntax;
    std::string_view pattern, text;
    long end_without, end_with;
    int lines_with;
  } const rows[] = {
      // Without RE_NEWLINE_ALT the newline in the pattern is a byte.
      {AWK, "a\nb", "xa\nb", NONE, 4, 1},
      {AWK, "a.b", "a\nb", NONE, 3, 1},  // the awk dot takes the line end
      {AWK, "a.b", "a\nxa-b", 6, 6, 1},
      {B, "a.b", "a\nb", NONE, NONE, 1},
      {B, "^b", "a\nb", 3, 3, 1},
  };
  for (row const &r : rows) {
    owned_automaton d;
    compile(d, r.syntax, r.pattern);
    EXPECT_EQ(scan(d.d, r.text, 0).end, r.end_without)
        << escaped(r.pattern) << " on " << escaped(r.text);
    scan_result got = scan(d.d, r.text, 1);
    EXPECT_EQ(got.end, r.end_with)
        << escaped(r.pattern) << " on " << escaped(r.text);
    EXPECT_EQ(got.lines, r.lines_with) << escaped(r.text);
  }
}

TEST(Scan, OutsideSearchModeALineEndLeadingNowhereRestarts) {
  // Former fault: with line spanning, a line end whose target is "no state"
  // sent the scanner round the same byte for ever.
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "a", 0);
  for (int span : {0, 1}) {
    scan_result got = scan(d.d, "b\na", span);
    EXPECT_EQ(got.end, 3) << "span " << span;
    EXPECT_EQ(got.lines, 1);
  }
}

TEST(Scan, NulAsTheLineEndByte) {
  struct row {
    std::string_view pattern, text;
    long end;
    int lines;
  } const rows[] = {
      {"^b", "a\0b"sv, 3, 1},     {"a$", "ab\0a"sv, 4, 1},
      {"a.b", "a\nb"sv, 3, 0},  // newline is an ordinary byte now
      {"a.b", "a\0b"sv, NONE, 1}, {"x", "a\0b\0"sv, NONE, 2},
  };
  for (row const &r : rows) {
    owned_automaton d;
    compile(d, BASIC_SYNTAX_WORD, r.pattern, 1, '\0');
    scan_result got = scan(d.d, r.text);
    EXPECT_EQ(got.end, r.end) << escaped(r.pattern) << escaped(r.text);
    EXPECT_EQ(got.lines, r.lines) << escaped(r.text);
    EXPECT_TRUE(got.restored);
  }
  // Back to the usual line end: NUL stops being one.
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "^b");
  EXPECT_EQ(scan(d.d, "a\nb").end, 3);
  EXPECT_EQ(d->syntax.byte_context[int('\n')], CTX_LINE);
  EXPECT_EQ(d->syntax.byte_context[int('a')], CTX_WORD);
  EXPECT_EQ(d->syntax.byte_context[int(' ')], CTX_OTHER);
  EXPECT_EQ(d->syntax.byte_context[0], CTX_LINE);
}

TEST(Scan, RestoresTheByteAtEndWhateverItWas) {
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "b$");
  for (int guard : {0, int{'\n'}, int{'b'}, 0xff}) {
    for (std::string_view text : {"ab"sv, "ac"sv, ""sv}) {
      std::string buffer(text);
      buffer.push_back(static_cast<char>(guard));
      char *begin = buffer.data();
      char *found =
          dfa_execute(d.d, begin, begin + text.size(), 0, nullptr, nullptr);
      EXPECT_EQ(found ? found - begin : NONE, text == "ab" ? 2 : NONE)
          << escaped(text) << " guard " << guard;
      EXPECT_EQ(static_cast<unsigned char>(buffer.back()), guard);
    }
  }
}

TEST(Scan, MustListBelongsToTheAutomaton) {
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "hello");
  must_string *must = dfa_must_list(d.d);
  ASSERT_NE(must, nullptr);
  EXPECT_STREQ(must->text, "hello");
  EXPECT_TRUE(must->exact);
  owned_automaton none;
  compile(none, EXTENDED_SYNTAX_WORD, "a|b");
  EXPECT_EQ(dfa_must_list(none.d), nullptr);
}

// The binary De Bruijn sequence of order n as a line: every n-bit string
// occurs in it once, and it ends in a 1 followed by n zeros.
std::string de_bruijn_line(int n) {
  // Necklace concatenation, lexicographically least: the cycle starts with
  // n zeros, and the byte before them (the cycle's last) is a 1.
  std::vector<int> a(static_cast<size_t>(n + 1), 0);
  std::string cycle;
  auto generate = [&](auto &&self, int t, int p) -> void {
    if (t > n) {
      if (n % p == 0)
        for (int j = 1; j <= p; j++) cycle += static_cast<char>('0' + a[j]);
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
    for (int j = a[t - p] + 1; j < 2; j++) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  generate(generate, 1, 1);
  // Rotate the n zeros to the end, and repeat the cycle's last n-1 bytes in
  // front, so that the windows across the seam occur in the line too.
  std::string rotated = cycle.substr(static_cast<size_t>(n)) +
                        cycle.substr(0, static_cast<size_t>(n));
  return rotated.substr(rotated.size() - static_cast<size_t>(n - 1)) + rotated;
}

TEST(Scan, ThrashesTheTableCache) {
  // 0[01]{12}$ must remember the last thirteen bytes, so the De Bruijn line
  // of order 12 drives it through thousands of states, far more than the
  // cache holds tables for. The line ends in 1 and twelve 0s, so its last
  // thirteen bytes start with 1 and there is no match; one more 0 makes the
  // last thirteen all zeros, a match ending at the end.
  std::string line = de_bruijn_line(12);
  ASSERT_EQ(line.size(), 4096u + 11u);
  ASSERT_EQ(line.substr(line.size() - 13), "1000000000000");
  owned_automaton d;
  compile(d, EXTENDED_SYNTAX_WORD, "0[01]{12}$");
  size_t const budget = size_t{1} << 20;  // some hundred tables
  d->cache_budget = budget;
  for (int round = 0; round < 2; round++) {
    scan_result r = scan(d.d, line);
    EXPECT_EQ(r.end, NONE);
    EXPECT_TRUE(r.restored);
    r = scan(d.d, line + "0");
    EXPECT_EQ(r.end, static_cast<long>(line.size() + 1));
    EXPECT_TRUE(r.restored);
    r = scan(d.d, line + "\n" + line + "0\n" + line);
    EXPECT_EQ(r.end, static_cast<long>(2 * line.size() + 2));
    EXPECT_EQ(r.lines, 1);
  }
  // The states outran the budget: the cache was flushed, or the scan went
  // on by position sets.
  EXPECT_TRUE(d->cache_flushes > 0 || d->simulation);
  // Within the budget, but for the states one table build interned.
  EXPECT_LE(d->cache_bytes, budget + 3 * 256 * state_cache_bytes(16));
}

TEST(Scan, TablesBuiltLaterAreFollowedLater) {
  // abc|bd: state 0's table is built first, before any state it leads to has
  // one, so the first scans take the slow way out and later ones learn the
  // targets. Every answer must be the same on the way.
  owned_automaton d;
  compile(d, EXTENDED_SYNTAX_WORD, "abc|bd");
  char const *texts[] = {"xxabc",      "bd",    "aabd", "abxabc",
                         "zzzzzzzzbd", "ab\nc", "abd"};
  long const ends[] = {5, 2, 4, 6, 10, NONE, 3};
  for (int round = 0; round < 3; round++)
    for (size_t i = 0; i < sizeof ends / sizeof ends[0]; i++)
      EXPECT_EQ(scan(d.d, texts[i]).end, ends[i])
          << escaped(texts[i]) << " round " << round;
}

// Random patterns over a small alphabet, each scanned over a random text of
// several lines at once and line by line: the whole-text answer must fall in
// the first line that matches alone, with the line ends before it counted.
// This checks the scanner's line handling against itself, whatever the
// pattern means; agreement with the C library's engine is the matcher's
// differential test.
std::string random_pattern(std::mt19937 &random, bool extended, int depth) {
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  auto group = [&](std::string const &inner) {
    return extended ? "(" + inner + ")" : "\\(" + inner + "\\)";
  };
  static char const *const leaves[] = {"a",   "b",   ".",   "[ab]", "[^a]",
                                       "\\w", "\\W", "^",   "$",    "\\<",
                                       "\\>", "\\b", "\\B", " "};
  switch (depth > 3 ? pick(2) : pick(6)) {
    case 0:
    case 1:
      return leaves[pick(14)];
    case 2:
      return random_pattern(random, extended, depth + 1) +
             random_pattern(random, extended, depth + 1);
    case 3:
      return group(random_pattern(random, extended, depth + 1) +
                   (extended ? "|" : "\\|") +
                   random_pattern(random, extended, depth + 1));
    case 4: {
      static char const *const extended_ops[] = {"*", "+", "?", "{1,2}"};
      static char const *const basic_ops[] = {"*", "\\+", "\\?", "\\{1,2\\}"};
      int op = pick(4);
      return group(random_pattern(random, extended, depth + 1)) +
             (extended ? extended_ops[op] : basic_ops[op]);
    }
    default:
      return random_pattern(random, extended, depth + 1) + "a";
  }
}

TEST(Scan, WholeTextAgreesWithLineByLine) {
  unsigned const seed = 20261222;
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; round++) {
    bool extended = random() % 2;
    uint32_t syntax = (extended ? EXTENDED_SYNTAX_WORD : BASIC_SYNTAX_WORD) |
                      (random() % 4 == 0 ? FOLD : 0);
    std::string pattern = random_pattern(random, extended, 0);
    std::vector<std::string> lines(1 + random() % 6);
    std::string text;
    for (std::string &line : lines) {
      for (size_t n = random() % 8; n > 0; n--) line += "abA _."[random() % 6];
      text += line + "\n";
    }
    if (random() % 2) text.pop_back();  // an unterminated last line

    owned_automaton d;
    compile(d, syntax, pattern);
    long first = NONE;
    size_t line_start = 0;
    int first_line = -1;
    for (size_t i = 0; i < lines.size() && first_line < 0; i++) {
      if (scan(d.d, lines[i]).end >= 0) {
        first_line = static_cast<int>(i);
        first = static_cast<long>(line_start);
      }
      line_start += lines[i].size() + 1;
    }
    scan_result whole = scan(d.d, text);
    char word[16];
    snprintf(word, sizeof word, "0x%x", syntax);
    std::string row = "{\"\", " + std::string(word) + ", " + escaped(pattern) +
                      ", " + escaped(text) + ", ...}";
    if (first_line < 0) {
      EXPECT_EQ(whole.end, NONE) << "seed " << seed << ": " << row;
      continue;
    }
    long line_end = first + static_cast<long>(lines[first_line].size());
    EXPECT_GE(whole.end, first) << "seed " << seed << ": " << row;
    EXPECT_LE(whole.end, line_end) << "seed " << seed << ": " << row;
    EXPECT_EQ(whole.lines, first_line) << "seed " << seed << ": " << row;
    EXPECT_TRUE(whole.restored) << row;
  }
}

}  // namespace
