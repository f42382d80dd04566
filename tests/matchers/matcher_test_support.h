// Helpers shared by the matcher tests: setting the matcher settings and
// compiling a fresh pattern list for the regular-expression rows, and the
// exact-mode walk over a line.
#pragma once

#include <gtest/gtest.h>
#include <regex.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/command/run_settings.h"
#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"
#include "tests/support/run_lorq.h"

// The settings a matcher reads, as one value so that tables can carry them.
struct match_flags {
  int word = 0;
  int line = 0;
  int fold = 0;
  unsigned char eol = '\n';
};

inline constexpr match_flags NO_FLAGS{};
inline constexpr match_flags WORD{1, 0, 0};
inline constexpr match_flags LINE{0, 1, 0};
inline constexpr match_flags WORD_LINE{1, 1, 0};
inline constexpr match_flags FOLD{0, 0, 1};
inline constexpr match_flags WORD_FOLD{1, 0, 1};

inline void apply_flags(match_flags flags) {
  run_settings.word_regexp = flags.word;
  run_settings.line_regexp = flags.line;
  run_settings.ignore_case = flags.fold;
  run_settings.line_end_byte = flags.eol;
}

// The compiled search the helpers below run, with a scratch over it, as
// one thread of the program has them.
struct test_search {
  matcher_compiled *compiled = nullptr;
  matcher_scratch *scratch = nullptr;
};
inline test_search &current_search() {
  static test_search search;
  return search;
}

// Makes compiled (null: none) the current search, releasing the last one.
inline void use_search(matcher_compiled *compiled) {
  test_search &t = current_search();
  matcher_scratch_free(t.scratch);
  matcher_compiled_free(t.compiled);
  t.compiled = compiled;
  t.scratch = compiled ? matcher_scratch_create(compiled) : nullptr;
}

// Compiles with a row's compile and makes the result current; a rejected
// pattern fails the test with the row's message.
inline void compile_with(matcher_compile_fn compile,
                         std::string const &patterns) {
  std::string error;
  matcher_compiled *compiled =
      compile(patterns.data(), patterns.size(), &error);
  if (!compiled) ADD_FAILURE() << "rejected: " << error;
  use_search(compiled);
}

// Replaces the compiled pattern list of the regular-expression rows.
inline void compile_regex(uint32_t syntax, std::string const &patterns,
                          match_flags flags) {
  apply_flags(flags);
  std::string error;
  auto *compiled = new matcher_compiled{};
  if (!regex_matcher_compile(patterns.data(), patterns.size(), syntax, compiled,
                             &error)) {
    ADD_FAILURE() << "rejected: " << error;
    delete compiled;
    compiled = nullptr;
  }
  use_search(compiled);
}

// The rows' execute and verify_candidate on the current search.
inline size_t regex_execute(char *buffer, size_t size, size_t *found_length,
                            char const *search_from) {
  test_search &t = current_search();
  return regex_matcher_execute(t.compiled, t.scratch, buffer, size,
                               found_length, search_from);
}
inline size_t verify(char const *stretch, char const *begin, char const *end,
                     verify_mode mode, size_t *found_length) {
  test_search &t = current_search();
  return verify_candidate(t.compiled->regex, t.scratch->regex, stretch, begin,
                          end, mode, found_length);
}
inline void force_simulation(int on) {
  test_search &t = current_search();
  TESTING_ONLY_regex_matcher_force_simulation(t.compiled->regex,
                                              t.scratch->regex, on);
}

inline std::string offset_text(size_t offset) {
  return offset == MATCH_NONE ? "none" : std::to_string(offset);
}

// The exact-mode walk the line output makes over line (without its
// terminator, eol), written "start+length " per match: a call per match, on
// from the end of the last one, one byte on after an empty match. `exact`
// answers one call on the buffer given, as regex_matcher_execute does;
// only_visible leaves out empty matches. Also checks that the walk changed
// neither the line nor the byte after its terminator.
template <class F>
std::string exact_walk(std::string const &line, unsigned char eol, F exact,
                       bool only_visible = false) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back(char(eol));
  buffer.push_back('#');  // the writable byte after the stretch
  size_t const size = line.size() + 1;
  std::string matches;
  for (size_t cur = 0; cur < size;) {
    size_t length = 0;
    size_t r = exact(buffer.data(), size, &length, buffer.data() + cur);
    if (r == MATCH_NONE || r >= size) break;
    if (length || !only_visible)
      matches += std::to_string(r) + "+" + std::to_string(length) + " ";
    cur = length ? r + length : r + 1;
  }
  EXPECT_EQ(std::string(buffer.data(), size - 1), line) << "the line changed";
  EXPECT_EQ(buffer.back(), '#') << "the byte after the line changed";
  return matches;
}

// The walk by the regular-expression row as compiled.
inline std::string automaton_walk(std::string const &line, unsigned char eol,
                                  bool only_visible = false) {
  return exact_walk(line, eol, regex_execute, only_visible);
}

// The walk by the C library's engine (verify_candidate's exact mode), which
// by default leaves out empty matches.
inline std::string library_walk(std::string const &line, unsigned char eol,
                                bool only_visible = true) {
  return exact_walk(
      line, eol,
      [](char *buffer, size_t size, size_t *length, char const *from) {
        return verify(buffer, from, buffer + size, VERIFY_EXACT, length);
      },
      only_visible);
}

// Runs a scope under C.UTF-8 with utf8_locale set, as main() would have
// found it; the C locale and utf8_locale 0 are back at its end.
struct utf8_locale_scope {
  utf8_locale_scope() {
    EXPECT_TRUE(setlocale(LC_ALL, "C.UTF-8")) << "no C.UTF-8 locale";
    run_settings.utf8_locale = 1;
  }
  ~utf8_locale_scope() {
    run_settings.utf8_locale = 0;
    setlocale(LC_ALL, "C");
  }
  utf8_locale_scope(utf8_locale_scope const &) = delete;
  utf8_locale_scope &operator=(utf8_locale_scope const &) = delete;
};

// True when one of the patterns matches the empty string. Under -w the
// verifier never settles on an empty match after shortening a longer one,
// while the DFA's word wrapping accepts an empty match between two non-word
// bytes; the two answers differ by design there, so such cases are skipped.
inline bool some_pattern_matches_empty(
    uint32_t syntax, std::vector<std::string> const &patterns) {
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

// The offsets of the lines of text, each ended by line_end_byte, that
// verify_candidate selects, each followed by a space.
inline std::string selected_by_verifier(std::string const &text) {
  std::string lines;
  char const *s = text.data();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(char(line_end_byte), at) + 1;
    size_t length;
    if (verify(s + at, s + at, s + end, VERIFY_LINE, &length) != MATCH_NONE)
      lines += std::to_string(at) + " ";
    at = end;
  }
  return lines;
}

// A row of a table of exact-mode walks: the non-empty matches of pattern on
// line ("start+length " each, as library_walk gives them) under syntax and
// flags; line mode selects the line exactly when the walk is not empty.
struct walk_row {
  char const *name;
  uint32_t syntax;
  char const *pattern;
  match_flags flags;
  std::string line;
  std::string walk;
};

template <size_t N>
void expect_walks(walk_row const (&rows)[N]) {
  for (auto const &row : rows) {
    compile_regex(row.syntax, row.pattern, row.flags);
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.pattern) + " on " +
                 escaped(row.line));
    EXPECT_EQ(library_walk(row.line, '\n'), row.walk);
    std::string text = row.line + "\n";
    size_t length = 0;
    size_t offset = verify(text.data(), text.data(), text.data() + text.size(),
                           VERIFY_LINE, &length);
    EXPECT_EQ(offset_text(offset), row.walk.empty() ? "none" : "0");
  }
}
