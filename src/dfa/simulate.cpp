// The position-set simulation: the scanner's rules run over bit sets of
// positions (token indices) instead of over interned states and their
// tables. One step does for one byte what compute_transitions does for the
// group of bytes it falls in: the positions that take the byte under the
// set's context give their follow sets (rules joined by OR, as
// insert_position joins them), search mode adds state 0's positions, and
// the consumed byte's context is kept when the new set tells it apart.
// Acceptance is intern_state's and build_transition_table's rule, tested
// only when the set holds an end marker or a back-reference.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

// Bit sets over the token indices, `words` 64-bit words each; rules[i] is
// the allowed_contexts of index i, meaningful where the bit is set.
struct position_simulation {
  int words;
  uint64_t *bit_storage;   // the four bit sets, in one block
  uint32_t *rule_storage;  // the three rule arrays, in one block
  uint64_t *current, *next;
  uint32_t *current_rules, *next_rules;
  uint64_t *start;  // state 0's positions
  uint32_t *start_rules;
  uint64_t *finals;                   // end markers and back-references
  byte_set next_line, consumed_line;  // line_context_bytes of the automaton
};

namespace {

position_simulation *simulation_of(dfa_automaton *d) {
  if (d->simulation) return d->simulation;
  auto *sim =
      static_cast<position_simulation *>(xmalloc(sizeof(position_simulation)));
  int const n = d->token_count;
  sim->words = (n + 63) / 64;
  size_t const w = size_t(sim->words);
  sim->bit_storage =
      static_cast<uint64_t *>(xcalloc(4 * w + 1, sizeof(uint64_t)));
  sim->current = sim->bit_storage;
  sim->next = sim->current + w;
  sim->start = sim->next + w;
  sim->finals = sim->start + w;
  sim->rule_storage =
      static_cast<uint32_t *>(xcalloc(3 * size_t(n) + 1, sizeof(uint32_t)));
  sim->current_rules = sim->rule_storage;
  sim->next_rules = sim->current_rules + n;
  sim->start_rules = sim->next_rules + n;
  for (int i = 0; i < n; i++) {
    int t = d->token_list[i];
    if (t < 0 || t == BACKREF_TOKEN)
      sim->finals[i / 64] |= uint64_t{1} << (i % 64);
  }
  line_context_bytes(d, &sim->next_line, &sim->consumed_line);
  position_list const &start =
      d->start_rules ? d->start_positions : d->states[0].positions;
  for (int i = 0; i < start.count; i++) {
    uint32_t k = start.entries[i].token_index;
    sim->start[k / 64] |= uint64_t{1} << (k % 64);
    sim->start_rules[k] = start.entries[i].allowed_contexts;
  }
  d->simulation = sim;
  return sim;
}

// Loads state s into the current set: the start list in search mode, then
// the state's own part, whose rules are the wider ones.
void load_state(position_simulation *sim, dfa_automaton const *d, int s) {
  if (d->start_rules) {
    memcpy(sim->current, sim->start, size_t(sim->words) * sizeof(uint64_t));
    position_list const &start = d->start_positions;
    for (int i = 0; i < start.count; i++)
      sim->current_rules[start.entries[i].token_index] =
          start.entries[i].allowed_contexts;
  } else {
    memset(sim->current, 0, size_t(sim->words) * sizeof(uint64_t));
  }
  position_list const &list = d->states[s].positions;
  for (int i = 0; i < list.count; i++) {
    uint32_t k = list.entries[i].token_index;
    sim->current[k / 64] |= uint64_t{1} << (k % 64);
    sim->current_rules[k] = list.entries[i].allowed_contexts;
  }
}

// The CTX_* bits of the next byte that make the current set accept under
// context x, with *backref; 0 when it cannot accept.
int accepting_contexts(position_simulation const *sim, dfa_automaton const *d,
                       int x, int *backref) {
  uint32_t c = 0;
  *backref = 0;
  for (int w = 0; w < sim->words; w++) {
    for (uint64_t bits = sim->current[w] & sim->finals[w]; bits;
         bits &= bits - 1) {
      int k = w * 64 + __builtin_ctzll(bits);
      uint32_t rule = sim->current_rules[k];
      if (d->token_list[k] == BACKREF_TOKEN) {
        c = UNCONSTRAINED;
        *backref = 1;
      } else if (rule_next_contexts(rule, x) != 0) {
        c |= rule;
      }
    }
  }
  return rule_next_contexts(c, x);
}

// One byte from the current set under context *x into the current set, with
// its new context in *x. Returns false for "no state" (outside search mode,
// no position took the byte).
bool step(position_simulation *sim, dfa_automaton const *d, unsigned c,
          int *x) {
  int const words = sim->words;
  memset(sim->next, 0, size_t(words) * sizeof(uint64_t));
  bool const is_word = byte_set_has(&d->syntax.word_bytes, c);
  bool const is_next_line = byte_set_has(&sim->next_line, c);
  int const context = *x;
  // Word bytes and line breaks are apart, so c has one context as a next byte.
  int const next_context = is_next_line ? CTX_LINE
                           : is_word    ? CTX_WORD
                                        : CTX_OTHER;
  bool taken = false;
  for (int w = 0; w < words; w++) {
    for (uint64_t bits = sim->current[w]; bits; bits &= bits - 1) {
      int k = w * 64 + __builtin_ctzll(bits);
      int t = d->token_list[k];
      if (token_is_byte(t)) {
        if (unsigned(t) != c) continue;
      } else if (!token_is_set(t) ||
                 !byte_set_has(&d->byte_sets[t - CSET_BASE], c)) {
        continue;
      }
      uint32_t rule = sim->current_rules[k];
      if (rule != UNCONSTRAINED &&
          !(rule_next_contexts(rule, context) & next_context))
        continue;
      taken = true;
      position_list const &follow = d->follow_sets[k];
      for (int j = 0; j < follow.count; j++) {
        uint32_t f = follow.entries[j].token_index;
        uint64_t bit = uint64_t{1} << (f % 64);
        if (sim->next[f / 64] & bit) {
          sim->next_rules[f] |= follow.entries[j].allowed_contexts;
        } else {
          sim->next[f / 64] |= bit;
          sim->next_rules[f] = follow.entries[j].allowed_contexts;
        }
      }
    }
  }
  if (d->search_mode) {
    for (int w = 0; w < words; w++) {
      for (uint64_t bits = sim->start[w]; bits; bits &= bits - 1) {
        int k = w * 64 + __builtin_ctzll(bits);
        if (sim->next[w] & (uint64_t{1} << (k % 64)))
          sim->next_rules[k] |= sim->start_rules[k];
        else
          sim->next_rules[k] = sim->start_rules[k];
      }
      sim->next[w] |= sim->start[w];
    }
  } else if (!taken) {
    return false;
  }
  // contexts_to_separate over the new set.
  int separate = 0;
  for (int w = 0; w < words; w++) {
    for (uint64_t bits = sim->next[w]; bits; bits &= bits - 1) {
      separate |=
          rule_separates(sim->next_rules[w * 64 + __builtin_ctzll(bits)]);
    }
  }
  int consumed = byte_set_has(&sim->consumed_line, c) ? CTX_LINE
                 : is_word                            ? CTX_WORD
                                                      : CTX_OTHER;
  *x = consumed & separate ? consumed : CTX_ALL & ~separate;
  std::swap(sim->current, sim->next);
  std::swap(sim->current_rules, sim->next_rules);
  return true;
}

// The current set as a state.
int intern_current(position_simulation const *sim, dfa_automaton *d, int x) {
  position_list list = {nullptr, 0, 0};
  int count = 0;
  for (int w = 0; w < sim->words; w++)
    count += __builtin_popcountll(sim->current[w]);
  list.entries = static_cast<dfa_position *>(
      xnmalloc(size_t(count) + 1, sizeof(dfa_position)));
  list.capacity = count + 1;
  for (int w = sim->words - 1; w >= 0; w--) {
    for (uint64_t bits = sim->current[w]; bits;) {
      int b = 63 - __builtin_clzll(bits);
      bits &= ~(uint64_t{1} << b);
      uint32_t k = uint32_t(w * 64 + b);
      list.entries[list.count++] = {k, sim->current_rules[k]};
    }
  }
  int s = intern_state(d, &list, x);
  free(list.entries);
  return s;
}

}  // namespace

int simulate_scan(dfa_automaton *d, int s, unsigned char **pp,
                  unsigned char *stop, int allow_line_spanning, int *lines,
                  int *backref) {
  position_simulation *sim = simulation_of(d);
  unsigned char const eol = d->syntax.line_end_byte;

  load_state(sim, d, s);
  int x = d->states[s].context;
  unsigned char *p = *pp;
  for (;;) {
    bool final = false;
    for (int w = 0; w < sim->words && !final; w++)
      final = sim->current[w] & sim->finals[w];
    if (final &&
        (accepting_contexts(sim, d, x, backref) & d->syntax.byte_context[*p])) {
      *pp = p;
      return SIMULATION_MATCH;
    }
    if (p == stop) break;  // the sentinel: the text is used up
    if (d->simulated_bytes_left == 0 && !d->simulation_forced) {
      *pp = p;
      return intern_current(sim, d, x);
    }
    if (d->simulated_bytes_left) d->simulated_bytes_left--;
    unsigned c = *p++;
    if (c == eol) {
      ++*lines;
      if (p == stop && !allow_line_spanning) break;
      if (!allow_line_spanning || !step(sim, d, c, &x)) {
        load_state(sim, d, 0);
        x = d->states[0].context;
      }
    } else if (!step(sim, d, c, &x)) {
      load_state(sim, d, 0);
      x = d->states[0].context;
    }
  }
  *pp = p;
  return SIMULATION_END;
}

void simulation_load(dfa_automaton *d, int s) {
  load_state(simulation_of(d), d, s);
}

int simulation_accepts(dfa_automaton *d, int x) {
  int backref;
  return accepting_contexts(simulation_of(d), d, x, &backref);
}

bool simulation_step(dfa_automaton *d, unsigned c, int *x) {
  return step(simulation_of(d), d, c, x);
}

void free_simulation(dfa_automaton *d) {
  if (!d->simulation) return;
  free(d->simulation->bit_storage);
  free(d->simulation->rule_storage);
  free(d->simulation);
  d->simulation = nullptr;
}
