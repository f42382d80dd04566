// The parser reads the lexer's tokens by recursive descent and writes the
// pattern into `token_list` in postfix order: an operand's tokens first, then
// its operator, with CONCAT between the parts of a sequence and the end
// marker END joined to the whole pattern by a last CONCAT. The grammar, from
// the lowest precedence up, is alternation (sequences joined by ALTERNATE),
// sequence (repetitions), repetition (an operand with postfix operators) and
// operand (a leaf, or a group in parentheses); a missing operand becomes
// EMPTY_MATCH. Intervals do not survive parsing: {m,n} is spelt out by
// copying the operand's tokens m times and n - m times more as optional
// copies, and {0} removes its operand. While appending, the parser counts
// the leaves and follows the depth the operand stack of a postfix evaluation
// would reach, the two sizes the position analysis allocates by. Recursion
// goes one level per group, so its depth is bounded by the nesting of the
// pattern, not by its length.
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"
#include "src/settings/settings.h"

// The automaton being written, the look-ahead token, and the operand-stack
// depth the postfix list has reached (>= 0).
static thread_local dfa_automaton *parse_target;
static thread_local int current_token;
static thread_local int current_depth;

void dfa_initialise(dfa_automaton *d) {
  memset(d, 0, sizeof *d);
  d->byte_sets = static_cast<byte_set *>(xmalloc(sizeof(byte_set)));
  d->byte_set_capacity = 1;
  d->token_list = static_cast<int *>(xmalloc(sizeof(int)));
  d->token_capacity = 1;
}

void dfa_release_front(dfa_automaton *d) {
  free(d->byte_sets);
  d->byte_sets = nullptr;
  d->byte_set_count = d->byte_set_capacity = 0;
  free(d->token_list);
  d->token_list = nullptr;
  d->token_count = d->token_capacity = 0;
  while (must_string *m = d->must_list) {
    d->must_list = m->next;
    free(m->text);
    free(m);
  }
}

static void append_token(int t) {
  dfa_automaton *d = parse_target;
  if (d->token_count + 1 >= d->token_capacity) {
    // token_count stays an int; a list that long would not fit in memory
    // on a 32-bit host anyway.
    if (d->token_capacity > INT_MAX / 3 * 2 - 2) xalloc_die();
    d->token_capacity += d->token_capacity / 2 + 1;
    d->token_list = static_cast<int *>(
        xrealloc(d->token_list, sizeof(int) * size_t(d->token_capacity)));
  }
  d->token_list[d->token_count++] = t;
  if (t == EMPTY_MATCH) {
    current_depth++;
  } else if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
    // unary: the depth is unchanged
  } else if (t == CONCAT || t == ALTERNATE) {
    current_depth--;
  } else {
    d->leaf_count++;
    current_depth++;
  }
  if (current_depth > d->max_depth) d->max_depth = current_depth;
}

// The number of tokens of the subexpression whose last token is at index
// i - 1. Walks backwards counting the operands still owed, so a long
// sequence costs no stack.
static int subexpression_length(int i) {
  int const *list = parse_target->token_list;
  int owed = 1;
  int start = i;
  while (owed > 0) {
    int t = list[--start];
    owed--;
    if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE)
      owed += 1;
    else if (t == CONCAT || t == ALTERNATE)
      owed += 2;
  }
  return i - start;
}

// Appends a copy of the tokens s .. s + n - 1. The list is re-read at every
// step because an append may move it.
static void copy_subexpression(int s, int n) {
  for (int k = 0; k < n; k++) append_token(parse_target->token_list[s + k]);
}

static void parse_alternation();

static void parse_advance() { current_token = next_token(); }

static bool parse_is_leaf(int t) {
  return token_is_byte(t) || token_is_set(t) || t == BACKREF_TOKEN ||
         token_is_anchor(t) || t == SUBEXPRESSION;
}

// Appends the leaf t. A SUBEXPRESSION brings the lexer's tokens. In a UTF-8
// locale a word assertion looks at whole characters around it, which the
// byte contexts cannot tell; it is dropped, which lets through a superset
// of the matches, and every answer is then verified.
static void append_leaf(int t) {
  if (t == SUBEXPRESSION) {
    for (int k : lex_subexpression) append_token(k);
  } else if (utf8_locale && t >= WORD_START && t <= NOT_WORD_BOUNDARY) {
    parse_target->verify_answers = 1;
    append_token(EMPTY_MATCH);
  } else {
    append_token(t);
  }
}

static void parse_repetition() {
  dfa_automaton *d = parse_target;
  // An x{0} drops x and parses a whole repetition in its place; that is the
  // last thing this call does, so it restarts here instead of recursing.
restart:
  if (parse_is_leaf(current_token)) {
    append_leaf(current_token);
    parse_advance();
  } else if (current_token == LPAREN) {
    parse_advance();
    parse_alternation();
    if (current_token != RPAREN) dfa_report_error("unbalanced (");
    parse_advance();
  } else {
    append_token(EMPTY_MATCH);
  }
  for (;;) {
    int t = current_token;
    if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
      append_token(t);
      parse_advance();
    } else if (t == REPEAT_RANGE && repeat_min == 0 && repeat_max == 0) {
      d->token_count -= subexpression_length(d->token_count);
      parse_advance();
      goto restart;
    } else if (t == REPEAT_RANGE) {
      int n = subexpression_length(d->token_count);
      int s = d->token_count - n;
      int const low = repeat_min, high = repeat_max;
      if (high < 0) append_token(ONE_OR_MORE);
      if (low == 0) append_token(ZERO_OR_ONE);
      int i = 1;
      for (; i < low; i++) {
        copy_subexpression(s, n);
        append_token(CONCAT);
      }
      for (; i < high; i++) {
        copy_subexpression(s, n);
        append_token(ZERO_OR_ONE);
        append_token(CONCAT);
      }
      parse_advance();
    } else {
      return;
    }
  }
}

static void parse_sequence() {
  parse_repetition();
  while (current_token != ALTERNATE && current_token != RPAREN &&
         current_token >= 0) {
    parse_repetition();
    append_token(CONCAT);
  }
}

static void parse_alternation() {
  parse_sequence();
  while (current_token == ALTERNATE) {
    parse_advance();
    parse_sequence();
    append_token(ALTERNATE);
  }
}

void parse_pattern(char const *pattern, size_t length, dfa_automaton *d) {
  lex_start(pattern, length, d);
  parse_target = d;
  if (!syntax_is_set) dfa_report_error("no syntax specified");
  current_token = next_token();
  current_depth = 0;
  parse_alternation();
  if (current_token != END) dfa_report_error("unbalanced )");
  append_token(END);
  append_token(CONCAT);
  assert(utf8_locale || !d->verify_answers);
}
