// The position-set simulation: the scanner's rules run over bit sets of
// positions (token indices) instead of over interned states and their
// tables. One step does for one byte what compute_transitions does for the
// group of bytes it falls in: the positions that take the byte under the
// set's context give their follow sets (rules joined by OR, as
// insert_position joins them), search mode adds state 0's positions, and
// the consumed byte's context is kept when the new set tells it apart. As
// states do, a set of search mode holds only its own part beyond state 0's
// positions, so a step walks that part and the start entries that take
// the byte, not the whole start list.
// Acceptance is intern_state's and build_transition_table's rule, tested
// only when the set holds an end marker or a back-reference.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

// Bit sets over the token indices, `words` 64-bit words each; rules[i] is
// the allowed_contexts of index i, meaningful where the bit is set. In
// search mode the sets hold a set's own part only, as states do
// (automaton_state): the start list is in every set and is not walked
// per byte; `takers` gives, for a context of the previous byte, the start
// entries that take each byte.
struct position_simulation {
  int words = 0;
  std::vector<uint64_t> bits;   // current, next, finals
  std::vector<uint32_t> rules;  // current_rules, next_rules
  uint64_t *current = nullptr, *next = nullptr;
  uint32_t *current_rules = nullptr, *next_rules = nullptr;
  uint64_t *finals = nullptr;  // end markers and back-references
  // The words of current and of next that may be nonzero (every nonzero
  // one is listed, once): a step walks and clears these instead of every
  // word, of which a long list's automaton has thousands and its sets use
  // few. next is all zero, and next_words empty, between steps.
  std::vector<uint32_t> word_lists[2];
  std::vector<uint32_t> *current_words = &word_lists[0];
  std::vector<uint32_t> *next_words = &word_lists[1];
  byte_set next_line, consumed_line;  // line_context_bytes of the automaton
  // Search mode, per context x of the previous byte once needed: the start
  // indices that take byte c are takers[x][offsets[x][c] ..
  // offsets[x][c + 1]). All contexts together hold at most MAX_TAKERS
  // entries; a context whose table would pass that has none (refused[x])
  // and its steps walk the start list.
  std::vector<uint32_t> takers[CTX_ALL + 1];
  std::vector<uint32_t> offsets[CTX_ALL + 1];
  bool refused[CTX_ALL + 1] = {};
  size_t taker_count = 0;
};

// The bound on the takers' entries of one simulation: 4 MiB.
constexpr size_t MAX_TAKERS = size_t{1} << 20;

namespace {

position_simulation *simulation_of(dfa_automaton *d) {
  if (d->simulation) return d->simulation;
  auto *sim = new position_simulation;
  int const n = d->token_count;
  sim->words = (n + 63) / 64;
  size_t const w = size_t(sim->words);
  sim->bits.assign(3 * w + 1, 0);
  sim->current = sim->bits.data();
  sim->next = sim->current + w;
  sim->finals = sim->next + w;
  sim->rules.assign(2 * size_t(n) + 1, 0);
  sim->current_rules = sim->rules.data();
  sim->next_rules = sim->current_rules + n;
  for (int i = 0; i < n; i++) {
    int t = d->token_list[i];
    if (t < 0 || t == BACKREF_TOKEN)
      sim->finals[i / 64] |= uint64_t{1} << (i % 64);
  }
  line_context_bytes(d, &sim->next_line, &sim->consumed_line);
  d->simulation = sim;
  return sim;
}

// Whether the position (token t, rule) takes byte c of context
// next_context after a previous byte of context `context`.
bool takes(dfa_automaton const *d, int t, uint32_t rule, unsigned c,
           int context, int next_context) {
  if (token_is_byte(t)) {
    if (unsigned(t) != c) return false;
  } else if (!token_is_set(t) ||
             !byte_set_has(&d->byte_sets[t - CSET_BASE], c)) {
    return false;
  }
  return rule == UNCONSTRAINED ||
         (rule_next_contexts(rule, context) & next_context);
}

// The context byte c has as the next byte.
int next_context_of(position_simulation const *sim, dfa_automaton const *d,
                    unsigned c) {
  // Word bytes and line breaks are apart, so c has one context as a next
  // byte.
  return byte_set_has(&sim->next_line, c)         ? CTX_LINE
         : byte_set_has(&d->syntax.word_bytes, c) ? CTX_WORD
                                                  : CTX_OTHER;
}

// The start list's takers for context x, made on first use; false when
// they would pass MAX_TAKERS.
bool make_takers(position_simulation *sim, dfa_automaton const *d, int x) {
  std::vector<uint32_t> &takers = sim->takers[x];
  std::vector<uint32_t> &offsets = sim->offsets[x];
  position_list const &start = d->start_positions;
  size_t count = 0;
  for (unsigned c = 0; c < 256; c++) {
    int const next_context = next_context_of(sim, d, c);
    for (int i = 0; i < start.count; i++) {
      dfa_position const p = start.entries[i];
      count += takes(d, d->token_list[p.token_index], p.allowed_contexts, c, x,
                     next_context);
    }
  }
  if (sim->taker_count + count > MAX_TAKERS) {
    sim->refused[x] = true;
    return false;
  }
  sim->taker_count += count;
  takers.reserve(count);
  offsets.assign(257, 0);
  for (unsigned c = 0; c < 256; c++) {
    offsets[c] = uint32_t(takers.size());
    int const next_context = next_context_of(sim, d, c);
    for (int i = 0; i < start.count; i++) {
      dfa_position const p = start.entries[i];
      if (takes(d, d->token_list[p.token_index], p.allowed_contexts, c, x,
                next_context))
        takers.push_back(p.token_index);
    }
  }
  offsets[256] = uint32_t(takers.size());
  return true;
}

// Empties the current set.
void clear_current(position_simulation *sim) {
  for (uint32_t const w : *sim->current_words) sim->current[w] = 0;
  sim->current_words->clear();
}

// Loads state s's own part into the current set.
void load_state(position_simulation *sim, dfa_automaton const *d, int s) {
  clear_current(sim);
  position_list const &list = d->states[s].positions;
  for (int i = 0; i < list.count; i++) {
    uint32_t k = list.entries[i].token_index;
    if (sim->current[k / 64] == 0) sim->current_words->push_back(k / 64);
    sim->current[k / 64] |= uint64_t{1} << (k % 64);
    sim->current_rules[k] = list.entries[i].allowed_contexts;
  }
}

bool holds(uint64_t const *set, uint32_t k) {
  return (set[k / 64] >> (k % 64)) & 1;
}

// The CTX_* bits of the next byte that make the current set accept under
// context x, with *backref; 0 when it cannot accept.
int accepting_contexts(position_simulation const *sim, dfa_automaton const *d,
                       int x, int *backref) {
  uint32_t c = 0;
  *backref = 0;
  auto judge = [&](uint32_t k, uint32_t rule) {
    if (d->token_list[k] == BACKREF_TOKEN) {
      c = UNCONSTRAINED;
      *backref = 1;
    } else if (rule_next_contexts(rule, x) != 0) {
      c |= rule;
    }
  };
  for (uint32_t const w : *sim->current_words)
    for (uint64_t bits = sim->current[w] & sim->finals[w]; bits;
         bits &= bits - 1) {
      uint32_t k = uint32_t(w * 64 + __builtin_ctzll(bits));
      judge(k, sim->current_rules[k]);
    }
  for (int i = 0; i < d->start_finals.count; i++) {
    dfa_position const p = d->start_finals.entries[i];
    if (!holds(sim->current, p.token_index))
      judge(p.token_index, p.allowed_contexts);
  }
  return rule_next_contexts(c, x);
}

// Adds the follow set of index k to the next set.
void add_follows(position_simulation *sim, dfa_automaton const *d, uint32_t k) {
  position_list const &follow = d->follow_sets[k];
  for (int j = 0; j < follow.count; j++) {
    uint32_t f = follow.entries[j].token_index;
    uint64_t bit = uint64_t{1} << (f % 64);
    uint64_t &word = sim->next[f / 64];
    if (word & bit) {
      sim->next_rules[f] |= follow.entries[j].allowed_contexts;
    } else {
      if (word == 0) sim->next_words->push_back(f / 64);
      word |= bit;
      sim->next_rules[f] = follow.entries[j].allowed_contexts;
    }
  }
}

// One byte from the current set under context *x into the current set, with
// its new context in *x. Returns false for "no state" (outside search mode,
// no position took the byte).
bool step(position_simulation *sim, dfa_automaton const *d, unsigned c,
          int *x) {
  int const context = *x;
  int const next_context = next_context_of(sim, d, c);
  bool taken = false;
  for (uint32_t const w : *sim->current_words) {
    for (uint64_t bits = sim->current[w]; bits; bits &= bits - 1) {
      uint32_t k = uint32_t(w * 64 + __builtin_ctzll(bits));
      if (!takes(d, d->token_list[k], sim->current_rules[k], c, context,
                 next_context))
        continue;
      taken = true;
      add_follows(sim, d, k);
    }
  }
  bool const search = d->start_rules != nullptr;
  if (search) {
    // The start list's entries that take c; one the own part overrides
    // was taken above with its wider rule, and adds nothing here.
    if (!sim->refused[context] && sim->offsets[context].empty())
      make_takers(sim, d, context);
    if (sim->refused[context]) {
      position_list const &start = d->start_positions;
      for (int i = 0; i < start.count; i++) {
        dfa_position const p = start.entries[i];
        if (takes(d, d->token_list[p.token_index], p.allowed_contexts, c,
                  context, next_context))
          add_follows(sim, d, p.token_index);
      }
    } else {
      std::vector<uint32_t> const &takers = sim->takers[context];
      std::vector<uint32_t> const &offsets = sim->offsets[context];
      for (uint32_t i = offsets[c]; i < offsets[c + 1]; i++)
        add_follows(sim, d, takers[i]);
    }
  } else if (!taken) {
    return false;  // next is still empty
  }
  // contexts_to_separate over the whole new set; in search mode the same
  // pass makes the set's own part, less what the start list, in every
  // set, already gives.
  int separate = 0;
  for (uint32_t const w : *sim->next_words) {
    for (uint64_t bits = sim->next[w]; bits; bits &= bits - 1) {
      uint32_t k = uint32_t(w * 64 + __builtin_ctzll(bits));
      if (search) {
        uint32_t const start = d->start_rules[k];
        if (start != NOT_IN_START) {
          sim->next_rules[k] |= start;
          if (sim->next_rules[k] == start) {
            sim->next[w] &= ~(uint64_t{1} << (k % 64));
            continue;
          }
        }
      }
      separate |= rule_separates(sim->next_rules[k]);
    }
  }
  for (int i = 0; i < d->start_separating.count; i++) {
    dfa_position const p = d->start_separating.entries[i];
    if (!holds(sim->next, p.token_index))
      separate |= rule_separates(p.allowed_contexts);
  }
  int consumed = byte_set_has(&sim->consumed_line, c)     ? CTX_LINE
                 : byte_set_has(&d->syntax.word_bytes, c) ? CTX_WORD
                                                          : CTX_OTHER;
  *x = consumed & separate ? consumed : CTX_ALL & ~separate;
  clear_current(sim);
  std::swap(sim->current, sim->next);
  std::swap(sim->current_rules, sim->next_rules);
  std::swap(sim->current_words, sim->next_words);
  return true;
}

// The current set as a state.
int intern_current(position_simulation const *sim, dfa_automaton *d, int x) {
  position_list list = {nullptr, 0, 0};
  std::vector<uint32_t> words = *sim->current_words;
  std::sort(words.begin(), words.end(), std::greater<>());
  int count = 0;
  for (uint32_t const w : words) count += __builtin_popcountll(sim->current[w]);
  list.entries = static_cast<dfa_position *>(
      xnmalloc(size_t(count) + 1, sizeof(dfa_position)));
  list.capacity = count + 1;
  for (uint32_t const w : words) {
    for (uint64_t bits = sim->current[w]; bits;) {
      int b = 63 - __builtin_clzll(bits);
      bits &= ~(uint64_t{1} << b);
      uint32_t k = uint32_t(w * 64 + b);
      list.entries[list.count++] = {k, sim->current_rules[k]};
    }
  }
  int s = intern_own_state(d, &list, x);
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
    bool final = d->start_finals.count > 0;
    for (size_t i = 0; i < sim->current_words->size() && !final; i++) {
      uint32_t const w = (*sim->current_words)[i];
      final = sim->current[w] & sim->finals[w];
    }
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
  delete d->simulation;
  d->simulation = nullptr;
}
