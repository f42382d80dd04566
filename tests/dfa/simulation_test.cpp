// The position-set simulation against the tables: random patterns compiled
// twice, one automaton scanning by tables and one forced to scan by position
// sets, must give the same answer, line count and back-reference flag on
// every scan; and a pattern whose states outrun the table cache, where the
// scanner switches to the simulation and back by itself, must select the
// lines worked out from how the text was built.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/dfa/automaton_helpers.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/support/run_lorq.h"

using namespace dfa_test;

namespace {

struct scan_answer {
  long end;
  int lines;
  int backref;
  bool operator==(scan_answer const &) const = default;
};

// Every answer of a scan that starts again after each match, as line mode
// does: from the line after the match.
std::vector<scan_answer> scan_all(dfa_automaton *d, std::string text,
                                  int spanning, unsigned char eol) {
  std::vector<scan_answer> answers;
  text += 'x';  // the writable byte past the end
  char *begin = text.data();
  char *end = begin + text.size() - 1;
  for (char *p = begin; p <= end;) {
    int lines = 0, backref = -1;
    char *r = dfa_execute(d, p, end, spanning, &lines, &backref);
    answers.push_back({r ? long(r - begin) : -1, lines, r ? backref : -1});
    if (!r || r >= end) break;
    char *next = static_cast<char *>(memchr(r, eol, size_t(end - r)));
    if (!next) break;
    p = next + 1;
  }
  return answers;
}

}  // namespace

TEST(PositionSimulation, AgreesWithTheTables) {
  std::mt19937 rng(20261224);
  uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                               AWK_SYNTAX_WORD};
  for (int round = 0; round < 1500; round++) {
    uint32_t syntax = syntaxes[round % 3];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.anchors_in_groups = round % 2;
    std::string pattern = gen.expression(0);
    if (rng() % 3 == 0) pattern += "\n" + gen.expression(0);
    uint32_t word = syntax | RE_NEWLINE_ALT | (rng() % 4 == 0 ? FOLD : 0);
    unsigned char eol = rng() % 5 == 0 ? '\0' : '\n';
    int search_mode = rng() % 6 != 0;
    owned_automaton tables, sets;
    compile(tables, word, pattern, search_mode, eol);
    compile(sets, word, pattern, search_mode, eol);
    TESTING_ONLY_dfa_force_simulation(sets.d, 1);
    for (int t = 0; t < 4; t++) {
      std::string text = random_text(rng, eol);
      for (int spanning = 0; spanning < 2; spanning++)
        EXPECT_TRUE(scan_all(tables.d, text, spanning, eol) ==
                    scan_all(sets.d, text, spanning, eol))
            << escaped(pattern) << " on " << escaped(text) << " spanning "
            << spanning << " search mode " << search_mode;
    }
  }
}

TEST(PositionSimulation, SwitchesWhenTheCacheThrashes) {
  // (a|b)*a(a|b){12} needs a state for every combination of the last 13
  // bytes, 8192 of them, and random lines reach new ones at nearly every
  // byte: the scan moves to position sets, and after each stretch back to
  // the tables, which thrash again. A line matches when an "a" has 12 bytes
  // after it.
  size_t const target = lorq_sanitized_build ? (3 << 19) : (3 << 20);
  std::mt19937 rng(13);
  std::string text;
  long matching = 0;
  while (text.size() < target) {
    size_t length = 5 + rng() % 40;
    std::string line;
    for (size_t i = 0; i < length; i++) line += rng() % 2 ? 'a' : 'b';
    if (length > 12 && line.find('a') < length - 12) matching++;
    text += line + "\n";
  }
  owned_automaton natural, sets;
  compile(natural, EXTENDED_SYNTAX_WORD, "(a|b)*a(a|b){12}");
  compile(sets, EXTENDED_SYNTAX_WORD, "(a|b)*a(a|b){12}");
  TESTING_ONLY_dfa_force_simulation(sets.d, 1);
  // A budget of some hundred tables, which the states outrun.
  natural->cache_budget = size_t{1} << 20;
  std::vector<scan_answer> answers = scan_all(natural.d, text, 0, '\n');
  EXPECT_TRUE(answers == scan_all(sets.d, text, 0, '\n'));
  long found = 0;
  for (scan_answer const &a : answers) found += a.end >= 0;
  EXPECT_EQ(found, matching);
  // The switch happened.
  EXPECT_NE(natural->simulation, nullptr);
}
