// Exact match bounds: the reverse automaton marks every match start of a
// line in one backward pass, and the anchored automaton finds the longest
// end from a start. The reverse automaton is made from the anchored one's
// postfix list without parsing: the list is rewritten as the postfix list of
// the pattern read backwards (the operands of every concatenation swapped,
// each anchor replaced by its mirror), the byte sets are copied, and the
// position analysis runs on it in search mode. Both scanners follow the
// forward scanner's shape: a tight loop through the tables of states that
// cannot accept, and the slow path for acceptance and missing tables.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/dfa/dfa.h"
#include "src/dfa/dfa_internal.h"
#include "src/settings/settings.h"

struct dfa_bounds {
  dfa_automaton *anchored;  // search_mode 0; owned when owns_anchored
  dfa_automaton reverse;    // owned; search_mode 1, reversed 1
  // 1 for a copy (dfa_bounds_copy), whose anchored automaton is an
  // instance of its own.
  int owns_anchored;
  // The anchored automaton's start state after a previous byte of context
  // c, at start_states[c] for c = CTX_OTHER, CTX_WORD, CTX_LINE (others
  // unused).
  int start_states[CTX_LINE + 1];
  // The context of each byte as the byte before a position, which is also
  // how the reverse automaton sees the byte after one: a NUL that does not
  // end lines is CTX_OTHER there.
  uint8_t context_before[256];
  // The marked line [line, line + length) and its starts: bit i of the
  // words (i = 0 .. length) is set when some match starts at line + i.
  // Bits past length are clear. line is null before the first mark.
  char *line;
  size_t length;
  uint64_t *marks;
  size_t mark_capacity;  // words allocated
  // TESTING_ONLY_dfa_bounds_force_simulation: nonzero scans by position
  // sets only.
  int forced_positions;
};

namespace {

int mirrored(int t) {
  switch (t) {
    case LINE_START:
      return LINE_END;
    case LINE_END:
      return LINE_START;
    case WORD_START:
      return WORD_END;
    case WORD_END:
      return WORD_START;
    default:
      return t;
  }
}

bool is_unary(int t) {
  return t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE;
}
bool is_binary(int t) { return t == CONCAT || t == ALTERNATE; }

// Writes into `to` the postfix list of the pattern of `from` read
// backwards, with the end marker last as ever, and the sizes the position
// analysis allocates by. Works with explicit stacks, so deep nesting costs
// no recursion.
void reverse_token_list(dfa_automaton const *from, dfa_automaton *to) {
  int const n = from->token_count;
  int const *list = from->token_list;
  // The list is the pattern, then END, then CONCAT.
  assert(n >= 2 && list[n - 1] == CONCAT && list[n - 2] < 0);
  int const body = n - 2;

  // start[i]: the index of the first token of the subexpression ending at i.
  std::vector<int> start(static_cast<size_t>(body));
  std::vector<int> stack;
  for (int i = 0; i < body; i++) {
    int t = list[i];
    if (is_binary(t)) {
      stack.pop_back();  // the right operand; the left one's start remains
    } else if (!is_unary(t)) {
      stack.push_back(i);
    }
    start[static_cast<size_t>(i)] = stack.back();
  }
  assert(stack.size() == 1);

  free(to->token_list);
  to->token_list =
      static_cast<int *>(xnmalloc(static_cast<size_t>(n), sizeof(int)));
  to->token_capacity = n;
  to->token_count = 0;
  to->leaf_count = 0;
  to->max_depth = 0;
  int depth = 0;
  auto emit = [&](int t) {
    to->token_list[to->token_count++] = t;
    if (is_binary(t)) {
      depth--;
    } else if (!is_unary(t)) {
      depth++;
      if (t != EMPTY_MATCH) to->leaf_count++;
    }
    if (depth > to->max_depth) to->max_depth = depth;
  };

  // A task is a subexpression to write reversed (its last index, >= 0) or
  // an operator to write as it is (-1 - token).
  std::vector<int> tasks;
  tasks.push_back(body - 1);
  while (!tasks.empty()) {
    int task = tasks.back();
    tasks.pop_back();
    if (task < 0) {
      emit(-1 - task);
      continue;
    }
    int t = list[task];
    if (is_unary(t)) {
      tasks.push_back(-1 - t);
      tasks.push_back(task - 1);
    } else if (is_binary(t)) {
      int right = task - 1;
      int left = start[static_cast<size_t>(right)] - 1;
      tasks.push_back(-1 - t);
      // A concatenation reads its right operand first; an alternation keeps
      // its order.
      tasks.push_back(t == CONCAT ? left : right);
      tasks.push_back(t == CONCAT ? right : left);
    } else {
      emit(mirrored(t));
    }
  }
  emit(list[n - 2]);
  emit(CONCAT);
  assert(to->token_count == n && depth == 1);
}

// Counts a scan of `length` bytes into d's figures, ending a stretch by
// position sets once it is used up.
void count_scan(dfa_automaton *d, uint64_t length, bool simulated) {
  d->bytes_scanned += length;
  if (!simulated) return;
  if (d->simulated_bytes_left > length) {
    d->simulated_bytes_left -= length;
  } else {
    // The tables take over again, measured afresh.
    d->simulated_bytes_left = 0;
    d->bytes_at_discard = d->bytes_scanned;
    d->work_at_discard = d->build_work;
  }
}

void set_mark(uint64_t *marks, size_t i) {
  marks[i / 64] |= uint64_t{1} << (i % 64);
}

// The rest of dfa_bounds_mark by position sets, from state s at p.
void mark_by_positions(dfa_bounds *b, int s, unsigned char const *p) {
  dfa_automaton *const d = &b->reverse;
  unsigned char const *const first =
      reinterpret_cast<unsigned char const *>(b->line);
  simulation_load(d, s);
  int x = d->states[s].context;
  for (;;) {
    int following = p == first ? CTX_LINE : b->context_before[p[-1]];
    if (simulation_accepts(d, x) & following)
      set_mark(b->marks, static_cast<size_t>(p - first));
    if (p == first) return;
    --p;
    // Search mode: every byte but the line end leads to a set.
    simulation_step(d, *p, &x);
  }
}

// Marks [first, p) by tables from state s (the state after reading p ..
// the line end backwards); false when it stopped at a table it should not
// build, with *s_out and *p_out where the position sets take over.
bool mark_by_tables(dfa_bounds *b, int s, unsigned char const *p, int *s_out,
                    unsigned char const **p_out) {
  dfa_automaton *const d = &b->reverse;
  unsigned char const *const first =
      reinterpret_cast<unsigned char const *>(b->line);
  unsigned char const *const end = first + b->length;
  uint64_t *const marks = b->marks;
  for (;;) {
    // Search mode restarts on every byte but the line end, which no line
    // holds: every byte of the line leads to a state.
    assert(s >= 0);
    if (int *ordinary = d->ordinary_tables[s]) {
      // An ordinary state never accepts: run through such states while the
      // rows know their successors, as the forward scanner does.
      fast_row *row = fast_row_of(ordinary);
      fast_row *next = row;
      for (;;) {
        // PERF: a run of bytes that keep the state is walked by a loop whose
        // loads do not wait for each other (the row is fixed), rather than
        // one dependent load per byte; the restart state of a search keeps
        // itself on most bytes. -o -b -E '[0-9]+' over mixed.txt: this
        // function 30 % of the run before, 19 % after (perf record); then
        // eight bytes a step: the whole run 1.73 s before, 1.57 s after.
        do {
          // Eight bytes a step while they all keep it, one test for all.
          while (p - first >= 8 &&
                 ((row->next[p[-1]] == row) & (row->next[p[-2]] == row) &
                  (row->next[p[-3]] == row) & (row->next[p[-4]] == row) &
                  (row->next[p[-5]] == row) & (row->next[p[-6]] == row) &
                  (row->next[p[-7]] == row) & (row->next[p[-8]] == row)))
            p -= 8;
          while (p > first && (next = row->next[p[-1]]) == row) --p;
          if (p == first || !next) break;
          row = next;
          --p;
        } while (true);
        if (p == first) return true;
        --p;
        s = row->table[*p];
        if (!d->ordinary_tables[s]) break;
        row = row->next[*p] = fast_row_of(d->ordinary_tables[s]);
      }
      continue;
    }
    int const *accepting = d->accepting_tables[s];
    if (!accepting) {
      if (table_cache_thrashes(d, static_cast<uint64_t>(end - p))) {
        *s_out = s;
        *p_out = p;
        return false;
      }
      s = build_transition_table(d, s);
      continue;
    }
    // Accepting states, as long as they follow one another: a start is
    // marked where the byte after in reading order, the one before p going
    // forward, lets s accept.
    do {
      if (p == first) {
        if (d->accept_contexts[s] & CTX_LINE) marks[0] |= 1;
        return true;
      }
      if (d->accept_contexts[s] & b->context_before[p[-1]])
        set_mark(marks, static_cast<size_t>(p - first));
      --p;
      s = accepting[*p];
    } while ((accepting = d->accepting_tables[s]) != nullptr);
  }
}

// The anchored automaton's start states, one per context of the byte
// before the start, made as the initial state was (positions.cpp) and
// pinned, so that they keep their numbers through every flush. Interned
// before the table store is set up when it is not yet, so that few states
// are pinned with them.
void make_start_states(dfa_bounds *b) {
  dfa_automaton *const anchored = b->anchored;
  position_list initial = {nullptr, 0, 0};
  copy_position_list(&anchored->states[0].positions, &initial);
  int separate = contexts_to_separate(&initial);
  int pinned = 1;
  for (int c : {CTX_OTHER, CTX_WORD, CTX_LINE}) {
    int s = intern_state(anchored, &initial,
                         separate & c ? c : CTX_ALL & ~separate);
    b->start_states[c] = s;
    if (s >= pinned) pinned = s + 1;
  }
  free(initial.entries);
  if (pinned > anchored->pinned_states) anchored->pinned_states = pinned;
  if (anchored->table_capacity == 0) set_up_table_store(anchored);
  for (int c : {CTX_OTHER, CTX_WORD, CTX_LINE})
    build_table_if_missing(anchored, b->start_states[c]);
}

}  // namespace

dfa_bounds *dfa_bounds_create(dfa_automaton *anchored) {
  assert(!anchored->search_mode && anchored->token_list);
  if (anchored->verify_answers) return nullptr;
  for (int i = 0; i < anchored->token_count; i++)
    if (anchored->token_list[i] == BACKREF_TOKEN) return nullptr;

  dfa_bounds *b = static_cast<dfa_bounds *>(xcalloc(1, sizeof(dfa_bounds)));
  b->anchored = anchored;
  dfa_context const &syntax = anchored->syntax;
  for (int c = 0; c < 256; c++)
    b->context_before[c] = static_cast<uint8_t>(
        c == syntax.line_end_byte ? CTX_LINE
        : byte_set_has(&syntax.word_bytes, static_cast<unsigned>(c))
            ? CTX_WORD
            : CTX_OTHER);
  dfa_automaton *r = &b->reverse;
  dfa_initialise(r, dfa_syntax{});
  r->syntax = syntax;
  free(r->byte_sets);
  int sets = anchored->byte_set_count > 0 ? anchored->byte_set_count : 1;
  r->byte_sets = static_cast<byte_set *>(
      xnmalloc(static_cast<size_t>(sets), sizeof(byte_set)));
  if (anchored->byte_set_count)
    memcpy(r->byte_sets, anchored->byte_sets,
           static_cast<size_t>(anchored->byte_set_count) * sizeof(byte_set));
  r->byte_set_count = anchored->byte_set_count;
  r->byte_set_capacity = sets;
  reverse_token_list(anchored, r);
  analyse_positions(r, 1);
  r->reversed = 1;
  r->cache_budget_max = anchored->cache_budget_max = DFA_CACHE_BUDGET / 4;
  set_up_table_store(r);

  make_start_states(b);
  return b;
}

dfa_bounds *dfa_bounds_copy(dfa_bounds const *prototype) {
  dfa_bounds *b = static_cast<dfa_bounds *>(xcalloc(1, sizeof(dfa_bounds)));
  b->anchored = dfa_instance(prototype->anchored);
  b->owns_anchored = 1;
  memcpy(b->context_before, prototype->context_before,
         sizeof b->context_before);
  dfa_instance_init(&b->reverse, &prototype->reverse);
  b->reverse.cache_budget_max = b->anchored->cache_budget_max =
      DFA_CACHE_BUDGET / 4;
  set_up_table_store(&b->reverse);
  make_start_states(b);
  return b;
}

void dfa_bounds_mark(dfa_bounds *b, char *line, char *end) {
  assert(line <= end);
  dfa_automaton *const d = &b->reverse;
  size_t const length = static_cast<size_t>(end - line);
  size_t const words = length / 64 + 1;
  if (words > b->mark_capacity) {
    free(b->marks);
    b->marks = static_cast<uint64_t *>(xnmalloc(words, sizeof(uint64_t)));
    b->mark_capacity = words;
  }
  memset(b->marks, 0, words * sizeof(uint64_t));
  b->line = line;
  b->length = length;

  // The terminator before the line in reading order gives state 0's line
  // context.
  unsigned char const *p = reinterpret_cast<unsigned char *>(end);
  int s = 0;
  bool simulated = d->simulated_bytes_left || b->forced_positions;
  if (simulated || !mark_by_tables(b, 0, p, &s, &p)) {
    mark_by_positions(b, s, p);
    simulated = true;
  }
  count_scan(d, length, simulated);
}

int dfa_bounds_marked(dfa_bounds const *b, char const *line, char const *end) {
  return b->line == line && b->line + b->length == end;
}

char *dfa_bounds_next_start(dfa_bounds const *b, char const *from) {
  assert(b->line && from >= b->line);
  size_t i = static_cast<size_t>(from - b->line);
  if (i > b->length) return nullptr;
  size_t w = i / 64;
  size_t const words = b->length / 64 + 1;
  uint64_t bits = b->marks[w] & (~uint64_t{0} << (i % 64));
  for (;;) {
    while (!bits) {
      if (++w == words) return nullptr;
      bits = b->marks[w];
    }
    char *start = b->line + w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    // In a UTF-8 locale only an empty match can start inside a character
    // (the pattern has no invalid byte, or there would be no record): it
    // does not count.
    if (!utf8_locale || utf8_is_boundary(b->line, start, b->line + b->length))
      return start;
    bits &= bits - 1;
  }
}

void dfa_bounds_ends(dfa_bounds *b, char *start, char **longest,
                     char **word_end, bool *empty) {
  assert(b->line && start >= b->line && start <= b->line + b->length);
  dfa_automaton *const d = b->anchored;
  unsigned char *const first = reinterpret_cast<unsigned char *>(start);
  unsigned char *const stop =
      reinterpret_cast<unsigned char *>(b->line + b->length);
  unsigned char const saved = *stop;
  *stop = d->syntax.line_end_byte;

  unsigned char *p = first;
  unsigned char *last = nullptr;
  unsigned char *last_word = nullptr;
  bool empty_match = false;
  auto accept = [&](unsigned char *at) {
    last = at;
    if (at == first) {
      empty_match = true;
      return;
    }
    // In a UTF-8 locale a byte from 0x80 up may begin a word character.
    bool const word = utf8_locale && *at >= 0x80 && at != stop
                          ? is_word_character_at(reinterpret_cast<char *>(at),
                                                 reinterpret_cast<char *>(stop))
                          : b->context_before[*at] == CTX_WORD;
    if (!word) last_word = at;
  };
  int s = b->start_states[start == b->line ? CTX_LINE
                                           : b->context_before[first[-1]]];
  bool simulated = d->simulated_bytes_left || b->forced_positions;
  while (!simulated) {
    if (int *ordinary = d->ordinary_tables[s]) {
      fast_row *row = fast_row_of(ordinary);
      for (;;) {
        fast_row *next;
        while ((next = row->next[*p++]) != nullptr) row = next;
        s = row->table[p[-1]];
        if (s < 0 || !d->ordinary_tables[s]) break;
        row = row->next[p[-1]] = fast_row_of(d->ordinary_tables[s]);
      }
    }
    // p <= stop + 1 here: the sentinel leads every table to -1.
    if (s < 0) break;
    int const *accepting = d->accepting_tables[s];
    if (!accepting) {
      simulated = table_cache_thrashes(d, static_cast<uint64_t>(p - first));
      if (!simulated) s = build_transition_table(d, s);
      continue;
    }
    do {
      if (d->accept_contexts[s] & d->syntax.byte_context[*p]) accept(p);
      s = accepting[*p++];
    } while (s >= 0 && (accepting = d->accepting_tables[s]) != nullptr);
  }
  if (simulated) {
    // The rest by position sets, from state s about to read *p.
    simulation_load(d, s);
    int x = d->states[s].context;
    for (;;) {
      if (simulation_accepts(d, x) & d->syntax.byte_context[*p]) accept(p);
      if (p == stop || !simulation_step(d, *p, &x)) break;
      ++p;
    }
  }
  *stop = saved;
  count_scan(d, static_cast<uint64_t>(p - first), simulated);
  // A start is marked only where some match starts.
  assert(last);
  if (!last) last = first;
  assert(!utf8_locale ||
         utf8_is_boundary(b->line, reinterpret_cast<char *>(last),
                          b->line + b->length));
  *longest = reinterpret_cast<char *>(last);
  *word_end = reinterpret_cast<char *>(last_word);
  if (empty) *empty = empty_match;
}

void TESTING_ONLY_dfa_bounds_force_simulation(dfa_bounds *b, int on) {
  b->forced_positions = on;
}

void dfa_bounds_free(dfa_bounds *b) {
  dfa_free(&b->reverse);
  if (b->owns_anchored) {
    dfa_free(b->anchored);
    free(b->anchored);
  }
  free(b->marks);
  free(b);
}
