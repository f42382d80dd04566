// Exact match bounds by automata. A small brute-force matcher written here
// is the oracle: it builds an automaton from the pattern's tree, finds the
// ends of every match from a start by a set-of-states simulation, and
// applies the rules of exact mode on top (the first start from the left
// with any match, the longest end there; under -w the word retries). Each
// line is walked as the line output does: a call per match, on from the end
// of the last one, one byte on after an empty match. Walks are written as
// "start+length " per match.
#include <gtest/gtest.h>

#include <bitset>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

// --- The brute-force matcher ---

using bytes = std::bitset<256>;

enum assertion_kind {
  AT_LINE_START,
  AT_LINE_END,
  AT_WORD_START,
  AT_WORD_END,
  AT_BOUNDARY,
  NOT_AT_BOUNDARY
};

struct tree {
  enum kind_type { SET, ASSERTION, EMPTY, CAT, ALT, STAR, PLUS, OPT, ONE_TWO };
  kind_type kind;
  bytes set;
  assertion_kind assertion = AT_LINE_START;
  std::vector<tree> kids;
};

bool word_byte(unsigned char c) { return c == '_' || isalnum(c); }

bytes word_set() {
  bytes s;
  for (int c = 0; c < 256; ++c) s[c] = word_byte(static_cast<unsigned char>(c));
  return s;
}

// Reads the patterns the generator writes, in its three syntaxes.
struct tree_parser {
  std::string const &p;
  bool basic;
  bool fold;
  size_t i = 0;

  bool at(char const *s) const { return p.compare(i, strlen(s), s) == 0; }
  bool eat(char const *s) {
    if (!at(s)) return false;
    i += strlen(s);
    return true;
  }
  char const *alt() const { return basic ? "\\|" : "|"; }
  char const *close() const { return basic ? "\\)" : ")"; }

  static tree node(tree::kind_type k, std::vector<tree> kids = {}) {
    tree t{k, {}, AT_LINE_START, std::move(kids)};
    return t;
  }
  static tree set_node(bytes s) {
    tree t = node(tree::SET);
    t.set = s;
    return t;
  }
  static tree assertion_node(assertion_kind a) {
    tree t = node(tree::ASSERTION);
    t.assertion = a;
    return t;
  }
  bytes folded(bytes s) const {
    if (!fold) return s;
    bytes out = s;
    for (int c = 0; c < 256; ++c)
      if (s[c] && isalpha(c)) out[tolower(c)] = out[toupper(c)] = true;
    return out;
  }

  tree alternation() {
    tree t = sequence();
    while (eat(alt())) t = node(tree::ALT, {t, sequence()});
    return t;
  }
  tree sequence() {
    tree t = node(tree::EMPTY);
    while (i < p.size() && !at(alt()) && !at(close()))
      t = node(tree::CAT, {t, repetition()});
    return t;
  }
  tree repetition() {
    tree t = atom();
    for (;;) {
      if (eat("*"))
        t = node(tree::STAR, {t});
      else if (eat(basic ? "\\+" : "+"))
        t = node(tree::PLUS, {t});
      else if (eat(basic ? "\\?" : "?"))
        t = node(tree::OPT, {t});
      else if (eat(basic ? "\\{1,2\\}" : "{1,2}"))
        t = node(tree::ONE_TWO, {t});
      else
        return t;
    }
  }
  tree atom() {
    if (eat(basic ? "\\(" : "(")) {
      tree t = alternation();
      EXPECT_TRUE(eat(close())) << "unbalanced pattern " << p;
      return t;
    }
    if (eat("^")) return assertion_node(AT_LINE_START);
    if (eat("$")) return assertion_node(AT_LINE_END);
    if (eat("\\<")) return assertion_node(AT_WORD_START);
    if (eat("\\>")) return assertion_node(AT_WORD_END);
    if (eat("\\b")) return assertion_node(AT_BOUNDARY);
    if (eat("\\B")) return assertion_node(NOT_AT_BOUNDARY);
    if (eat("\\w")) return set_node(word_set());
    if (eat("\\W")) return set_node(~word_set());
    if (eat(".")) return set_node(~bytes());
    bytes s;
    // The generator's bracket symbols. Under folding a range holds the
    // bytes whose upper case lies between its ends' upper cases.
    auto of = [&](char const *members) {
      bytes r;
      for (; *members; ++members)
        r[static_cast<unsigned char>(*members)] = true;
      return folded(r);
    };
    auto range = [&](int lo, int hi) {
      bytes r;
      for (int c = 0; c < 256; ++c) {
        int k = fold ? toupper(c) : c;
        r[c] = k >= (fold ? toupper(lo) : lo) && k <= (fold ? toupper(hi) : hi);
      }
      return r;
    };
    if (eat("[[.a.]]")) return set_node(of("a"));
    if (eat("[[=b=]]")) return set_node(of("b"));
    if (eat("[[.-.]a]")) return set_node(of("-a"));
    if (eat("[^[=a=]_]")) return set_node(~of("a_"));
    if (eat("[[.A.]-b]")) return set_node(range('A', 'b'));
    if (eat("[b[.].]]")) return set_node(of("b]"));
    if (eat("[[= =]]")) return set_node(of(" "));
    if (eat("[[.-.]-[.a.]]")) return set_node(range('-', 'a'));
    if (eat("[ab]")) {
      s['a'] = s['b'] = true;
      return set_node(folded(s));
    }
    if (eat("[^a]")) {
      s['a'] = true;
      return set_node(~folded(s));
    }
    if (eat("[[:upper:]_]")) {
      for (int c = 'A'; c <= 'Z'; ++c) s[c] = true;
      s['_'] = true;
      return set_node(folded(s));
    }
    s[static_cast<unsigned char>(p[i++])] = true;
    return set_node(folded(s));
  }
};

// An automaton with empty moves, some of them guarded by an assertion.
struct brute_matcher {
  struct edge {
    int to;
    int guard;  // -1: consumes a byte of `set`; -2: empty; else an assertion
    bytes set;
  };
  std::vector<std::vector<edge>> out;
  int start = 0;
  int accept = 0;

  int state() {
    out.emplace_back();
    return int(out.size()) - 1;
  }
  void link(int from, int to, int guard = -2, bytes set = {}) {
    out[size_t(from)].push_back({to, guard, set});
  }
  // Wires t between two new states and returns them.
  std::pair<int, int> build(tree const &t) {
    int in = state(), fin = state();
    switch (t.kind) {
      case tree::SET:
        link(in, fin, -1, t.set);
        break;
      case tree::ASSERTION:
        link(in, fin, t.assertion);
        break;
      case tree::EMPTY:
        link(in, fin);
        break;
      case tree::CAT: {
        auto a = build(t.kids[0]);
        auto b = build(t.kids[1]);
        link(in, a.first);
        link(a.second, b.first);
        link(b.second, fin);
        break;
      }
      case tree::ALT: {
        auto a = build(t.kids[0]);
        auto b = build(t.kids[1]);
        link(in, a.first);
        link(in, b.first);
        link(a.second, fin);
        link(b.second, fin);
        break;
      }
      case tree::STAR:
      case tree::PLUS:
      case tree::OPT: {
        auto a = build(t.kids[0]);
        link(in, a.first);
        link(a.second, fin);
        if (t.kind != tree::PLUS) link(in, fin);
        if (t.kind != tree::OPT) link(a.second, a.first);
        break;
      }
      case tree::ONE_TWO: {
        auto a = build(t.kids[0]);
        auto b = build(t.kids[0]);
        link(in, a.first);
        link(a.second, b.first);
        link(a.second, fin);
        link(b.second, fin);
        break;
      }
    }
    return {in, fin};
  }

  brute_matcher(uint32_t syntax, std::string const &patterns, bool fold) {
    tree all = tree_parser::node(tree::EMPTY);
    size_t at = 0;
    for (bool first = true;; first = false) {
      size_t newline = patterns.find('\n', at);
      std::string one = patterns.substr(at, newline - at);
      tree_parser parser{one, syntax == BASIC_SYNTAX_WORD, fold};
      tree t = parser.alternation();
      EXPECT_EQ(parser.i, one.size()) << "unparsed pattern " << one;
      all = first ? t : tree_parser::node(tree::ALT, {all, t});
      if (newline == std::string::npos) break;
      at = newline + 1;
    }
    auto ends = build(all);
    start = ends.first;
    accept = ends.second;
  }

  // Contexts: 0 the line's start or end, 1 a word byte, 2 any other byte.
  static bool holds(int guard, std::string const &line, size_t pos) {
    int before = pos == 0 ? 0 : word_byte(line[pos - 1]) ? 1 : 2;
    int after = pos == line.size() ? 0 : word_byte(line[pos]) ? 1 : 2;
    switch (guard) {
      case AT_LINE_START:
        return before == 0;
      case AT_LINE_END:
        return after == 0;
      case AT_WORD_START:
        return before != 1 && after == 1;
      case AT_WORD_END:
        return before == 1 && after != 1;
      case AT_BOUNDARY:
        return (before == 1) != (after == 1);
      default:
        return (before == 1) == (after == 1);
    }
  }

  void close(std::vector<bool> &set, std::string const &line,
             size_t pos) const {
    std::vector<int> work;
    for (size_t s = 0; s < set.size(); ++s)
      if (set[s]) work.push_back(int(s));
    while (!work.empty()) {
      int s = work.back();
      work.pop_back();
      for (edge const &e : out[size_t(s)])
        if (e.guard != -1 && !set[size_t(e.to)] &&
            (e.guard == -2 || holds(e.guard, line, pos))) {
          set[size_t(e.to)] = true;
          work.push_back(e.to);
        }
    }
  }

  // The ends of every match that starts at `from`, in increasing order.
  std::vector<size_t> ends(std::string const &line, size_t from) const {
    std::vector<size_t> found;
    std::vector<bool> set(out.size());
    set[size_t(start)] = true;
    for (size_t pos = from;; ++pos) {
      close(set, line, pos);
      if (set[size_t(accept)]) found.push_back(pos);
      if (pos == line.size()) break;
      std::vector<bool> next(out.size());
      bool any = false;
      for (size_t s = 0; s < set.size(); ++s)
        if (set[s])
          for (edge const &e : out[s])
            if (e.guard == -1 && e.set[static_cast<unsigned char>(line[pos])])
              next[size_t(e.to)] = any = true;
      if (!any) break;
      set.swap(next);
    }
    return found;
  }

  // Exact mode from `from`: start and length, or false.
  bool exact(std::string const &line, size_t from, match_flags flags,
             size_t *start_out, size_t *length_out) const {
    size_t const n = line.size();
    for (size_t s = from; s <= n; ++s) {
      std::vector<size_t> e = ends(line, s);
      if (e.empty()) continue;
      size_t end = e.back();
      if (flags.word && !(flags.line && s == from && end == n)) {
        if (s > 0 && word_byte(line[s - 1])) continue;
        if (end == s) {
          if (end < n && word_byte(line[end])) continue;
        } else {
          // The retries: ever shorter matches, down to but not including
          // the empty one.
          while (!e.empty() && e.back() > s && e.back() < n &&
                 word_byte(line[e.back()]))
            e.pop_back();
          if (e.empty() || e.back() == s) continue;
          end = e.back();
        }
      }
      *start_out = s;
      *length_out = end - s;
      return true;
    }
    return false;
  }
};

// --- Walks ---

std::string brute_walk(brute_matcher const &m, std::string const &line,
                       match_flags flags) {
  std::string matches;
  for (size_t cur = 0; cur <= line.size();) {
    size_t start, length;
    if (!m.exact(line, cur, flags, &start, &length)) break;
    matches += std::to_string(start) + "+" + std::to_string(length) + " ";
    cur = length ? start + length : start + 1;
  }
  return matches;
}

// A row of the table below; prefilter_row_text writes one.
struct bounds_row {
  char const *name;
  uint32_t syntax;
  std::string patterns;  // 0x0A-separated
  match_flags flags;
  std::string line;      // without its terminator
  char const *expected;  // the walk
};

constexpr uint32_t BRE = BASIC_SYNTAX_WORD;
constexpr uint32_t ERE = EXTENDED_SYNTAX_WORD;
constexpr match_flags WORD_FOLD{1, 0, 1};

// Cases that once went wrong or that sit on a border, worked by hand.
TEST(ExactBounds, Rows) {
  static bounds_row const rows[] = {
      // ^ holds only at the line start, so (^B.)? never matches in 'aBc' and
      // every match is empty; the C library's engine let ^ match at a
      // search start inside the repeated group and gave 'Bc'.
      {"anchor in a repeated group", ERE, "((^B.)?)+", NO_FLAGS, "aBc",
       "0+0 1+0 2+0 3+0 "},
      {"the same in basic syntax", BRE, "\\(\\(^B.\\)\\?\\)\\+", NO_FLAGS,
       "aBc", "0+0 1+0 2+0 3+0 "},
      {"anchor in a repeated group at the start", ERE, "((^B.)?)+", NO_FLAGS,
       "Bc", "0+2 2+0 "},
      {"empty matches everywhere", BRE, "x*", NO_FLAGS, "ab", "0+0 1+0 2+0 "},
      {"empty and longer matches", BRE, "a*", NO_FLAGS, "baab",
       "0+0 1+2 3+0 4+0 "},
      {"empty line", BRE, "a*", NO_FLAGS, "", "0+0 "},
      {"match at the line end", BRE, "b$", NO_FLAGS, "abb", "2+1 "},
      {"longest match reaching the line end", ERE, "ab*$|a", NO_FLAGS, "abab",
       "0+1 2+2 "},
      {"a set at the line end", ERE, "[ab]+", NO_FLAGS, "-ab", "1+2 "},
      {"word start at both ends", BRE, "\\<a", NO_FLAGS, "ab a", "0+1 3+1 "},
      {"word end at both ends", BRE, "b\\>", NO_FLAGS, "b ab", "0+1 3+1 "},
      {"word start alone", BRE, "\\<", NO_FLAGS, "ab c", "0+0 3+0 "},
      {"word end alone", BRE, "\\>", NO_FLAGS, "ab c", "2+0 4+0 "},
      {"boundary alone", BRE, "\\b", NO_FLAGS, "a", "0+0 1+0 "},
      {"not a boundary", BRE, "a\\B", NO_FLAGS, "ab a", "0+1 "},
      {"word: shorter retries", BRE, "a[^a]*", WORD, "a b_ca", "0+1 "},
      {"word: first candidate inside a word", BRE, "foo", WORD, "foobar foo",
       "7+3 "},
      {"word: every end of the first start fails", ERE, "ab*", WORD, "abb_ ab",
       "5+2 "},
      {"word: start inside a word", ERE, "b+", WORD, "ab b", "3+1 "},
      {"word: folded", ERE, "AB", WORD_FOLD, "xab ab", "4+2 "},
      {"word: empty matches between non-words", BRE, "x*", WORD, " -",
       "0+0 1+0 2+0 "},
      {"word and line: the whole line", BRE, "b.*", WORD_LINE, "b c", "0+3 "},
      {"word and line: a word inside", BRE, "b", WORD_LINE, "a b c", "2+1 "},
      {"line rule left to line selection", BRE, "b", LINE, "abc", "1+1 "},
      {"longest over patterns", BRE, "a\nab\nb", NO_FLAGS, "xab", "1+2 "},
      {"folded", BRE, "ab", FOLD, "xAbaB", "1+2 3+2 "},
      {"NUL-ended record", BRE, "a.b", {0, 0, 0, 0}, "a\nb", "0+3 "},
      {"caret not after 0x0A in a record", BRE, "^b", {0, 0, 0, 0}, "a\nb", ""},
  };
  for (bounds_row const &row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.patterns) + " on " +
                 escaped(row.line));
    compile_regex(row.syntax, row.patterns, row.flags);
    EXPECT_EQ(automaton_walk(row.line, row.flags.eol), row.expected);
    brute_matcher oracle(row.syntax, row.patterns, row.flags.fold);
    EXPECT_EQ(brute_walk(oracle, row.line, row.flags), row.expected)
        << "the brute-force matcher";
  }
  apply_flags(NO_FLAGS);
}

// A back-reference leaves exact mode to the C library's engine.
TEST(ExactBounds, BackReferences) {
  compile_regex(BRE, "\\(a\\)\\1", NO_FLAGS);
  EXPECT_EQ(automaton_walk("xaaya", '\n'), "1+2 ");
  compile_regex(BRE, "b\n\\(a\\)\\1", WORD);
  EXPECT_EQ(automaton_walk("aab aa b", '\n'), "4+2 7+1 ");
  apply_flags(NO_FLAGS);
}

// A NUL inside a line is a line context to what follows it going forward
// and an ordinary byte to what precedes it, as the line search sees it; the
// reverse automaton must see it the same way, or a selected line would show
// no match.
TEST(ExactBounds, NulInsideALineAsTheLineSearchSeesIt) {
  std::string const line("a\0b", 3);
  for (char const *pattern :
       {"a$", "^b", "a\\>", "\\<b", "a\\b", "\\bb", "a\\B", "\\Bb", "a\\>.b"}) {
    compile_regex(BRE, pattern, NO_FLAGS);
    bool selected = !selected_by_line_mode(line + "\n").empty();
    EXPECT_EQ(!automaton_walk(line, '\n', true).empty(), selected)
        << pattern << (selected ? " selects" : " does not select");
  }
}

// A pattern whose automata, the reverse one above all, reach far more
// states than the table cache holds: the scans go over to position sets
// while the cache thrashes, and back, with the same answers.
TEST(ExactBounds, ThrashingTableCache) {
  // The first alternative makes the anchored automaton's states many, the
  // second the reverse automaton's.
  std::string const pattern = "(a|b)*a(a|b){12}|b(a|b){12}a";
  std::mt19937 rng(7);
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "ab"[rng() % 2];
  for (int k = 1; k < 20; ++k) line[size_t(rng() % line.size())] = '-';
  compile_regex(ERE, pattern, NO_FLAGS);
  std::string const by_tables = automaton_walk(line, '\n');
  force_simulation(1);
  std::string const by_positions = automaton_walk(line, '\n');
  force_simulation(0);
  EXPECT_EQ(by_tables, by_positions);
  EXPECT_EQ(automaton_walk(line, '\n', true), library_walk(line, '\n'));
  EXPECT_NE(by_tables, "");
}

std::string random_line(std::mt19937 &rng, unsigned char eol) {
  static char const alphabet[] = "abAB _-\n";
  unsigned const letters = eol == '\n' ? 7 : 8;
  std::string line;
  for (unsigned n = rng() % 12; n > 0; --n) line += alphabet[rng() % letters];
  return line;
}

// Random patterns without back-references, anchors and word operators at
// every depth, under every flag set, against the brute-force matcher. The
// C library's bounds are compared too: they must agree where no anchor or
// word operator stands inside a group, and elsewhere the cases where they
// differ are counted and the first few shown.
TEST(ExactBounds, DifferentialAgainstBruteForce) {
  std::mt19937 rng(20261224);
  static uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                                      AWK_SYNTAX_WORD};
  static match_flags const flag_sets[] = {
      NO_FLAGS, WORD, LINE, WORD_LINE, FOLD, WORD_FOLD, {0, 0, 0, 0}};
  int const rounds = lorq_sanitized_build ? 3000 : 6000;
  int const lines_per_pattern = 8;
  int failures = 0, cases = 0, library_differences = 0;
  std::string shown;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.back_references = false;
    gen.anchors_in_groups = rng() % 2 == 0;
    std::string const joined = joined_patterns(random_pattern_list(gen));
    compile_regex(syntax, joined, flags);
    brute_matcher oracle(syntax, joined, flags.fold);
    for (int t = 0; t < lines_per_pattern; ++t) {
      std::string line = random_line(rng, flags.eol);
      ++cases;
      std::string expected = brute_walk(oracle, line, flags);
      std::string got = automaton_walk(line, flags.eol);
      force_simulation(1);
      std::string simulated = automaton_walk(line, flags.eol);
      force_simulation(0);
      if (got != expected || simulated != expected) {
        ++failures;
        ADD_FAILURE() << "automata " << got << "by position sets " << simulated
                      << "brute force " << expected << "; row:\n"
                      << prefilter_row_text(syntax, joined, flags, line,
                                            expected);
        continue;
      }
      std::string visible = automaton_walk(line, flags.eol, true);
      std::string library = library_walk(line, flags.eol);
      if (library == visible) continue;
      if (!gen.anchors_in_groups) {
        ++failures;
        ADD_FAILURE() << "the C library's engine " << library << "automata "
                      << visible << "; row:\n"
                      << prefilter_row_text(syntax, joined, flags, line,
                                            expected);
        continue;
      }
      if (++library_differences <= 5)
        shown += "  " + escaped(joined) + " on '" + escaped(line) +
                 "': automata " + visible + "library " + library + "\n";
    }
  }
  apply_flags(NO_FLAGS);
  std::printf("%d cases; the C library's engine differs on %d:\n%s", cases,
              library_differences, shown.c_str());
}

}  // namespace
