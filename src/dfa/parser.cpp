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
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"
#include "src/settings/settings.h"

void dfa_initialise(dfa_automaton *d, dfa_syntax const &syntax) {
  memset(d, 0, sizeof *d);
  dfa_context_make(&d->syntax, syntax);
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

// Makes room for n + 1 more tokens, with one to spare as ever.
static void reserve_tokens(dfa_compile_state *cs, size_t n) {
  dfa_automaton *d = cs->automaton;
  if (size_t(d->token_count) + 1 + n < size_t(d->token_capacity)) return;
  // token_count stays an int; a list that long would not fit in memory
  // on a 32-bit host anyway.
  if (d->token_capacity > INT_MAX / 3 * 2 - 2 || n > size_t(INT_MAX / 3))
    xalloc_die();
  int const grown = d->token_capacity + d->token_capacity / 2 + 1;
  d->token_capacity = std::max(grown, d->token_count + 2 + int(n));
  d->token_list = static_cast<int *>(
      xrealloc(d->token_list, sizeof(int) * size_t(d->token_capacity)));
}

static void append_token(dfa_compile_state *cs, int t) {
  dfa_automaton *d = cs->automaton;
  if (d->token_count + 1 >= d->token_capacity) reserve_tokens(cs, 0);
  d->token_list[d->token_count++] = t;
  if (t == EMPTY_MATCH) {
    cs->current_depth++;
  } else if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
    // unary: the depth is unchanged
  } else if (t == CONCAT || t == ALTERNATE) {
    cs->current_depth--;
  } else {
    d->leaf_count++;
    cs->current_depth++;
  }
  if (cs->current_depth > d->max_depth) d->max_depth = cs->current_depth;
}

// The number of tokens of the subexpression whose last token is at index
// i - 1. Walks backwards counting the operands still owed, so a long
// sequence costs no stack.
static int subexpression_length(dfa_compile_state *cs, int i) {
  int const *list = cs->automaton->token_list;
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
static void copy_subexpression(dfa_compile_state *cs, int s, int n) {
  for (int k = 0; k < n; k++)
    append_token(cs, cs->automaton->token_list[s + k]);
}

static void parse_alternation(dfa_compile_state *cs);

static void parse_advance(dfa_compile_state *cs) {
  cs->current_token = next_token(cs);
}

static bool parse_is_leaf(int t) {
  return token_is_byte(t) || token_is_set(t) || t == BACKREF_TOKEN ||
         token_is_anchor(t) || t == SUBEXPRESSION;
}

static bool is_word_assertion(int t) {
  return t >= WORD_START && t <= NOT_WORD_BOUNDARY;
}

// Appends the leaf t. A SUBEXPRESSION brings the lexer's tokens. In a UTF-8
// locale a word assertion looks at whole characters around it, which the
// byte contexts cannot tell; it is dropped, which lets through a superset
// of the matches, and unless parse_sequence can spell it out, every answer
// is then verified.
static void append_leaf(dfa_compile_state *cs, int t) {
  if (t == SUBEXPRESSION) {
    reserve_tokens(cs, cs->subexpression.size());
    for (int k : cs->subexpression) append_token(cs, k);
  } else if (utf8_locale && is_word_assertion(t)) {
    cs->dropped_assertions++;
    cs->last_dropped = cs->automaton->token_count;
    cs->last_dropped_kind = t;
    append_token(cs, EMPTY_MATCH);
  } else {
    append_token(cs, t);
  }
}

// Whether token t is one byte, or a set of bytes, all of them word bytes:
// one ASCII word character.
static bool is_word_leaf(dfa_compile_state *cs, int t) {
  if (token_is_byte(t))
    return byte_set_has(&cs->syntax->word_bytes, unsigned(t));
  if (!token_is_set(t)) return false;
  byte_set const &set = cs->automaton->byte_sets[t - CSET_BASE];
  for (int w = 0; w < 8; w++)
    if (set.words[w] & ~cs->syntax->word_bytes.words[w]) return false;
  return !byte_set_is_empty(&set);
}

// Appends one operand for the character beyond a word assertion at an edge
// of the pattern, when that character is ASCII: a word character, or one
// that is not (never the line-end byte).
static void append_ascii_context(dfa_compile_state *cs, bool word) {
  byte_set set;
  byte_set_clear(&set);
  for (unsigned b = 0; b < 0x80; b++)
    if (byte_set_has(&cs->syntax->word_bytes, b) == word &&
        b != cs->syntax->line_end_byte)
      byte_set_add(&set, b);
  append_token(cs, CSET_BASE + intern_byte_set(cs, &set));
}

// Appends one operand for a byte from 0x80 up: the last byte of a
// character that is not ASCII, or the first byte of one, either way a
// character the automaton cannot classify.
static void append_other_byte(dfa_compile_state *cs) {
  byte_set set;
  byte_set_clear(&set);
  for (unsigned b = 0x80; b < 0x100; b++) byte_set_add(&set, b);
  append_token(cs, CSET_BASE + intern_byte_set(cs, &set));
}

// The context a word assertion demands of the character before it (ahead
// false) or after it (ahead true) when the character on its other side is
// a word character: 1 a word character, 0 not one or the line's edge, -1
// none can do.
static int demanded_context(int assertion, bool ahead) {
  switch (assertion) {
    case WORD_BOUNDARY:
      return 0;
    case NOT_WORD_BOUNDARY:
      return 1;
    case WORD_START:
      return ahead ? -1 : 0;
    default:  // WORD_END
      return ahead ? 0 : -1;
  }
}

static void parse_repetition(dfa_compile_state *cs) {
  dfa_automaton *d = cs->automaton;
  // An x{0} drops x and parses a whole repetition in its place; that is the
  // last thing this call does, so it restarts here instead of recursing.
restart:
  if (parse_is_leaf(cs->current_token)) {
    append_leaf(cs, cs->current_token);
    parse_advance(cs);
  } else if (cs->current_token == LPAREN) {
    parse_advance(cs);
    cs->group_depth++;
    parse_alternation(cs);
    cs->group_depth--;
    if (cs->current_token != RPAREN) lex_fail(cs, "unbalanced (");
    parse_advance(cs);
  } else {
    append_token(cs, EMPTY_MATCH);
  }
  for (;;) {
    int t = cs->current_token;
    if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
      append_token(cs, t);
      parse_advance(cs);
    } else if (t == REPEAT_RANGE && cs->repeat_min == 0 &&
               cs->repeat_max == 0) {
      d->token_count -= subexpression_length(cs, d->token_count);
      parse_advance(cs);
      goto restart;
    } else if (t == REPEAT_RANGE) {
      int n = subexpression_length(cs, d->token_count);
      int s = d->token_count - n;
      int const low = cs->repeat_min, high = cs->repeat_max;
      if (high < 0) append_token(cs, ONE_OR_MORE);
      if (low == 0) append_token(cs, ZERO_OR_ONE);
      int i = 1;
      for (; i < low; i++) {
        copy_subexpression(cs, s, n);
        append_token(cs, CONCAT);
      }
      for (; i < high; i++) {
        copy_subexpression(cs, s, n);
        append_token(cs, ZERO_OR_ONE);
        append_token(cs, CONCAT);
      }
      parse_advance(cs);
    } else {
      return;
    }
  }
}

// A top-level alternative of a UTF-8 locale's pattern that starts with a
// word assertion before one ASCII word character (\bfoo), or ends with one
// after such a character (foo\b), has that assertion spelt out: it only
// asks about the character beyond, and nothing of the pattern lies beyond,
// so the automaton reads that character itself. An ASCII character or the
// line's edge it judges exactly: (^|[^[:alnum:]_])foo, foo([^[:alnum:]_]|$)
// over ASCII. Any other character (a byte from 0x80 up) is taken on a
// branch that ends in a BACKREF_TOKEN, so that those answers alone are
// flagged for the verifier: (^|\W)foo|[\x80-\xff]foo\1 in effect. The
// lines selected are the same as the assertion's; an answer may end one
// character past the match, inside its line.
static void parse_sequence(dfa_compile_state *cs) {
  dfa_automaton *const d = cs->automaton;
  bool const edge = utf8_locale && cs->group_depth == 0;
  int const first = d->token_count;
  // Where the last two repetitions start; previous -1 before the second.
  int previous = -1, last = first;
  int leading = -1;  // the context a leading assertion demands
  parse_repetition(cs);
  while (cs->current_token != ALTERNATE && cs->current_token != RPAREN &&
         cs->current_token >= 0) {
    previous = last;
    last = d->token_count;
    parse_repetition(cs);
    // [EMPTY_MATCH x]: a leading assertion, then one word leaf.
    if (edge && previous == first && cs->last_dropped == first &&
        d->token_count == first + 2 && is_word_leaf(cs, d->token_list[last]))
      leading = demanded_context(cs->last_dropped_kind, false);
    append_token(cs, CONCAT);
  }
  // [x CONCAT? EMPTY_MATCH CONCAT]: one word leaf, then a trailing
  // assertion.
  if (edge && previous >= 0 && cs->last_dropped == last &&
      d->token_count == last + 2 &&
      last - previous == (previous == first ? 1 : 2) &&
      is_word_leaf(cs, d->token_list[previous]) &&
      !(leading >= 0 && previous == first)) {
    int const wanted = demanded_context(cs->last_dropped_kind, true);
    if (wanted >= 0) {
      d->token_count = last;
      append_ascii_context(cs, wanted == 1);
      if (wanted == 0) {
        append_token(cs, LINE_END);
        append_token(cs, ALTERNATE);
      }
      append_other_byte(cs);
      append_token(cs, BACKREF_TOKEN);
      append_token(cs, CONCAT);
      append_token(cs, ALTERNATE);
      append_token(cs, CONCAT);
      cs->dropped_assertions--;
    }
  }
  if (leading < 0) return;
  // [EMPTY_MATCH x CONCAT rest...]: the rest after x is x's sequence.
  std::vector<int> rest;
  rest.push_back(d->token_list[first + 1]);
  for (int i = first + 3; i < d->token_count; i++)
    rest.push_back(d->token_list[i]);
  d->token_count = first;
  append_ascii_context(cs, leading == 1);
  if (leading == 0) {
    append_token(cs, LINE_START);
    append_token(cs, ALTERNATE);
  }
  for (int t : rest) append_token(cs, t);
  append_token(cs, CONCAT);
  append_other_byte(cs);
  for (int t : rest) append_token(cs, t);
  append_token(cs, CONCAT);
  append_token(cs, BACKREF_TOKEN);
  append_token(cs, CONCAT);
  append_token(cs, ALTERNATE);
  cs->dropped_assertions--;
}

static void parse_alternation(dfa_compile_state *cs) {
  parse_sequence(cs);
  while (cs->current_token == ALTERNATE) {
    parse_advance(cs);
    parse_sequence(cs);
    append_token(cs, ALTERNATE);
  }
}

char const *parse_pattern(dfa_compile_state *cs, char const *pattern,
                          size_t length) {
  dfa_automaton *const d = cs->automaton;
  lex_start(cs, pattern, length);
  cs->current_token = next_token(cs);
  cs->current_depth = 0;
  cs->group_depth = 0;
  cs->dropped_assertions = 0;
  cs->last_dropped = -1;
  parse_alternation(cs);
  if (cs->current_token != END) lex_fail(cs, "unbalanced )");
  append_token(cs, END);
  append_token(cs, CONCAT);
  if (cs->dropped_assertions > 0) d->verify_answers = 1;
  assert(utf8_locale || !d->verify_answers);
  return cs->error;
}
