// The differential tests under C.UTF-8: random patterns with multibyte
// characters, ranges and classes over them and literal invalid bytes, on
// random texts of characters of one to four bytes, other cases and invalid
// bytes.
//   - Line mode (keyword set, automaton, rechecks) against verify_candidate
//     alone, line by line.
//   - Exact mode by the automata against verify_candidate's exact mode, the
//     walk of non-empty matches.
// verify_candidate runs the C library's engine in the real locale, with
// lorq's adaptations (library_utf8.h). It is a valid oracle where these
// patterns go except for word operators next to an invalid byte, which the
// automaton hands to the same verifier, and under -i on a line holding an
// invalid byte, where it misses matches after it ('[--a]' folded misses
// the '_' of "\xa9_"): texts under -i hold no invalid bytes; under -i on a
// bracket range, where it takes a character only by itself and its lower
// case, where lorq takes any case variant in the range: patterns under -i
// hold no ranges; and for a surrogate in the text when the pattern holds
// an invalid byte (it is then not hidden from the engine's lax '.'): texts
// for such patterns hold none. The hand-worked tables of the matcher tests
// cover those corners. The seed is fixed, so a failure
// repeats; it prints a row for the tables of prefilter_test.cpp.
//   - Under -w and -i and with word operators beside invalid bytes, where
//     the verifier is no oracle, the C locale is one: for ASCII patterns
//     that match no byte from 0x80 up in either locale, on texts of ASCII
//     and invalid bytes, an invalid byte is a non-word byte that nothing
//     matches in both, so line mode and exact mode's matches, empty ones
//     included (each byte of such a text is one character, so the walk
//     steps alike), must answer as under LC_ALL=C.
#include <gtest/gtest.h>
#include <regex.h>

#include <random>
#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/pattern_generator.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

uint32_t const syntaxes[] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                             AWK_SYNTAX_WORD};

// Whether the pattern list holds a bracket range (of the generator's).
bool has_range(std::string const &joined) {
  for (char const *range : {"-b]", "-[.a.]]", "\xc3\xa0-", "\xce\xb1-"})
    if (joined.find(range) != std::string::npos) return true;
  return false;
}

// The texts' invalid bytes for a pattern list under flags, where the C
// library's engine is a valid oracle.
invalid_text_bytes oracle_domain(std::string const &joined, match_flags flags) {
  if (flags.fold) return NO_INVALID_BYTES;
  if (joined.find('\xff') != std::string::npos)
    return INVALID_BYTES_BUT_SURROGATES;
  return ALL_INVALID_BYTES;
}

TEST(Utf8Differential, LineModeAgreesWithTheVerifier) {
  utf8_locale_scope utf8;
  std::mt19937 rng(20261224);
  static match_flags const flag_sets[] = {NO_FLAGS,  WORD, LINE,
                                          WORD_LINE, FOLD, WORD_FOLD};
  int const rounds = lorq_sanitized_build ? 1000 : 3000;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.utf8 = true;
    std::vector<std::string> const patterns = random_pattern_list(gen);
    std::string const joined = joined_patterns(patterns);
    if (flags.word && !flags.line &&
        some_pattern_matches_empty(syntax, patterns))
      continue;
    if (flags.fold && has_range(joined)) continue;
    compile_regex(syntax, joined, flags);
    force_simulation(round % 2);
    for (int t = 0; t < 4; ++t) {
      std::string text;
      for (unsigned lines = 1 + rng() % 6; lines > 0; --lines)
        text += random_utf8_line(rng, oracle_domain(joined, flags)) + "\n";
      std::string fast = selected_by_line_mode(text);
      std::string slow = selected_by_verifier(text);
      if (fast == slow) continue;
      ++failures;
      ADD_FAILURE() << "line mode selected [" << fast << "], the verifier ["
                    << slow << "]; row:\n"
                    << prefilter_row_text(syntax, joined, flags, text, slow);
    }
  }
  use_search(nullptr);
}

// Whether the pattern list could match a byte from 0x80 up in the C locale
// (., a negated bracket, \W, \S), which no invalid byte matches in UTF-8.
bool reaches_high_bytes(std::string const &joined) {
  for (char const *atom : {".", "[^", "\\W", "\\S"})
    if (joined.find(atom) != std::string::npos) return true;
  return false;
}

// A line of ASCII from the generator's letters and invalid bytes that no
// neighbour makes valid: a lone continuation byte, the overlong lead C0,
// 0xF8 and 0xFF.
std::string ascii_and_invalid_line(std::mt19937 &rng) {
  static char const *const pieces[] = {"a", "b",    "A",    "B",    " ",   "_",
                                       "-", "\x80", "\xc0", "\xf8", "\xff"};
  std::string line;
  for (unsigned n = rng() % 9; n > 0; --n)
    line += pieces[rng() % std::size(pieces)];
  return line;
}

TEST(Utf8Differential, WordAndCaseBesideInvalidBytesAsInTheCLocale) {
  std::mt19937 rng(20270103);
  static match_flags const flag_sets[] = {WORD, FOLD, WORD_FOLD, WORD_LINE};
  int const rounds = lorq_sanitized_build ? 500 : 1500;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.back_references = false;
    gen.anchors_in_groups = true;
    std::string joined = joined_patterns(random_pattern_list(gen));
    // Now and then an anchor repeated inside an optional group, which the C
    // library's engine takes for more than the automata do.
    static char const *const atoms[] = {"a", "[ab]", "A", "[[:upper:]_]"};
    if (syntax != BASIC_SYNTAX_WORD && rng() % 4 == 0)
      joined = std::string("^((^") + atoms[rng() % 4] + ")+" +
               atoms[rng() % 4] + ")?";
    if (reaches_high_bytes(joined)) continue;
    std::vector<std::string> texts;
    for (int t = 0; t < 4; ++t) {
      std::string text;
      for (unsigned lines = 1 + rng() % 4; lines > 0; --lines)
        text += ascii_and_invalid_line(rng) + "\n";
      texts.push_back(text);
    }
    auto answers = [&] {
      compile_regex(syntax, joined, flags);
      std::vector<std::string> out;
      for (std::string const &text : texts) {
        out.push_back(selected_by_line_mode(text));
        size_t from = 0;
        for (size_t end; (end = text.find('\n', from)) != std::string::npos;
             from = end + 1)
          out.back() +=
              "| " + automaton_walk(text.substr(from, end - from), '\n');
      }
      return out;
    };
    std::vector<std::string> const bytes = answers();
    std::vector<std::string> characters;
    {
      utf8_locale_scope utf8;
      characters = answers();
    }
    for (size_t t = 0; t < texts.size(); ++t) {
      if (characters[t] == bytes[t]) continue;
      ++failures;
      ADD_FAILURE() << "under C.UTF-8 [" << characters[t] << "], under C ["
                    << bytes[t] << "]; row:\n"
                    << prefilter_row_text(syntax, joined, flags, texts[t],
                                          bytes[t]);
    }
  }
  use_search(nullptr);
}

// Small extended patterns of word operators, anchors and repetitions, a
// repetition now and then repeated again ("a+*", which the engine reads as
// "(a+)*"), on the same texts: where the C library's engine decides alone
// under C.UTF-8 it reads an invalid byte such as 0xFF as a letter beside a
// word operator, so these must be decided by lorq's own reading.
std::string word_operator_pattern(std::mt19937 &rng, int depth = 0) {
  static char const *const atoms[] = {"a",    "b",    "-",  " ", "ab",
                                      "[ab]", "[-_]", "^",  "$", "\\<",
                                      "\\>",  "\\b",  "\\B"};
  static char const *const repeats[] = {"?", "*", "+", "{1,2}"};
  switch (depth < 3 ? rng() % 5 : 0) {
    case 1: {
      std::string p = word_operator_pattern(rng, depth + 1);
      if (p.back() == '>' || p.back() == '<' || p.back() == 'b' ||
          p.back() == 'B' || p.back() == '^' || p.back() == '$')
        return p;
      p = "(" + p + ")";
      for (unsigned n = 1 + rng() % 2; n > 0; --n) p += repeats[rng() % 4];
      return p;
    }
    case 2:
      return word_operator_pattern(rng, depth + 1) +
             word_operator_pattern(rng, depth + 1);
    case 3:
      return word_operator_pattern(rng, depth + 1) + "|" +
             word_operator_pattern(rng, depth + 1);
    default: {
      std::string p = atoms[rng() % std::size(atoms)];
      if (p.size() == 1 && p != "^" && p != "$" && rng() % 2)
        for (unsigned n = 1 + rng() % 2; n > 0; --n) p += repeats[rng() % 4];
      return p;
    }
  }
}

TEST(Utf8Differential, WordOperatorsBesideInvalidBytesAsInTheCLocale) {
  std::mt19937 rng(20270104);
  static match_flags const flag_sets[] = {NO_FLAGS, WORD, LINE};
  int const rounds = lorq_sanitized_build ? 200 : 600;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    match_flags const flags = flag_sets[rng() % std::size(flag_sets)];
    std::string joined = word_operator_pattern(rng);
    if (joined.find('\\') == std::string::npos) joined += "\\>";
    std::string text;
    for (unsigned lines = 1 + rng() % 4; lines > 0; --lines)
      text += ascii_and_invalid_line(rng) + "\n";
    auto answer = [&] {
      compile_regex(EXTENDED_SYNTAX_WORD, joined, flags);
      std::string out = selected_by_line_mode(text);
      size_t from = 0;
      for (size_t end; (end = text.find('\n', from)) != std::string::npos;
           from = end + 1)
        out += "| " + automaton_walk(text.substr(from, end - from), '\n');
      return out;
    };
    std::string const bytes = answer();
    std::string characters;
    {
      utf8_locale_scope utf8;
      characters = answer();
    }
    if (characters == bytes) continue;
    ++failures;
    ADD_FAILURE() << "under C.UTF-8 [" << characters << "], under C [" << bytes
                  << "]; row:\n"
                  << prefilter_row_text(EXTENDED_SYNTAX_WORD, joined, flags,
                                        text, bytes);
  }
  use_search(nullptr);
}

TEST(Utf8Differential, ExactBoundsAgreeWithTheVerifier) {
  utf8_locale_scope utf8;
  std::mt19937 rng(20261225);
  static match_flags const flag_sets[] = {NO_FLAGS,  WORD, LINE,
                                          WORD_LINE, FOLD, WORD_FOLD};
  int const rounds = lorq_sanitized_build ? 1000 : 3000;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 10; ++round) {
    uint32_t syntax = syntaxes[rng() % 3];
    match_flags flags = flag_sets[rng() % std::size(flag_sets)];
    pattern_generator gen{rng, syntax, {}, 0};
    gen.utf8 = true;
    gen.back_references = false;
    std::string const joined = joined_patterns(random_pattern_list(gen));
    if (flags.fold && has_range(joined)) continue;
    compile_regex(syntax, joined, flags);
    for (int t = 0; t < 6; ++t) {
      std::string line = random_utf8_line(rng, oracle_domain(joined, flags));
      std::string automata = automaton_walk(line, '\n', true);
      force_simulation(1);
      std::string simulated = automaton_walk(line, '\n', true);
      force_simulation(0);
      std::string library = library_walk(line, '\n');
      if (automata == library && simulated == library) continue;
      ++failures;
      ADD_FAILURE() << "automata " << automata << "by position sets "
                    << simulated << "the C library's engine " << library
                    << "; row:\n"
                    << prefilter_row_text(syntax, joined, flags, line, library);
    }
  }
  use_search(nullptr);
}

}  // namespace
