// Feeds arbitrary bytes as a pattern through the DFA engine's front half:
// the lexer, the parser and the must-string pass. The first input byte picks
// the syntax word of one of the three regular-expression rows, case folding
// and the line-end byte; the rest is the pattern. As in the program, the C
// library's engine sees every piece first and inputs it refuses are dropped
// (fuzz/pattern_gate.h); what is left must compile, so the error hook aborts
// and a warning returns so that compilation goes on. After a parse the
// target checks the postfix list the rest of the engine relies on: it
// evaluates to one operand, never needs a deeper stack than max_depth,
// holds no more leaves than leaf_count and only the tokens a token_list may
// hold, and ends with END and CONCAT. Must strings are made of byte tokens
// only, so every byte of one must occur in the pattern. A breach aborts,
// which the fuzzer reports as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/pattern_gate.h"
#include "src/dfa/dfa_internal.h"
#include "src/matchers/regex_matcher.h"

namespace {

dfa_automaton automaton;

// The pattern bytes after the first. Longer inputs add nothing new that
// short ones cannot reach, and they make the quadratic must-string pass and
// the one-level-per-group recursion of the parser slow.
constexpr size_t PATTERN_MAX = 4096;

constexpr uint32_t SYNTAX_WORDS[3] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                                      AWK_SYNTAX_WORD};

void breach(char const *what) {
  fprintf(stderr, "dfa_pattern: %s\n", what);
  abort();
}

void check_postfix(dfa_automaton const *d) {
  int depth = 0;
  int leaves = 0;
  int const n = d->token_count;
  if (n < 2 || d->token_list[n - 2] != END || d->token_list[n - 1] != CONCAT)
    breach("token_list does not end with END CONCAT");
  for (int i = 0; i < n; i++) {
    int t = d->token_list[i];
    if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
      if (depth < 1) breach("unary operator without an operand");
    } else if (t == CONCAT || t == ALTERNATE) {
      if (depth < 2) breach("binary operator without two operands");
      depth--;
    } else if (t == EMPTY_MATCH) {
      depth++;
    } else if (token_is_byte(t) || t == BACKREF_TOKEN || token_is_anchor(t) ||
               t == END) {
      depth++;
      leaves++;
    } else if (token_is_set(t)) {
      if (t - CSET_BASE >= d->byte_set_count) breach("set token without a set");
      depth++;
      leaves++;
    } else {
      breach("token that a token_list never holds");
    }
    if (depth > d->max_depth) breach("max_depth below the real depth");
  }
  if (depth != 1) breach("token_list is not one expression");
  if (leaves > d->leaf_count) breach("leaf_count below the real count");
}

void check_must(dfa_automaton const *d, char const *pattern, size_t length) {
  int records = 0;
  for (must_string const *m = d->must_list; m; m = m->next) {
    records++;
    if (!m->text || !*m->text) breach("empty must string");
    for (char const *p = m->text; *p; p++)
      if (!memchr(pattern, *p, length))
        breach("must string with a byte the pattern lacks");
  }
  if (records > 1) breach("more than one must string from one compilation");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1 || size - 1 > PATTERN_MAX) return 0;
  unsigned const choice = data[0];
  char const *pattern = reinterpret_cast<char const *>(data + 1);
  size_t const length = size - 1;
  uint32_t const word = SYNTAX_WORDS[choice % 3];
  int const fold = (choice >> 2) & 1;
  unsigned char const eol = (choice >> 3) & 1 ? '\0' : '\n';

  if (fuzz_expansion_estimate(pattern, length) > FUZZ_EXPANSION_MAX) return 0;
  if (!fuzz_c_library_accepts(pattern, length, word | (fold ? RE_ICASE : 0)))
    return 0;

  // The matcher adds the newline alternative: pieces are joined by 0x0A.
  dfa_initialise(&automaton,
                 dfa_syntax{uint32_t(word | RE_NEWLINE_ALT), fold, eol, 1});
  dfa_compile_state state{};
  state.syntax = &automaton.syntax;
  state.automaton = &automaton;
  if (char const *message = parse_pattern(&state, pattern, length)) {
    fprintf(stderr,
            "dfa_pattern: the DFA refused what the C library took: %s\n",
            message);
    abort();
  }
  check_postfix(&automaton);
  dfamust(&automaton);
  check_must(&automaton, pattern, length);
  dfa_release_front(&automaton);
  return 0;
}
