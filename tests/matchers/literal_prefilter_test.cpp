// The literal prefilter against the verifier: random lists of 10 to 2000
// patterns of the shape pattern files have (words with classes, groups,
// repetitions, anchors and word operators), compiled with the prefilter
// forced on, and for the shorter lists also forced off, under -w, -x, -i
// and NUL-ended records, in the C locale and in C.UTF-8. Every line of
// random texts made of the lists' own words is decided by line mode and by
// verify_candidate alone, and the exact-mode walk of each line by the row
// and by the C library's engine: the selections and bounds must agree.
#include "src/matchers/literal_prefilter.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <random>
#include <string>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

struct list_generator {
  std::mt19937 &rng;
  bool basic;
  bool utf8;
  std::vector<std::string> words;  // every word used, for the texts

  unsigned pick(unsigned n) { return unsigned(rng() % n); }

  std::string word() {
    static char const *const letters[] = {"a", "b", "c", "x", "y",
                                          "A", "B", "_", "0", "9"};
    static char const *const wide[] = {"\xc3\xa9", "\xc3\x89", "\xd0\xb6"};
    std::string w;
    for (unsigned n = 1 + pick(5); n > 0; --n)
      w += utf8 && pick(6) == 0 ? wide[pick(3)] : letters[pick(10)];
    words.push_back(w);
    return w;
  }

  std::string group(std::string const &inside) {
    return basic ? "\\(" + inside + "\\)" : "(" + inside + ")";
  }

  std::string atom() {
    static char const *const classes[] = {
        "[a-c]", "[[:alnum:]_]", "[^a]", ".", "[xyB]", "[0-9]", "[[:upper:]]"};
    static char const *const wide_classes[] = {"[\xc3\xa0-\xc3\xbf]",
                                               "[[:alpha:]]", "[^\xc3\xa9]"};
    switch (pick(8)) {
      case 0:
        return utf8 && pick(2) ? wide_classes[pick(3)] : classes[pick(7)];
      case 1:
        return group(word() + (basic ? "\\|" : "|") + word());
      case 2:
        return group(word() + (basic ? "\\|" : "|") + classes[pick(7)]);
      default:
        return word();
    }
  }

  std::string repeated(std::string text) {
    switch (pick(12)) {
      case 0:
        return text + "*";
      case 1:
        return text + (basic ? "\\+" : "+");
      case 2:
        return text + (basic ? "\\?" : "?");
      case 3:
        return text + (basic ? "\\{1,2\\}" : "{1,2}");
      default:
        return text;
    }
  }

  // Atoms around one word that every match holds, so that the list has
  // literals; or, without_literal, atoms alone, repeated or not.
  std::string pattern(bool without_literal = false) {
    std::string p;
    if (pick(10) == 0) p += "^";
    if (pick(10) == 0) p += "\\<";
    for (unsigned n = pick(2); n > 0; --n) p += repeated(atom());
    if (!without_literal) p += word();
    for (unsigned n = pick(3); n > 0; --n) p += repeated(atom());
    if (without_literal) p += repeated(atom()) + "*";
    if (pick(10) == 0) p += "\\>";
    if (pick(10) == 0) p += "$";
    return p;
  }

  // Lines of the lists' words, class members and separators.
  std::string text(unsigned char eol) {
    static char const *const others[] = {" ", "-",        "_",       "b",
                                         "Z", "\xc3\xa0", "\xc3\xa9"};
    std::string text;
    for (unsigned lines = 1 + pick(10); lines > 0; --lines) {
      for (unsigned n = pick(6); n > 0; --n)
        text += pick(3) ? words[pick(unsigned(words.size()))]
                        : others[pick(utf8 ? 7 : 5)];
      text += char(eol);
    }
    return text;
  }
};

// What the verifier makes of a text: the lines it selects, and the
// exact-mode walk of each line by the C library's engine.
struct verifier_answers {
  std::string selected;
  std::vector<std::string> walks;
};

verifier_answers verifier_verdicts(std::string const &text, unsigned char eol) {
  verifier_answers v{selected_by_verifier(text), {}};
  for (size_t at = 0; at < text.size();) {
    size_t const end = text.find(char(eol), at);
    v.walks.push_back(library_walk(text.substr(at, end - at), eol));
    at = end + 1;
  }
  return v;
}

// The lines of text whose selection or exact-mode walk under the compiled
// list differs from the verifier's, or from `expected` where given,
// described for a failure message.
std::string disagreements(std::string const &text, unsigned char eol,
                          verifier_answers const *expected = nullptr) {
  verifier_answers const own =
      expected ? verifier_answers{} : verifier_verdicts(text, eol);
  verifier_answers const &slow = expected ? *expected : own;
  std::string fast = selected_by_line_mode(text);
  std::string out;
  if (fast != slow.selected)
    out += "line mode selected [" + fast + "], the verifier [" + slow.selected +
           "] ";
  size_t k = 0;
  for (size_t at = 0; at < text.size(); ++k) {
    size_t const end = text.find(char(eol), at);
    std::string const line = text.substr(at, end - at);
    std::string const row = automaton_walk(line, eol, true);
    if (row != slow.walks[k])
      out += "walk of " + escaped(line) + ": [" + row + "], the library [" +
             slow.walks[k] + "] ";
    at = end + 1;
  }
  return out;
}

TEST(LiteralPrefilter, AgreesWithTheVerifier) {
  std::mt19937 rng(20270103);
  static match_flags const flag_sets[] = {
      NO_FLAGS, WORD, LINE, FOLD, WORD_FOLD, {0, 0, 0, 0}, {1, 0, 1, 0}};
  static size_t const sizes[] = {10, 10, 30, 30, 100, 300, 2000};
  int rounds = lorq_sanitized_build ? 20 : 60;
  int failures = 0;
  int prefiltered = 0;
  for (int round = 0; round < rounds && failures < 5; ++round) {
    bool const utf8 = round % 3 == 2;
    utf8_locale_scope *scope = utf8 ? new utf8_locale_scope : nullptr;
    bool const basic = rng() % 2;
    uint32_t const syntax = basic ? BASIC_SYNTAX_WORD : EXTENDED_SYNTAX_WORD;
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    // Half the UTF-8 lists fold: their letters' variants beyond ASCII case
    // and their word operators take other ways there.
    if (utf8 && round % 2) flags.fold = 1;
    size_t const count = sizes[rng() % std::size(sizes)];
    list_generator gen{rng, basic, utf8, {}};
    std::vector<std::string> patterns;
    for (size_t i = 0; i < count; ++i) patterns.push_back(gen.pattern());
    // Patterns without a literal: one, some, or every one of the list.
    // The prefilter then decides the others and an automaton these.
    switch (rng() % 8) {
      case 0:
        patterns[rng() % count] = gen.pattern(true);
        break;
      case 1:
        for (size_t n = 1 + rng() % (count / 4 + 1); n > 0; --n)
          patterns[rng() % count] = gen.pattern(true);
        break;
      case 2:
        for (std::string &p : patterns) p = gen.pattern(true);
        break;
      default:
        break;
    }
    if (flags.word && some_pattern_matches_empty(syntax, patterns)) {
      delete scope;
      continue;
    }
    // Every fourth list of up to 300 patterns is one pattern, its
    // alternatives joined by the top-level bar. The prefilter splits them
    // into pieces again; the oracle is the verifier of the whole pattern,
    // which the prefilter turned off leaves as it is.
    bool const one_pattern = count <= 300 && rng() % 4 == 0;
    std::string joined = joined_patterns(patterns);
    if (one_pattern) {
      joined.clear();
      for (std::string const &p : patterns)
        joined += (joined.empty() ? "" : basic ? "\\|" : "|") + p;
    }
    std::vector<std::string> texts;
    for (int t = 0; t < 6; ++t) texts.push_back(gen.text(flags.eol));
    // All pieces stay compiled: the verifier tries every one on each line.
    TESTING_ONLY_regex_matcher_library_budget(SIZE_MAX);
    std::vector<verifier_answers> whole;
    if (one_pattern) {
      TESTING_ONLY_literal_prefilter_force(-1);
      compile_regex(syntax, joined, flags);
      for (std::string const &text : texts)
        whole.push_back(verifier_verdicts(text, flags.eol));
    }
    for (int mode : {1, -1}) {
      if (mode < 0 && (count > 100 || one_pattern)) continue;
      TESTING_ONLY_literal_prefilter_force(mode);
      compile_regex(syntax, joined, flags);
      for (size_t t = 0; t < texts.size(); ++t) {
        std::string const &text = texts[t];
        std::string const wrong =
            disagreements(text, flags.eol, one_pattern ? &whole[t] : nullptr);
        if (wrong.empty()) continue;
        ++failures;
        ADD_FAILURE() << wrong << "prefilter " << (mode > 0 ? "on" : "off")
                      << (utf8 ? " in C.UTF-8" : "")
                      << (one_pattern ? ", one pattern" : "") << "; row:\n"
                      << prefilter_row_text(syntax, joined, flags, text,
                                            selected_by_verifier(text));
      }
    }
    // Whether the forced prefilter had literals to work with at all.
    TESTING_ONLY_literal_prefilter_force(1);
    dfa_syntax const dfa_word = {uint32_t(syntax | RE_NEWLINE_ALT), flags.fold,
                                 flags.eol, 1};
    std::vector<uint32_t> open;
    literal_pieces *lp =
        literal_pieces_create(joined.data(), joined.size(), dfa_word, &open);
    prefiltered += lp != nullptr;
    literal_pieces_free(lp);
    TESTING_ONLY_literal_prefilter_force(0);
    TESTING_ONLY_regex_matcher_library_budget(0);
    delete scope;
  }
  EXPECT_GT(prefiltered * 2, rounds) << "the prefilter was seldom built";
}

// Line mode over text selects what the verifier selects for the extended
// patterns, with the prefilter forced on and as the program chooses, and
// the C library's pieces as the program keeps them and released after
// every use.
void expect_line_mode_as_verifier(std::vector<std::string> const &patterns,
                                  std::string const &text) {
  compile_regex(EXTENDED_SYNTAX_WORD, joined_patterns(patterns), NO_FLAGS);
  std::string const expected = selected_by_verifier(text);
  for (size_t budget : {size_t{0}, size_t{1}})
    for (int mode : {1, 0}) {
      TESTING_ONLY_regex_matcher_library_budget(budget);
      TESTING_ONLY_literal_prefilter_force(mode);
      compile_regex(EXTENDED_SYNTAX_WORD, joined_patterns(patterns), NO_FLAGS);
      EXPECT_EQ(selected_by_line_mode(text), expected)
          << "prefilter mode " << mode << ", budget " << budget;
    }
  TESTING_ONLY_regex_matcher_library_budget(0);
  TESTING_ONLY_literal_prefilter_force(0);
}

// A list with long and short keywords over a text of many windows: long
// stretches without a hit, lines dense with near misses of the short
// patterns (their neighbours do not fit), and matches of either kind on
// lines that cross the search's window ends; with the C library's pieces
// kept, and released after each use.
TEST(LiteralPrefilter, LongAndShortKeywordsOverManyWindows) {
  std::vector<std::string> patterns;
  std::vector<std::string> longs, shorts, misses;
  for (char c = 'a'; c <= 'l'; ++c) {
    patterns.push_back(std::string("longkeyword") + c + "[0-9]tail");
    longs.push_back(std::string("longkeyword") + c + "7tail");
    patterns.push_back(std::string("[0-9]q") + c + "z[a-z]");
    shorts.push_back(std::string("3q") + c + "zb");
    misses.push_back(std::string("xq") + c + "zb q" + c + "z9");
  }
  std::mt19937 rng(20270103);
  std::string text;
  for (int line = 0; text.size() < 70000; ++line) {
    unsigned const r = rng() % 100;
    if (line % 700 < 300)  // long stretches of nothing
      text += "plain filler words of a line";
    else if (r < 40)
      text += misses[rng() % misses.size()] + " and more";
    else if (r < 44)
      text += "a " + shorts[rng() % shorts.size()];
    else if (r < 47)
      text += longs[rng() % longs.size()] + " b";
    else
      text += "longkeyword" + std::string(1, char('a' + rng() % 12)) + "x";
    text += '\n';
  }
  // Then, on the first two window ends of a search that starts after a
  // selected line, a line that crosses the end with a match across it or
  // none, followed by a match on the next line.
  for (size_t window_end : {size_t{4096}, size_t{4096 + 8192}})
    for (bool across : {true, false}) {
      size_t const start = text.size();
      while (text.size() - start + 32 < window_end - 6)
        text += "plain filler words of line 32b\n";
      text += std::string(start + window_end - 6 - text.size(), 'f') + " " +
              (across ? longs[0] : "fffffffffffffff") + "\n" + shorts[1] + "\n";
    }
  expect_line_mode_as_verifier(patterns, text);
}

// A list of patterns with literals and patterns without, over a text of
// many windows of the line search that takes the earlier of both sides'
// lines: stretches where one side selects line after line and the other
// seldom, where they alternate, and where neither does, with selected
// lines across the first window ends of a search that starts after one.
TEST(LiteralPrefilter, OpenPiecesOverManyWindows) {
  std::vector<std::string> patterns;
  std::vector<std::string> closed;
  for (char c = 'a'; c <= 't'; ++c) {
    patterns.push_back(std::string("key") + c + "[0-9]+end");
    closed.push_back(std::string("key") + c + "42end");
  }
  patterns.insert(patterns.end(), {"^[0-9]+$", "x[0-9]y"});
  std::string const open[] = {"1234", "ax7yb"};
  std::string const filler = "plain words of a line";
  std::mt19937 rng(20270104);
  std::string text;
  for (int stretch = 0; stretch < 12; ++stretch) {
    // Of every hundred lines, how many each side selects.
    unsigned const closed_share[] = {60, 1, 30, 0};
    unsigned const open_share[] = {1, 60, 30, 0};
    for (int line = 0; line < 300; ++line) {
      unsigned const r = rng() % 100;
      if (r < closed_share[stretch % 4])
        text += "a " + closed[rng() % closed.size()];
      else if (r < closed_share[stretch % 4] + open_share[stretch % 4])
        text += open[rng() % 2];
      else
        text += filler;
      text += '\n';
    }
  }
  for (size_t window_end : {size_t{1024}, size_t{1024 + 2048}})
    for (std::string const &across : {closed[3], open[1], filler}) {
      text += closed[0] + "\n";
      size_t const start = text.size();
      while (text.size() - start + 32 < window_end - 3) text += filler + "\n";
      text += std::string(start + window_end - 3 - text.size(), 'f') + " " +
              across + "\n" + open[0] + "\n";
    }
  expect_line_mode_as_verifier(patterns, text);
}

}  // namespace

namespace {

// Lists long enough to be decided pattern by pattern, through the program,
// in extended syntax.
struct list_row {
  char const *name;
  std::vector<std::string> options;
  std::vector<std::string> patterns;  // each given with -e
  std::string input;
  std::string out;
  int status;
  // The patterns given as one, joined by the top-level bar.
  bool joined = false;
  std::string err = "";
};

// key<letter>[0-9]+end for a .. t: twenty patterns with literals.
std::vector<std::string> key_patterns() {
  std::vector<std::string> list;
  for (char c = 'a'; c <= 't'; ++c)
    list.push_back(std::string("key") + c + "[0-9]+end");
  return list;
}

// <letter>[0-9] for a .. t with an optional tail: no literal at all.
std::vector<std::string> shorts_open() {
  std::vector<std::string> list;
  for (char c = 'a'; c <= 't'; ++c)
    list.push_back(std::string("[") + c + "][0-9]b*");
  return list;
}

std::vector<std::string> with(std::vector<std::string> list,
                              std::vector<std::string> const &more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

TEST(LiteralPrefilter, ListsThroughTheProgram) {
  std::string const text =
      "keya1end\nkeyb end\nxx keyt42end yy\nkeyz1end\nkeyc1endkeyd\n"
      "KEYA1END\nzz\n";
  std::string const nul_text("baba\0xyz\nkeya1end\n", 18);
  std::vector<std::string> const keys = key_patterns();
  std::vector<std::string> shorts;
  for (char c = 'a'; c <= 't'; ++c)
    shorts.push_back(std::string(1, c) + "[0-9]");
  list_row const rows[] = {
      {"selection",
       {"-n"},
       keys,
       text,
       "1:keya1end\n3:xx keyt42end yy\n5:keyc1endkeyd\n",
       0},
      {"count", {"-c"}, keys, text, "3\n", 0},
      {"inverted", {"-v"}, keys, text, "keyb end\nkeyz1end\nKEYA1END\nzz\n", 0},
      {"first matches only",
       {"-m", "2"},
       keys,
       text,
       "keya1end\nxx keyt42end yy\n",
       0},
      {"bounds",
       {"-o", "-b"},
       keys,
       text,
       "0:keya1end\n21:keyt42end\n43:keyc1end\n",
       0},
      {"folded", {"-i", "-c"}, keys, text, "4\n", 0},
      {"whole lines", {"-x"}, keys, text, "keya1end\n", 0},
      {"words",
       {"-w", "-o"},
       with(keys, {"keyd"}),
       text,
       "keya1end\nkeyt42end\n",
       0},
      {"nothing selected", {"-c"}, keys, "keyz\n", "0\n", 1},
      // Patterns without a literal: an automaton of their own decides
      // them, the literals the others.
      {"open pattern",
       {"-n"},
       with(keys, {"z+"}),
       text,
       "1:keya1end\n3:xx keyt42end yy\n4:keyz1end\n5:keyc1endkeyd\n7:zz\n",
       0},
      {"open pattern, inverted",
       {"-v"},
       with(keys, {"z+"}),
       text,
       "keyb end\nKEYA1END\n",
       0},
      {"open pattern, count", {"-c"}, with(keys, {"z+"}), text, "5\n", 0},
      {"open pattern, first matches only",
       {"-m", "3"},
       with(keys, {"^k.*d$"}),
       text,
       "keya1end\nkeyb end\nxx keyt42end yy\n",
       0},
      // The leftmost, then longest, of both sides' matches.
      {"open pattern, bounds",
       {"-o", "-b"},
       with(keys, {"[a-z]ey[a-z][0-9]"}),
       "keyc7end zeyc7end\nkeyc7x\n",
       "0:keyc7end\n9:zeyc7\n18:keyc7\n",
       0},
      {"open pattern, words", {"-w", "-c"}, with(keys, {"z+"}), text, "3\n", 0},
      {"every pattern open",
       {"-n"},
       shorts_open(),
       "a1b\nzz\nt7\n",
       "1:a1b\n3:t7\n",
       0},
      // Literals of one byte: not searched for, the automaton decides.
      {"very short literals", {"-c"}, shorts, "a1\nu1\nzz t9\n", "2\n", 0},
      // The same lists as one pattern's alternatives.
      {"one pattern, count", {"-c"}, keys, text, "3\n", 0, true},
      {"one pattern, bounds",
       {"-o", "-b"},
       keys,
       text,
       "0:keya1end\n21:keyt42end\n43:keyc1end\n",
       0,
       true},
      {"one pattern, whole lines", {"-x"}, keys, text, "keya1end\n", 0, true},
      {"one pattern, words",
       {"-w", "-o"},
       with(keys, {"keyd"}),
       text,
       "keya1end\nkeyt42end\n",
       0,
       true},
      {"one pattern, words and whole lines",
       {"-w", "-x", "-c"},
       with(keys, {"xx keyt42end yy"}),
       text,
       "2\n",
       0,
       true},
      // Alternatives inside a group and a bracket are no top-level ones.
      {"one pattern, inner bars",
       {"-o"},
       with(keys, {"(zz|x[|]x)y"}),
       "xx keyt42end yy\nzzy x|xy\n",
       "keyt42end\nzzy\nx|xy\n",
       0,
       true},
      {"one pattern, an empty alternative",
       {"-c"},
       with(keys, {""}),
       text,
       "7\n",
       0,
       true},
      // A NUL inside a line is a line break to the automaton, which
      // decides such a line as it decides the whole list.
      {"a NUL inside a line",
       {"-a", "-o"},
       with(keys, {"baba$"}),
       nul_text,
       "baba\nkeya1end\n",
       0},
      {"one pattern, a NUL inside a line",
       {"-a", "-c"},
       with(keys, {"baba$"}),
       nul_text,
       "2\n",
       0,
       true},
      {"one pattern, a rejected alternative",
       {"-c"},
       with(keys, {"a{2,1}"}),
       text,
       "",
       2,
       true,
       "lorq: Invalid content of \\{\\}\n"},
  };
  for (list_row const &row : rows) {
    std::vector<std::string> args = row.options;
    args.push_back("-E");
    std::string one;
    for (std::string const &p : row.patterns) {
      if (row.joined) {
        one += (one.empty() ? "" : "|") + p;
        continue;
      }
      args.push_back("-e");
      args.push_back(p);
    }
    if (row.joined) args.insert(args.end(), {"-e", one});
    lorq_run run = run_lorq(args, row.input);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(escaped(run.out), escaped(row.out));
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
  }
}

TEST(LiteralPrefilter, UTF8ListsThroughTheProgram) {
  std::vector<std::string> args = {"-i", "-o"};
  for (char c = 'a'; c <= 't'; ++c) {
    args.push_back("-e");
    args.push_back(std::string("\xc3\xa9t\xc3\xa9") + c + "[0-9]");
  }
  lorq_options utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  lorq_run run = run_lorq(args,
                          "x\xc3\x89T\xc3\x89"
                          "b7 \xc3\xa9t\xc3\xa9z1\n",
                          utf8);
  EXPECT_EQ(escaped(run.out), escaped("\xc3\x89T\xc3\x89"
                                      "b7\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
