// Feeds arbitrary bytes as a pattern through the DFA engine's front half:
// the lexer, the parser and the must-string pass. The first input byte picks
// the syntax word of one of the three regular-expression rows, case folding
// and the line-end byte; the rest is the pattern. Errors and warnings come
// back to the target through its own report hooks (an error jumps back here,
// a warning returns so that compilation goes on), so every input ends in a
// finished compilation or a clean refusal. After a parse the target checks
// the postfix list the rest of the engine relies on: it evaluates to one
// operand, never needs a deeper stack than max_depth, holds no more leaves
// than leaf_count and only the tokens a token_list may hold, and ends with
// END and CONCAT. Must strings are made of byte tokens only, so every byte
// of one must occur in the pattern. A breach aborts, which the fuzzer
// reports as a crash.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/dfa/dfa_internal.h"

namespace {

jmp_buf report_return;
bool reports_armed;

// Module-wide rather than local: they change between setjmp and longjmp.
dfa_automaton automaton;
double factor;

// The pattern bytes after the first. Longer inputs add nothing new that
// short ones cannot reach, and they make the quadratic must-string pass and
// the one-level-per-group recursion of the parser slow.
constexpr size_t PATTERN_MAX = 4096;

// Intervals are expanded by copying, so a{32767}{32767} would ask for a
// billion tokens: legal, but a test of the allocator, not of the engine.
// The lexer is run alone first, and an input whose intervals could
// multiply the pattern by more than this factor is skipped.
constexpr double EXPANSION_MAX = 1 << 16;

constexpr uint32_t SYNTAX_WORDS[3] = {0x10b06, 0x21bb1c, 0xbe0cd};

void breach(char const *what) {
  fprintf(stderr, "dfa_pattern: %s\n", what);
  abort();
}

// The product of (upper count + 1) over the pattern's intervals, or -1 when
// the lexer refuses the pattern.
double expansion_factor(char const *pattern, size_t length) {
  dfa_initialise(&automaton);
  factor = 1;
  if (setjmp(report_return) == 0) {
    lex_start(pattern, length, &automaton);
    for (int t; (t = next_token()) != END;) {
      if (t == REPEAT_RANGE)
        factor *= double((repeat_max < 0 ? repeat_min : repeat_max) + 1);
    }
  } else {
    factor = -1;
  }
  dfa_release_front(&automaton);
  return factor;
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

void dfa_report_error(char const *) {
  if (!reports_armed) abort();
  longjmp(report_return, 1);
}

void dfa_report_warning(char const *) {}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1 || size - 1 > PATTERN_MAX) return 0;
  unsigned const choice = data[0];
  char const *pattern = reinterpret_cast<char const *>(data + 1);
  size_t const length = size - 1;

  syntax_flags = SYNTAX_WORDS[choice % 3];
  fold_case = (choice >> 2) & 1;
  dfa_line_end_byte = (choice >> 3) & 1 ? '\0' : '\n';
  syntax_is_set = 1;
  reports_armed = true;

  double const expansion = expansion_factor(pattern, length);
  if (expansion < 0 || expansion * double(length + 1) > EXPANSION_MAX) {
    reports_armed = false;
    return 0;
  }

  dfa_initialise(&automaton);
  if (setjmp(report_return) == 0) {
    parse_pattern(pattern, length, &automaton);
    check_postfix(&automaton);
    dfamust(&automaton);
    check_must(&automaton, pattern, length);
  }
  dfa_release_front(&automaton);
  reports_armed = false;
  return 0;
}
