// Helpers shared by the tests of the position analysis, the states and the
// scanner: automata compiled from a pattern or built from a postfix token
// list by hand (so the analysis can be checked apart from the parser).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/dfa/dfa_internal.h"
#include "src/matchers/regex_matcher.h"
#include "tests/support/run_lorq.h"

namespace dfa_test {

// RE_ICASE, not a syntax bit for the engine: the tests take it to mean "fold
// case", as the matcher adds it under -i.
inline constexpr uint32_t FOLD = 0x400000;

// Owns one automaton and releases it at the end of the scope.
struct owned_automaton {
  dfa_automaton *d = nullptr;
  owned_automaton() = default;
  owned_automaton(owned_automaton const &) = delete;
  owned_automaton &operator=(owned_automaton const &) = delete;
  ~owned_automaton() {
    if (d) {
      dfa_free(d);
      free(d);
    }
  }
  dfa_automaton *operator->() const { return d; }
};

// Sets up the engine for `syntax` (FOLD selects case folding) and compiles
// the pattern in search mode unless told otherwise.
inline void compile(owned_automaton &a, uint32_t syntax,
                    std::string_view pattern, int search_mode = 1,
                    unsigned char eol = '\n') {
  dfa_syntax const setup = {syntax & ~FOLD, (syntax & FOLD) != 0, eol, 0};
  a.d = dfa_allocate();
  char const *error =
      dfa_compile(pattern.data(), pattern.size(), setup, a.d, search_mode);
  if (error) {
    ADD_FAILURE() << "rejected: " << error;
    // An automaton of the empty pattern, so that the test can go on.
    dfa_compile("", 0, setup, a.d, search_mode);
  }
}

// An automaton whose token list is given directly, in postfix order, with
// byte sets for the CSET_BASE tokens; leaf_count and max_depth are worked
// out here as the parser would. Then the position analysis runs.
inline void build(owned_automaton &a, std::vector<int> const &tokens,
                  std::vector<byte_set> const &sets = {}, int search_mode = 0) {
  a.d = dfa_allocate();
  dfa_initialise(a.d, dfa_syntax{BASIC_SYNTAX_WORD, 0, '\n', 0});
  dfa_automaton *d = a.d;
  free(d->token_list);
  d->token_list = static_cast<int *>(malloc(sizeof(int) * (tokens.size() + 1)));
  d->token_capacity = static_cast<int>(tokens.size() + 1);
  int depth = 0;
  for (int t : tokens) {
    d->token_list[d->token_count++] = t;
    if (t == EMPTY_MATCH) {
      depth++;
    } else if (t == CONCAT || t == ALTERNATE) {
      depth--;
    } else if (t != ZERO_OR_ONE && t != ZERO_OR_MORE && t != ONE_OR_MORE) {
      d->leaf_count++;
      depth++;
    }
    if (depth > d->max_depth) d->max_depth = depth;
  }
  free(d->byte_sets);
  d->byte_sets =
      static_cast<byte_set *>(malloc(sizeof(byte_set) * (sets.size() + 1)));
  d->byte_set_capacity = static_cast<int>(sets.size() + 1);
  for (byte_set const &s : sets) d->byte_sets[d->byte_set_count++] = s;
  analyse_positions(d, search_mode);
}

inline byte_set set_of(std::string_view bytes) {
  byte_set s;
  byte_set_clear(&s);
  for (unsigned char c : bytes) byte_set_add(&s, c);
  return s;
}

// "(index, rule)" for every entry, e.g. "(3,0x700) (1,0x777)".
inline std::string render(position_list const &list) {
  std::string out;
  char buffer[32];
  for (int i = 0; i < list.count; i++) {
    snprintf(buffer, sizeof buffer, "%s(%u,0x%03x)", i ? " " : "",
             list.entries[i].token_index, list.entries[i].allowed_contexts);
    out += buffer;
  }
  return out;
}

// Result of one scan, as an offset from the start of the text.
struct scan_result {
  long end;       // offset just past the match, or -1 for none
  int backref;    // the back-reference flag, or -1 when untouched
  int lines;      // line-end bytes counted
  bool restored;  // the byte after the text was given back unchanged
};

// Scans a private copy of `text` followed by one guard byte that is not the
// line-end byte.
inline scan_result scan(dfa_automaton *d, std::string_view text,
                        int allow_line_spanning = 0) {
  std::vector<char> buffer(text.begin(), text.end());
  char const guard = d->syntax.line_end_byte == 'Z' ? 'Y' : 'Z';
  buffer.push_back(guard);
  char *begin = buffer.data();
  char *end = begin + text.size();
  scan_result r = {-1, -1, 0, false};
  char *found =
      dfa_execute(d, begin, end, allow_line_spanning, &r.lines, &r.backref);
  if (found) r.end = found - begin;
  r.restored = *end == guard;
  return r;
}

}  // namespace dfa_test
